/*
 * Runs a tick as a chain of one-shot timers: each run calls the tick, works out the next due time
 * from the pace and arms one new timer, so ticks never overlap. The tick runs with no lock held,
 * which lets it stop its own ticker. The mutex guards the stop flag and the timer id, and once the
 * flag is set nothing is armed again.
 */
#include "internal/runtime/jobticker/ticker.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::jobticker {

Ticker::Ticker(std::string name, Clock& clock, Schedule schedule, std::function<void()> tick)
    : name_(std::move(name)), clock_(clock), schedule_(schedule), tick_(std::move(tick)) {
  // Run divides by the interval to find its place on the grid, so 0 must not get past here.
  if (schedule_.interval.count() <= 0) {
    throw std::invalid_argument("ticker interval must be positive");
  }
  const Clock::Steady now = clock_.Monotonic();
  if (schedule_.first_delay.count() > 0) {
    ArmAt(now + schedule_.first_delay);
  } else {
    ArmAt(schedule_.first_at_start ? now : now + schedule_.interval);
  }
}

Ticker::~Ticker() { Stop(); }

void Ticker::ArmAt(Clock::Steady due) {
  std::lock_guard<std::mutex> lk(mu_);
  if (stopped_) return;
  // Rounded up so that the timer does not fire early: 1.2 ms left becomes 2 ms.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(due - clock_.Monotonic());
  timer_ = clock_.After(delay, [this, due] { Run(due); });
}

void Ticker::Run(Clock::Steady due) {
  try {
    tick_();
  } catch (const std::exception& e) {
    log::Error("worker tick failed", {{"worker", name_}, {"error", pg::ErrorMessage(e)}});
  } catch (...) {
    log::Error("worker tick failed", {{"worker", name_}, {"error", "unknown error"}});
  }
  const Clock::Steady now = clock_.Monotonic();
  if (schedule_.pace == Schedule::Pace::kAfterEach) {
    // The interval stays the wait when next_interval is unset, gives 0 or less, or throws a
    // std::exception.
    std::chrono::milliseconds wait = schedule_.interval;
    if (schedule_.next_interval) {
      try {
        const std::chrono::milliseconds asked = schedule_.next_interval();
        if (asked.count() > 0) wait = asked;
      } catch (const std::exception& e) {
        log::Error("worker tick failed", {{"worker", name_}, {"error", pg::ErrorMessage(e)}});
      }
    }
    ArmAt(now + wait);
    return;
  }
  // Counted from the due time rather than the real start, so a late tick does not shift the grid.
  // With an interval of 100, a tick due at 100 that ends at 350 gives 200, then 200 + 1 * 100 =
  // 300, which is already due.
  Clock::Steady next = due + schedule_.interval;
  // Grid points passed during the tick: the latest of them is due now, the others are dropped.
  if (next <= now) next += ((now - next) / schedule_.interval) * schedule_.interval;
  ArmAt(next);
}

void Ticker::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!stopped_) clock_.Stop(timer_);
  stopped_ = true;
}

ThreadTicker::ThreadTicker(std::string name, Schedule schedule, std::function<void()> tick)
    : ticker_(std::move(name), clock_, schedule, std::move(tick)) {}

ThreadTicker::~ThreadTicker() { Stop(); }

void ThreadTicker::Stop() {
  // The ticker goes first, so a tick that ends while Shutdown waits for it arms no further timer.
  ticker_.Stop();
  clock_.Shutdown();
}

}  // namespace orvella::jobticker
