/*
 * Checks that a lock refuses further use after an exception has ended a guard's scope, and stays
 * usable after a normal release.
 */
#include "base/poison_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tevani::base {
namespace {

TEST(PoisonLock, AHolderThatFailsPoisonsTheValue) {
  PoisonLock<int> lock(1);
  {
    auto guard = lock.lock();
    // The result must be tested before use, since locking can fail. The first star below unwraps
    // the result and the second reaches the value through the guard.
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_FALSE(lock.is_poisoned());
  try {
    auto guard = lock.lock();
    **guard = 3;
    // Thrown while the guard is alive, so the guard is destroyed by unwinding. The 3 has already
    // been written, and poisoning keeps later holders from trusting such a half-finished change.
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
    SUCCEED() << "the guard's scope ended by the exception";
  }
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.lock());
}

TEST(PoisonLock, AnExceptionCaughtInsideTheScopeDoesNotPoison) {
  PoisonLock<int> lock;
  {
    // The guard is declared outside the try block, so it outlives the exception and is released by
    // the normal end of its scope.
    auto guard = lock.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
      SUCCEED() << "handled inside the guard's scope";
    }
  }
  EXPECT_TRUE(lock.lock());
}

}  // namespace
}  // namespace tevani::base
