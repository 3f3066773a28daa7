#include "internal/services/sync/nodesync/upper_calls.h"

#include "platform/log/log.h"

namespace orvella::nodesync {

OpsRefresh::OpsRefresh(UpperSync& sync, std::chrono::milliseconds gap)
    : sync_(sync), gap_(gap), thread_([this] { Run(); }) {}

OpsRefresh::~OpsRefresh() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void OpsRefresh::Request() {
  {
    std::lock_guard lock(mu_);
    if (due_) return;
    due_ = true;
  }
  cv_.notify_one();
}

void OpsRefresh::Run() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    lock.unlock();
    try {
      sync_.BuildAndPushOpsSummary();
    } catch (const std::exception& e) {
      log::Warn("ops summary refresh failed", {{"error", std::string(e.what())}});
    }
    lock.lock();
    // Requests of the next `gap` join the next refresh.
    if (cv_.wait_for(lock, gap_, [this] { return stopping_; })) return;
  }
}

}  // namespace orvella::nodesync
