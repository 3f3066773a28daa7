// Fibers: a request runs from parse to reply on one I/O thread, in a stackful fiber that yields
// whenever it would wait (a database answer, an offloaded blocking call, a write to a slow
// client), so the thread serves other connections meanwhile. Code that runs in a fiber looks
// synchronous; code that runs outside one (background workers, start-up, tests) gets the same
// calls as plain blocking calls.
//
//   fiber::WaitFd(fd, /*write=*/false, deadline);   // the fiber yields; a thread polls
//   auto v = fiber::Offload([&] { return Blocking(); });  // runs on the blocking pool
//   fiber::Mutex mu;                                 // may be held across a yield
//
// The engine gives each I/O thread a Loop and starts each request with Spawn. A fiber never moves
// to another thread: thread_local state stays consistent, but is shared by every request of the
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvella::fiber {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// A descriptor watched by a loop (its reactor knows it until destruction or the loop's end).
// Destroy it before the descriptor is closed; with no wait pending it may be destroyed on any
// thread (a connection handed to another loop), also after its loop has ended.
class FdWatch {
 public:
  virtual ~FdWatch() = default;
  // On the loop's thread: `done(true)` once the descriptor is ready (readable, or writable when
  // `write`), `done(false)` at the deadline. Never calls `done` before returning. One wait at a
  // time per direction.
  virtual void Wait(bool write, Deadline deadline, std::function<void(bool ready)> done) = 0;
};

// The event loop of one I/O thread, implemented by the engine.
class Loop {
 public:
  virtual ~Loop() = default;
  // Runs `fn` on the loop's thread soon. Any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Watches a descriptor; call on the loop's thread.
  virtual std::unique_ptr<FdWatch> Watch(int fd) = 0;
  // Runs `fn` on the loop's thread at `when` (or when the loop stops, then without waiting).
  virtual void At(Deadline when, std::function<void()> fn) = 0;
  // This loop's place among the engine's loops, and their number: per-loop resources (database
  // connections) are split by them.
  virtual int Index() const = 0;
  virtual int Count() const = 0;
};

// The CPUs this process may run on (its affinity mask, which taskset or a container's cpuset
// narrows), at least 1: every pool sized "per core" counts these, not the machine's.
unsigned UsableCPUs();

// The loop of the calling thread (set by the engine on its I/O threads), else null.
Loop* CurrentLoop();
void SetCurrentLoop(Loop* loop);

class Fiber;
// The fiber running on this thread, else null.
Fiber* Current();
inline bool InFiber() { return Current() != nullptr; }

class Fiber {
 public:
  Loop& loop() const { return *loop_; }
  // Inside the fiber: gives the thread back to the loop until Resume. Whatever will call Resume
  // must be armed before (it cannot run while this fiber runs: both are on the loop's thread).
  void Suspend();
  // On the loop's thread, outside the fiber: runs the fiber until it suspends again or ends.
  // Resuming a running fiber makes its next Suspend return at once.
  void Resume();

  struct Impl;

 private:
  friend void Spawn(Loop& loop, std::function<void()> fn);
  Fiber(Loop& loop) : loop_(&loop) {}
  Loop* loop_;
  Impl* impl_ = nullptr;
};

// Starts `fn` in a new fiber on `loop` (call on the loop's thread). It runs at once until it
// first suspends; an exception escaping `fn` is logged to standard error and dropped.
void Spawn(Loop& loop, std::function<void()> fn);

// Waits until `fd` is readable (writable when `write`) or the deadline passes; false at the
// deadline. In a fiber the fiber yields (the descriptor must be watched by `watch`, made by the
// fiber's loop); outside one the thread waits in poll(2) and `watch` is not used.
bool WaitFd(int fd, bool write, Deadline deadline, FdWatch* watch);

// Sleeps; in a fiber only the fiber waits.
void SleepUntil(Deadline when);
inline void SleepFor(Clock::duration d) { SleepUntil(Clock::now() + d); }

// In a fiber: lets the loop run what else is ready, then goes on (a fiber that keeps finding its
// data ready calls it now and then). Outside a fiber does nothing.
void Yield();

// ---- the blocking pool ----

// Sets the number of threads of the blocking pool (before its first use; default 8).
void SetBlockingThreads(int n);
// Runs `job` on the blocking pool and suspends the fiber until it has run; outside a fiber runs
// it on the calling thread. Exceptions propagate to the caller.
void RunBlocking(const std::function<void()>& job);

// Called by an offloaded job on its pool thread: runs `fn` in the fiber that offloaded the job,
// which waits for it (a body sink that writes to the fiber's reply, say); anywhere else runs `fn`
// here. Exceptions propagate.
void InCaller(const std::function<void()>& fn);

// Offload(fn): fn's result, computed on the blocking pool when called in a fiber (the fiber
// yields meanwhile), else on the calling thread. For calls that block: password hashing, object
// store and peer HTTP calls, Redis, child processes, big archive work.
template <class F>
auto Offload(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (!InFiber()) return fn();
  if constexpr (std::is_void_v<R>) {
    RunBlocking([&] { fn(); });
  } else {
    std::optional<R> out;
    RunBlocking([&] { out.emplace(fn()); });
    return std::move(*out);
  }
}

// ---- synchronisation that may be held across a yield ----

// A mutex that fibers wait for by yielding (a std::mutex held by a fiber across a database call
// would block its thread, and with it every other fiber of the thread that wants the mutex,
// including the holder). Threads outside fibers block as on a std::mutex.
class Mutex {
 public:
  void lock();
  bool try_lock();
  void unlock();

 private:
  struct Waiter {
    Fiber* fiber = nullptr;  // a fiber, or a thread waiting on cv_
    bool granted = false;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  bool locked_ = false;
  std::deque<Waiter*> waiters_;
};

// A one-shot signal: Wait returns once Set has been called (any thread) or at the deadline.
class Event {
 public:
  void Set();
  bool IsSet();
  // False at the deadline.
  bool WaitUntil(Deadline deadline);
  void Wait() { WaitUntil(kNoDeadline); }

 private:
  struct Waiter {
    Fiber* fiber = nullptr;
    bool done = false;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace orvella::fiber
