/*
 * Checks that work handed to the main thread runs there, in order, and that its answers come back.
 * The fixture adopts the test's thread as the main one and owns a GLib loop, and posted work waits
 * until a test runs that loop. Each test that runs the loop must also arrange for it to quit, or
 * it hangs.
 */
#include "platform/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tevani::platform {
namespace {

// The test's own thread plays the main thread with a plain GLib loop.
class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_thread::adopt_current();
    loop_ = g_main_loop_new(nullptr, FALSE);
  }
  void TearDown() override { g_main_loop_unref(loop_); }
  void quit_later() {
    // The quit is queued because quitting a loop that is not yet running has no effect. It also
    // lands behind work posted earlier, which therefore runs first.
    main_thread::post([this] { g_main_loop_quit(loop_); });
  }
  GMainLoop* loop_ = nullptr;
};

TEST_F(MainThreadTest, InvokeRunsInlineOnTheMainThreadAndPostQueues) {
  std::vector<int> order;
  // Queued first but expected second: nothing runs it until the loop starts, while the invoke
  // below has already added 1.
  main_thread::post([&] { order.push_back(2); });
  main_thread::invoke([&] { order.push_back(1); });
  quit_later();
  g_main_loop_run(loop_);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTest, QueryFromAWorkerWaitsForTheMainThreadsAnswer) {
  std::thread::id ran_on;
  // Starts as a failure, so an answer that never arrives cannot pass for a result.
  base::Result<int> answer = base::fail("not asked");
  std::thread worker([&] {
    answer = main_thread::query([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    // Requests from the worker keep their order on the main thread.
    std::vector<int>* order = new std::vector<int>;
    // The vector lives on the heap because these closures may run after the worker's own scope has
    // ended. The second one checks it and then frees it, so it must be the last to run.
    main_thread::invoke([order] { order->push_back(1); });
    main_thread::invoke([order, this] {
      order->push_back(2);
      EXPECT_EQ(*order, (std::vector<int>{1, 2}));
      delete order;
      g_main_loop_quit(loop_);
    });
  });
  g_main_loop_run(loop_);
  // Joining before reading makes the worker's write to answer visible here without a race.
  worker.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(MainThreadTest, QueryOnTheMainThreadRunsInline) {
  // No loop runs in this test, so a query that queued its work would wait for ever.
  auto answer = main_thread::query([] { return std::string("here"); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "here");
}

}  // namespace
}  // namespace tevani::platform
