// A terminal connection's outgoing queue: first in, first out, exactly 16 slots. Senders offer
// messages without waiting; the connection's write pump alone takes them. Once closed a queue
// takes nothing more, but what it already holds can still be taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvella::push {

inline constexpr std::size_t kSendQueueSlots = 16;

// One serialised envelope; the same bytes are shared by every queue a message goes to.
using Message = std::shared_ptr<const std::string>;

class SendQueue {
 public:
  // Places the message when the queue is open and has a free slot; never waits.
  bool TryPush(Message m);
  // Closes the queue; later calls change nothing. Wakes a waiting taker.
  void Close();
  bool Closed() const;
  std::size_t Size() const;

  // What a taker gets: a message, or none because the queue is closed and drained (`closed`)
  // or because the wait ran out.
  struct Taken {
    Message message;
    bool closed = false;
  };
  // Waits at most `timeout` for a message or the closed and drained queue.
  Taken PopFor(std::chrono::milliseconds timeout);
  // A message when one is waiting, without waiting.
  std::optional<Message> TryPop();
  // Without waiting: a message, else whether the queue is closed (and so drained), in one step.
  Taken Poll();

  // Called after each message placed and once when the queue closes, outside the queue's lock
  // and on the sender's task: it must not wait (the connection wakes its writer with it).
  void OnReady(std::function<void()> wake);

 private:
  // The first message, or whether the queue is closed when there is none; under mu_.
  Taken TakeLocked();
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Message> items_;
  bool closed_ = false;
  std::shared_ptr<const std::function<void()>> wake_;
};

}  // namespace orvella::push
