/*
 * Checks a table that holds shared objects under a view name and an id, and gives one out only
 * when view, id and requested type all agree. Lifetimes are watched through a counter, so a
 * released object shows as a lower number.
 */
#include "bridge/resources.hpp"

#include <gtest/gtest.h>

namespace tevani::bridge {
namespace {

// Copying is deleted so that the counter equals the number of live objects. The counter must
// outlive them: the tests declare it before the table, which is therefore destroyed first.
struct Counted : Resource {
  explicit Counted(int& live) : live_(live) { ++live_; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() override { --live_; }
  int& live_;
};

struct Other : Resource {};

TEST(ResourceTable, AnIdReachesOnlyItsOwnViewsObjectOfItsType) {
  int live = 0;
  ResourceTable table;
  const auto id = table.add("main", std::make_shared<Counted>(live));
  EXPECT_NE(table.get<Counted>("main", id), nullptr);
  EXPECT_EQ(table.get<Counted>("capture", id), nullptr);
  EXPECT_EQ(table.get<Other>("main", id), nullptr);
  EXPECT_FALSE(table.close("capture", id));
  EXPECT_EQ(live, 1);
}

TEST(ResourceTable, ClosingAndClearingReleaseTheObjects) {
  int live = 0;
  ResourceTable table;
  const auto first = table.add("main", std::make_shared<Counted>(live));
  table.add("main", std::make_shared<Counted>(live));
  table.add("capture", std::make_shared<Counted>(live));
  EXPECT_TRUE(table.close("main", first));
  EXPECT_FALSE(table.close("main", first));
  // Three objects were added and one closed; the refused second close must not release another.
  EXPECT_EQ(live, 2);
  table.clear("main");
  EXPECT_EQ(table.size("main"), 0u);
  EXPECT_EQ(table.size("capture"), 1u);
  EXPECT_EQ(live, 1);
  // Ids are never reused, so a stale id cannot reach a newer object.
  EXPECT_NE(table.add("main", std::make_shared<Counted>(live)), first);
}

}  // namespace
}  // namespace tevani::bridge
