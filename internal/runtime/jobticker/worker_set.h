// The background workers of a process as one list: each added in the order it is to start,
// started together once what they use exists, stopped once in the reverse order. The server
// keeps one set; the adapters below wrap the workers' own start functions and clock threads.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/runtime/jobticker/clock.h"

namespace orvella::jobticker {

// A background worker as the set runs it.
class Worker {
 public:
  virtual ~Worker() = default;
  // Starts the worker's ticks. May throw: the set then stops the workers running before it.
  virtual void Start() = 0;
  // Stops later ticks and waits for one under way. Called at most once, and only for a worker
  // that runs (its Start returned, or it was added running).
  virtual void Stop() = 0;
};

// Not thread-safe: one owner adds, starts and stops (the server's thread of start and stop).
class WorkerSet {
 public:
  WorkerSet() = default;
  // Stops the set, then lets the workers go in the reverse order of Add (a ticker before the
  // clock it ticks on).
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Takes a worker that Start starts; returns it (a clock thread that later workers tick on).
  // Throws std::logic_error once the set has started.
  template <class W>
  W& Add(std::string name, std::unique_ptr<W> worker) {
    return Keep(std::move(name), std::move(worker), false);
  }
  // Takes a worker that already runs (a clock that the services arm timers on before the set
  // starts): Stop stops it whether or not Start came.
  template <class W>
  W& AddRunning(std::string name, std::unique_ptr<W> worker) {
    return Keep(std::move(name), std::move(worker), true);
  }

  // Starts every worker in the order of Add. When one throws, the set stops (every running
  // worker, in reverse order) and the exception goes on. Throws std::logic_error when called
  // again or after Stop.
  void Start();
  // Stops every running worker once, in the reverse order of Add; a failing Stop is logged
  // ("worker stop failed", with "worker" and "error") and the others still stop. Later calls do
  // nothing.
  void Stop();

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<Worker> worker;
    bool running = false;
  };

  template <class W>
  W& Keep(std::string name, std::unique_ptr<W> worker, bool running) {
    static_assert(std::is_base_of_v<Worker, W>);
    if (started_ || stopped_) throw std::logic_error("worker set: add after start");
    W& kept = *worker;
    entries_.push_back(Entry{std::move(name), std::move(worker), running});
    return kept;
  }

  std::vector<Entry> entries_;
  bool started_ = false;
  bool stopped_ = false;
};

// A thread of timers that workers of the set tick on: added before them, it stops after them.
// Its thread runs from construction (Start does nothing); Stop shuts it down.
class ClockThread : public Worker {
 public:
  ThreadClock& clock() { return clock_; }
  void Start() override {}
  void Stop() override { clock_.Shutdown(); }

 private:
  ThreadClock clock_;
};

// A worker whose start function makes its running task (a Ticker, a ThreadTicker, any type
// with Stop()), or returns null when the configuration leaves it off; Stop stops that task.
template <class T>
class Launch : public Worker {
 public:
  explicit Launch(std::function<std::unique_ptr<T>()> start) : start_(std::move(start)) {}
  void Start() override { task_ = start_(); }
  void Stop() override {
    if (task_) task_->Stop();
  }

 private:
  std::function<std::unique_ptr<T>()> start_;
  std::unique_ptr<T> task_;
};

// Launch<T> with T read off the start function's result.
template <class F>
auto Launched(F start) {
  using T = typename std::invoke_result_t<F&>::element_type;
  return std::make_unique<Launch<T>>(std::move(start));
}

// A worker of two calls: a service's own task, which the service starts and stops.
class Calls : public Worker {
 public:
  Calls(std::function<void()> start, std::function<void()> stop)
      : start_(std::move(start)), stop_(std::move(stop)) {}
  void Start() override { start_(); }
  void Stop() override { stop_(); }

 private:
  std::function<void()> start_;
  std::function<void()> stop_;
};

}  // namespace orvella::jobticker
