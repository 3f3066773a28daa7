/*
 * Runs fibers on a PollLoop and checks how waits, offloaded jobs, locks, exceptions and events
 * behave while several fibers share one thread. Each test hands RunFiber a lambda, which may start
 * more fibers with Go, and checks what they recorded once RunFiber has returned. RunFiber returns
 * only when all those fibers have ended, so they can capture the test's locals by reference. Code
 * after it is outside any fiber, and some tests repeat a call there to check its behaviour on a
 * plain thread. Helper threads are joined after the loop has ended, since a join inside a fiber
 * would block the loop's thread.
 */
#include "platform/fiber/fiber.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fiber/testing_loop.h"

namespace orvella::fiber {
namespace {

using namespace std::chrono_literals;
using testing::PollLoop;

TEST(Fibers, WaitingFibersShareTheirThread) {
  PollLoop loop;
  std::vector<std::string> events;
  const auto start = Clock::now();
  std::thread::id a_thread, b_thread;
  loop.RunFiber([&] {
    // The expected order relies on Go running the new fiber up to its first wait before it
    // returns.
    loop.Go([&] {
      b_thread = std::this_thread::get_id();
      events.push_back("b start");
      SleepFor(100ms);
      events.push_back("b end");
    });
    a_thread = std::this_thread::get_id();
    events.push_back("a start");
    SleepFor(100ms);
    events.push_back("a end");
  });
  // Both slept at once on one thread: about 100 ms in all, not 200.
  EXPECT_LT(Clock::now() - start, 180ms);
  EXPECT_EQ(a_thread, b_thread);
  // b went to sleep first, so its deadline is the earlier one and it also ends first.
  EXPECT_EQ(events, (std::vector<std::string>{"b start", "a start", "b end", "a end"}));
  EXPECT_FALSE(InFiber());
}

TEST(Fibers, WaitFdYieldsUntilReadyOrTheDeadline) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PollLoop loop;
  // Each flag starts as the opposite of what is expected, so a fiber that leaves early at a failed
  // ASSERT also fails the checks below.
  bool ready = false, timed_out_ready = true;
  loop.RunFiber([&] {
    auto watch = loop.Watch(sv[0]);
    loop.Go([&] {
      SleepFor(30ms);
      ASSERT_EQ(::write(sv[1], "x", 1), 1);
    });
    ready = WaitFd(sv[0], false, Clock::now() + 5s, watch.get());
    char c;
    // Takes the byte out again; left unread, it would make the next wait return true at once
    // instead of reaching its deadline.
    ASSERT_EQ(::read(sv[0], &c, 1), 1);
    timed_out_ready = WaitFd(sv[0], false, Clock::now() + 30ms, watch.get());
  });
  EXPECT_TRUE(ready);
  EXPECT_FALSE(timed_out_ready);
  // Outside a fiber the same call polls.
  EXPECT_FALSE(WaitFd(sv[0], false, Clock::now() + 10ms, nullptr));
  // Nothing has been sent from this end, so its send buffer has room and it is writable at once.
  EXPECT_TRUE(WaitFd(sv[0], true, Clock::now() + 10ms, nullptr));
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(Fibers, OffloadRunsOnTheBlockingPoolAndCallsBackInTheFiber) {
  PollLoop loop;
  std::thread::id fiber_thread, job_thread, callback_thread;
  int got = 0;
  std::string error;
  int others_ran = 0;
  loop.RunFiber([&] {
    fiber_thread = std::this_thread::get_id();
    // While the job blocks, the thread serves other fibers.
    loop.Go([&] {
      for (int i = 0; i < 3; ++i) {
        ++others_ran;
        SleepFor(10ms);
      }
    });
    got = Offload([&] {
      job_thread = std::this_thread::get_id();
      InCaller([&] { callback_thread = std::this_thread::get_id(); });
      // Sleeps the pool's thread, not the fiber: the 60 ms leave room for the other fiber's three
      // 10 ms rounds.
      std::this_thread::sleep_for(60ms);
      return 42;
    });
    try {
      // The exception leaves the job on another thread and has to come out of Offload here, in the
      // fiber, with its type kept.
      Offload([]() -> int { throw std::runtime_error("job failed"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(got, 42);
  EXPECT_NE(job_thread, fiber_thread);
  EXPECT_EQ(callback_thread, fiber_thread);
  EXPECT_EQ(error, "job failed");
  EXPECT_EQ(others_ran, 3);
  // Outside a fiber Offload just calls.
  EXPECT_EQ(Offload([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
}

TEST(Fibers, AMutexHeldAcrossAYieldLetsTheThreadRun) {
  PollLoop loop;
  Mutex mu;
  std::vector<std::string> events;
  loop.RunFiber([&] {
    loop.Go([&] {
      std::lock_guard lk(mu);
      events.push_back("first holds");
      SleepFor(30ms);  // a yield while holding the mutex
      events.push_back("first lets go");
    });
    loop.Go([&] {
      std::lock_guard lk(mu);  // waits by yielding: the holder still runs on this thread
      events.push_back("second holds");
    });
  });
  EXPECT_EQ(events, (std::vector<std::string>{"first holds", "first lets go", "second holds"}));

  // A thread outside fibers waits for it as for a std::mutex.
  PollLoop loop2;
  std::thread other;
  loop2.RunFiber([&] {
    // Locked before the thread exists, so the thread is certain to find the mutex taken.
    mu.lock();
    other = std::thread([&] {
      std::lock_guard lk(mu);
      events.push_back("thread holds");
    });
    SleepFor(30ms);
    // Recorded before the unlock: the mutex then orders both pushes, and the vector is not touched
    // by two threads at once.
    events.push_back("fiber lets go");
    mu.unlock();
  });
  other.join();
  EXPECT_EQ(events.back(), "thread holds");
}

TEST(Fibers, AnExceptionBeingHandledSurvivesOtherFibersOnTheThread) {
  PollLoop loop;
  std::string a_rethrown, b_caught;
  loop.RunFiber([&] {
    loop.Go([&] {
      try {
        throw std::runtime_error("b");
      } catch (const std::exception& e) {
        // Yields inside the handler, so a throws while b's exception is still being handled. b's
        // handler then ends first, at about 20 ms, which is not the nested order one stack would
        // give.
        SleepFor(20ms);
        b_caught = e.what();
      }
    });
    try {
      try {
        throw std::runtime_error("a");
      } catch (...) {
        SleepFor(40ms);  // b throws, catches and finishes meanwhile
        // A bare throw takes the current exception from the C++ runtime's per-thread state, so
        // this yields "a" only if that state follows the fiber across switches.
        throw;
      }
    } catch (const std::exception& e) {
      a_rethrown = e.what();
    }
  });
  EXPECT_EQ(a_rethrown, "a");
  EXPECT_EQ(b_caught, "b");
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST(Fibers, AnEventWakesItsWaitersFromAnyThreadOrTimesOut) {
  PollLoop loop;
  Event set_later, never;
  bool woke = false, timed_out = true;
  std::thread setter;
  loop.RunFiber([&] {
    setter = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      set_later.Set();
    });
    woke = set_later.WaitUntil(Clock::now() + 5s);
    timed_out = never.WaitUntil(Clock::now() + 20ms);
  });
  setter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(timed_out);
  // The deadline has already come, so only the event's state can make this true.
  EXPECT_TRUE(set_later.WaitUntil(Clock::now()));  // stays set
}

}  // namespace
}  // namespace orvella::fiber
