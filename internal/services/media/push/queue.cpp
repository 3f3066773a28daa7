#include "internal/services/media/push/queue.h"

#include <utility>

namespace orvella::push {

bool SendQueue::TryPush(Message m) {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= kSendQueueSlots) return false;
    items_.push_back(std::move(m));
    wake = wake_;
  }
  ready_.notify_one();
  if (wake) (*wake)();
  return true;
}

void SendQueue::Close() {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    wake = wake_;
  }
  ready_.notify_all();
  if (wake) (*wake)();
}

void SendQueue::OnReady(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
}

SendQueue::Taken SendQueue::TakeLocked() {
  Taken t;
  if (!items_.empty()) {
    t.message = std::move(items_.front());
    items_.pop_front();
  } else {
    t.closed = closed_;
  }
  return t;
}

SendQueue::Taken SendQueue::Poll() {
  std::lock_guard lock(mu_);
  return TakeLocked();
}

bool SendQueue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::size_t SendQueue::Size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

SendQueue::Taken SendQueue::PopFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  ready_.wait_for(lock, timeout, [this] { return !items_.empty() || closed_; });
  return TakeLocked();
}

std::optional<Message> SendQueue::TryPop() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return std::nullopt;
  Message m = std::move(items_.front());
  items_.pop_front();
  return m;
}

}  // namespace orvella::push
