#include "desktop/shell_core/task.h"

#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

namespace orvella::desktop {
namespace {

// The live frames by number (in start order) and by address.
struct Frames {
  std::mutex mu;
  std::uint64_t last = 0;
  std::map<std::uint64_t, void*> byNumber;
  std::unordered_map<void*, std::uint64_t> byFrame;
};

Frames& LiveFrames() {
  static Frames* frames = new Frames;  // never destroyed: frames may end during static destruction
  return *frames;
}

// The number a live frame is registered under; 0 when it is not.
std::uint64_t NumberOf(void* frame) {
  Frames& f = LiveFrames();
  std::lock_guard lock(f.mu);
  const auto it = f.byFrame.find(frame);
  return it == f.byFrame.end() ? 0 : it->second;
}

}  // namespace

namespace detail {

std::uint64_t RegisterFrame(void* frame) {
  Frames& f = LiveFrames();
  std::lock_guard lock(f.mu);
  const std::uint64_t n = ++f.last;
  f.byNumber.emplace(n, frame);
  f.byFrame[frame] = n;
  return n;
}

void UnregisterFrame(void* frame) {
  Frames& f = LiveFrames();
  std::lock_guard lock(f.mu);
  const auto it = f.byFrame.find(frame);
  if (it == f.byFrame.end()) return;
  f.byNumber.erase(it->second);
  f.byFrame.erase(it);
}

bool FrameLives(void* frame, std::uint64_t number) { return NumberOf(frame) == number; }

}  // namespace detail

Waiter::Waiter(std::coroutine_handle<> h) : h_(h), number_(NumberOf(h.address())) {}

void Waiter::resume() const {
  if (!h_) return;
  if (number_ != 0 && !detail::FrameLives(h_.address(), number_)) return;
  h_.resume();
}

void CancelRunningTasks() {
  Frames& f = LiveFrames();
  for (;;) {
    void* frame = nullptr;
    {
      std::lock_guard lock(f.mu);
      if (f.byNumber.empty()) return;
      const auto newest = std::prev(f.byNumber.end());
      frame = newest->second;
      f.byFrame.erase(frame);
      f.byNumber.erase(newest);
    }
    // Its locals end here (timers, sockets, child processes, the tasks it awaited).
    std::coroutine_handle<>::from_address(frame).destroy();
  }
}

std::size_t RunningTaskCount() {
  Frames& f = LiveFrames();
  std::lock_guard lock(f.mu);
  return f.byNumber.size();
}

}  // namespace orvella::desktop
