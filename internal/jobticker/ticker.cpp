/*
 * Each run sets the next timer only after it ends, so a slow run delays later ones.
 */
#include "internal/jobticker/ticker.h"

#include <utility>

namespace orvella::jobticker {

Ticker::Ticker(examtimer::Clock& clock, std::chrono::milliseconds interval,
               std::function<void()> tick)
    : clock_(clock), interval_(interval), tick_(std::move(tick)) {
  Arm();
}

Ticker::~Ticker() { Stop(); }

void Ticker::Arm() {
  std::lock_guard<std::mutex> lk(mu_);
  if (stopped_) return;
  timer_ = clock_.After(interval_, [this] {
    // Runs without mu_, so stopped_ can be set meanwhile; Arm then sets no timer.
    tick_();
    Arm();
  });
}

void Ticker::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  stopped_ = true;
  clock_.Stop(timer_);
}

}  // namespace orvella::jobticker
