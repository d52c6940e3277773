/*
 * Checks a table that holds results until the page fetches them by id. Parking a result under a
 * window label and a document number returns an id, and taking it needs all three to match and
 * removes it. Results that are not fetched go when their window moves on to another document or
 * ends.
 */
#include "bridge/channels.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace tevani::bridge {
namespace {

Response value(int n) { return Response{true, nlohmann::json{{"n", n}}}; }

// Each row gets a fresh table, because a successful take empties it. The owner's second take must
// succeed exactly when the first, foreign one failed.
TEST(ChannelTable, OnlyTheDocumentThatParkedAResultCanFetchIt) {
  struct Case {
    const char* name;
    std::string label;
    std::uint64_t document;
    bool found;
  };
  const Case cases[] = {
      {"the parking document", "main", 5, true},
      {"another window", "capture", 5, false},
      {"the next document of the same window", "main", 6, false},
      {"an earlier document of the same window", "main", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelTable table;
    const auto id = table.park("main", 5, value(1));
    auto taken = table.take(c.label, c.document, id);
    EXPECT_EQ(taken.has_value(), c.found);
    if (taken) {
      EXPECT_EQ(std::get<nlohmann::json>(taken->body), (nlohmann::json{{"n", 1}}));
    }
    // A failed guess does not spend the channel; a fetch does.
    EXPECT_EQ(table.take("main", 5, id).has_value(), !c.found);
  }
}

TEST(ChannelTable, ACommitOrTheWindowsEndFreesItsChannels) {
  ChannelTable table;
  const auto old_main = table.park("main", 5, value(1));
  const auto other = table.park("capture", 2, value(2));
  const auto new_main = table.park("main", 6, value(3));
  // Drops the channels of "main" for documents other than 6 and leaves other windows alone, so two
  // of the three remain.
  table.keep_only("main", 6);
  EXPECT_FALSE(table.take("main", 5, old_main));
  EXPECT_EQ(table.size(), 2u);
  table.forget("capture");
  EXPECT_FALSE(table.take("capture", 2, other));
  EXPECT_TRUE(table.take("main", 6, new_main));
  EXPECT_EQ(table.size(), 0u);
}

TEST(ChannelTable, IdsAreNeverSharedByTwoLiveChannels) {
  ChannelTable table;
  std::set<std::uint32_t> ids;
  // Nothing is taken in between, so all 100 channels are live at once; the set would shrink if the
  // two windows numbered theirs separately.
  for (int i = 0; i < 100; ++i) ids.insert(table.park(i % 2 ? "main" : "capture", 1, value(i)));
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.count(0), 0u);  // 0 is never an id
}

}  // namespace
}  // namespace tevani::bridge
