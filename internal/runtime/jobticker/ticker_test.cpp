/*
 * Checks the tickers against a fake clock, where time moves only by Advance and whole schedules
 * can be compared as lists of start times. The tests of ThreadTicker and ThreadClock use real
 * threads with delays of some milliseconds instead. Where these wait for a result, they do so on a
 * condition variable with a limit of 10 s, so a broken clock fails the test rather than hanging
 * it.
 */
#include "internal/runtime/jobticker/ticker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/runtime/jobticker/testing_clock.h"
#include "platform/log/log.h"

namespace orvella::jobticker {
namespace {

using std::chrono::seconds;
using Pace = Schedule::Pace;

// When the ticks start, on a clock where each tick takes `cost`, over the first 650 s of an
// interval of 100 s.
TEST(JobTicker, TicksComeAtTheirPace) {
  struct Case {
    const char* name;
    Pace pace;
    bool first_at_start;
    seconds cost;
    std::vector<seconds> starts;
  };
  // The starts follow from the cost. After each: the tick at 100 ends at 110, and 110 + 100 gives
  // 210. On the grid the same tick still leads to 200. With a cost of 250, the tick that starts at
  // 350 was due at 300 and ends at 600; 400 moves on by two intervals to 600, which is due at that
  // moment.
  const std::vector<Case> cases = {
      {"after each: one interval after the last tick ended",
       Pace::kAfterEach,
       false,
       seconds(10),
       {seconds(100), seconds(210), seconds(320), seconds(430), seconds(540), seconds(650)}},
      {"after each, the first at the start",
       Pace::kAfterEach,
       true,
       seconds(10),
       {seconds(0), seconds(110), seconds(220), seconds(330), seconds(440), seconds(550)}},
      {"on the grid: quick ticks keep it",
       Pace::kOnGrid,
       false,
       seconds(10),
       {seconds(100), seconds(200), seconds(300), seconds(400), seconds(500), seconds(600)}},
      // the tick at 100 runs until 350: 200 and 300 passed, one tick runs at once (until 600),
      // 400 and 500 passed, one runs at once
      {"on the grid: a long tick is followed by one at once",
       Pace::kOnGrid,
       false,
       seconds(250),
       {seconds(100), seconds(350), seconds(600)}},
      // 0 until 150 (100 passed), 150 until 300 (200 passed), 300 until 450 (400 passed), 450 ...
      {"on the grid from the start",
       Pace::kOnGrid,
       true,
       seconds(150),
       {seconds(0), seconds(150), seconds(300), seconds(450), seconds(600)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected starts are offsets from the clock's start, so the 1000 hours do not show up in
    // them.
    FakeClock clock(FakeClock::TimePoint(std::chrono::hours(1000)), c.cost);
    int ticks = 0;
    Ticker ticker("test", clock,
                  {.interval = seconds(100), .pace = c.pace, .first_at_start = c.first_at_start},
                  [&] { ++ticks; });
    // The end of the span counts: the first case expects a tick at exactly 650.
    clock.Advance(seconds(650));
    EXPECT_EQ(clock.Starts(), c.starts);
    EXPECT_EQ(ticks, static_cast<int>(c.starts.size()));
  }
}

// A first delay of its own, and a wait asked after every tick (a setting that changes).
TEST(JobTicker, AFirstDelayAndAWaitAskedAfterEachTick) {
  // Ticks cost nothing here, so each start is the last one plus the wait.
  FakeClock clock(FakeClock::TimePoint(std::chrono::hours(1000)), seconds(0));
  std::vector<seconds> waits = {seconds(200), seconds(0), seconds(50)};
  size_t asked = 0;
  Ticker ticker("test", clock,
                {.interval = seconds(100),
                 .pace = Pace::kAfterEach,
                 .first_delay = seconds(45),
                 .next_interval =
                     [&] {
                       // The fifth tick, at 695, asks as well and gets 300; that puts the next one
                       // at 995, beyond the 700 advanced.
                       const seconds w = asked < waits.size() ? waits[asked] : seconds(300);
                       ++asked;
                       return std::chrono::milliseconds(w);
                     }},
                [] {});
  clock.Advance(seconds(700));
  // 45; +200; +100 (0 asks for the interval); +50; +300 from then on
  EXPECT_EQ(clock.Starts(), (std::vector<seconds>{seconds(45), seconds(245), seconds(345),
                                                  seconds(395), seconds(695)}));
}

TEST(JobTicker, AFailedTickIsLoggedAndTheNextOneComes) {
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  FakeClock clock;
  int ticks = 0;
  Ticker ticker("report ocr", clock, {.interval = seconds(10)}, [&] {
    // Only the first tick throws, so the second one shows that the failure did not break the chain
    // of timers.
    if (++ticks == 1) throw std::runtime_error("queue unreadable");
  });
  clock.Advance(seconds(10));
  // The sink is reset before the first ASSERT, which may leave the test early while the sink still
  // refers to the local lines.
  log::SetSink({});
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json entry = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(entry["level"], "error");
  EXPECT_EQ(entry["msg"], "worker tick failed");
  EXPECT_EQ(entry["worker"], "report ocr");
  EXPECT_EQ(entry["error"], "queue unreadable");
  clock.Advance(seconds(10));
  EXPECT_EQ(ticks, 2);
}

TEST(JobTicker, StopKeepsLaterTicksFromStarting) {
  FakeClock clock;
  int ticks = 0;
  Ticker ticker("test", clock, {.interval = seconds(10)}, [&] { ++ticks; });
  clock.Advance(seconds(10));
  // The tick at 10 has already armed the one at 20, so this Stop has a pending timer to cancel.
  ticker.Stop();
  clock.Advance(seconds(100));
  EXPECT_EQ(ticks, 1);

  // Stopped by its own tick: that tick arms no other.
  int own = 0;
  // Declared ahead of the ticker because the tick captures it by reference; it is set by the time
  // Advance runs the first tick.
  std::unique_ptr<Ticker> self;
  self = std::make_unique<Ticker>("test", clock, Schedule{.interval = seconds(10)}, [&] {
    ++own;
    // Run holds no lock during the tick, so Stop can take it here. When the tick returns, ArmAt
    // finds the ticker stopped and arms nothing.
    self->Stop();
  });
  clock.Advance(seconds(100));
  EXPECT_EQ(own, 1);

  // The constructor throws before it arms anything, so the clock keeps no timer of this ticker.
  EXPECT_THROW(Ticker("test", clock, {.interval = seconds(0)}, [] {}), std::invalid_argument);
}

TEST(JobTicker, AThreadTickerStopWaitsForItsTick) {
  // Declared before the ticker, so they outlive its thread even when the ASSERT below returns
  // early: the ticker's destructor stops it first.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, finished = false;
  ThreadTicker ticker("test", {.interval = std::chrono::milliseconds(10), .first_at_start = true},
                      [&] {
                        {
                          std::lock_guard<std::mutex> lk(mu);
                          // Later ticks return at once, so only the first one sleeps and sets
                          // finished.
                          if (started) return;
                          started = true;
                        }
                        cv.notify_all();
                        // Sleeps without the lock, so the test can see started and call Stop while
                        // this tick is still under way.
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        std::lock_guard<std::mutex> lk(mu);
                        finished = true;
                      });
  {
    std::unique_lock<std::mutex> lk(mu);
    // The predicate also covers a tick that notified before the wait began.
    ASSERT_TRUE(cv.wait_for(lk, seconds(10), [&] { return started; }));
  }
  // The lock must be free by now: the tick needs it to set finished, and Stop waits for the tick.
  ticker.Stop();
  std::lock_guard<std::mutex> lk(mu);
  EXPECT_TRUE(finished);
}

TEST(JobTickerThreadClock, RunsActionsInDueOrderAndNeverAStoppedOne) {
  ThreadClock clock;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> ran;
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> lk(mu);
      ran.push_back(n);
      cv.notify_all();
    };
  };
  // Armed out of order on purpose, so the result shows order by due time and not by order of
  // arming.
  clock.After(std::chrono::milliseconds(30), note(3));
  const uint64_t stopped = clock.After(std::chrono::milliseconds(10), note(99));
  clock.After(std::chrono::milliseconds(0), note(1));
  clock.After(std::chrono::milliseconds(20), note(2));
  clock.Stop(stopped);
  std::unique_lock<std::mutex> lk(mu);
  // The action due at 30 ms comes last. Had the stopped one run at 10 ms, 99 would be among the
  // first three and the comparison would fail.
  ASSERT_TRUE(cv.wait_for(lk, seconds(10), [&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(JobTickerThreadClock, ShutdownDropsPendingTimers) {
  auto clock = std::make_unique<ThreadClock>();
  bool ran = false;
  clock->After(std::chrono::milliseconds(50), [&] { ran = true; });
  clock->Shutdown();
  // A timer armed after Shutdown must not run either, even with no delay.
  clock->After(std::chrono::milliseconds(0), [&] { ran = true; });
  // The clock is destroyed before the flag is read, so no timer of its own is left that could
  // still set it.
  clock.reset();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace orvella::jobticker
