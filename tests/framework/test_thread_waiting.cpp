// The wait of one thread for another's pass mark: it returns at once when the mark is already
// there, and otherwise only once the mark has reached the pass, however the other thread moves
// it (one pass at a time or several at once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/core/thread_waiting.h"

TEST(ThreadWaiting, WaitForPassReturnsOnlyOnceTheMarkReachesThePass) {
  std::atomic<int> done{4};
  wait_for_pass(done, 2);  // passed long ago
  wait_for_pass(done, 4);  // just reached
  EXPECT_EQ(done.load(), 4);

  // A mark that moves one pass at a time, slowly enough that the waiter sleeps between moves.
  done.store(-1);
  std::atomic<int> seen_at_return{-2};
  std::thread waiter([&] {
    wait_for_pass(done, 3);
    seen_at_return.store(done.load(std::memory_order_acquire));
  });
  for (int p = 0; p <= 5; ++p) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Up to here the mark stands at p - 1: below pass 3 the waiter must still be waiting.
    if (p <= 3) {
      EXPECT_EQ(seen_at_return.load(), -2) << "returned at mark " << p - 1;
    }
    done.store(p, std::memory_order_release);
    done.notify_all();
  }
  waiter.join();
  EXPECT_GE(seen_at_return.load(), 3);
}
