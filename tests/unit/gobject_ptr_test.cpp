// The owning pointer of GObject references: each way of taking a reference
// leaves the object alive exactly as long as its owners need it.
#include "platform/gtk/gobject_ptr.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace tevani::platform::detail {
namespace {

// Notes when the object it watches is finalized.
struct Watch {
  bool finalized = false;
  explicit Watch(gpointer object) {
    g_object_weak_ref(
        G_OBJECT(object),
        [](gpointer data, GObject*) { static_cast<Watch*>(data)->finalized = true; }, this);
  }
};

struct Case {
  std::string name;
  GType type;
  // Takes the new object (with the reference g_object_new gave) into a pointer.
  std::function<GObjectPtr<GObject>(GObject*)> take;
  // Whether the caller still holds its own reference once the pointer is made.
  bool caller_keeps_reference;
};

class GObjectPtrTest : public testing::TestWithParam<Case> {};

TEST_P(GObjectPtrTest, LetsGoOfItsOwnReferenceOnly) {
  const Case& c = GetParam();
  auto* object = static_cast<GObject*>(g_object_new(c.type, nullptr));
  Watch watch(object);
  GObjectPtr<GObject> owner = c.take(object);
  ASSERT_EQ(owner.get(), object);
  EXPECT_FALSE(g_object_is_floating(object));
  // Handing the reference on neither takes nor drops one.
  GObjectPtr<GObject> moved = std::move(owner);
  EXPECT_FALSE(watch.finalized);
  moved.reset();
  EXPECT_EQ(watch.finalized, !c.caller_keeps_reference);
  if (c.caller_keeps_reference) {
    g_object_unref(object);
    EXPECT_TRUE(watch.finalized);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GObjectPtrTest,
    testing::Values(Case{"adopt", G_TYPE_OBJECT, [](GObject* o) { return adopt(o); }, false},
                    Case{"add_ref", G_TYPE_OBJECT, [](GObject* o) { return add_ref(o); }, true},
                    // A floating reference (a new widget's) becomes the pointer's own.
                    Case{"ref_sink", G_TYPE_INITIALLY_UNOWNED,
                         [](GObject* o) { return ref_sink(o); }, false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(GObjectPtr, NothingTakenFromNothing) {
  EXPECT_EQ(adopt<GObject>(nullptr), nullptr);
  EXPECT_EQ(add_ref<GObject>(nullptr), nullptr);
  EXPECT_EQ(ref_sink<GObject>(nullptr), nullptr);
}

}  // namespace
}  // namespace tevani::platform::detail
