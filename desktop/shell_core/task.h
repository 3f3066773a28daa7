// Asynchronous steps of the shell as C++ coroutines on the UI thread's event loop.
//
// A Task starts at once (like a started future) and runs until its first wait; whoever holds the
// Task may co_await it for its result or its exception, or drop it to let it run on alone. The
// coroutine frame frees itself when the body ends; the result lives in a shared state that the
// Task objects hold.
//
//   Task<int> Answer() { co_await Delay(clock, 10); co_return 42; }
//   Task<> Caller() { int v = co_await Answer(); ... }
//
// Every wait resumes on the UI thread: timers, signals and finished background work all come
// back through the event loop. Coroutine parameters are taken by value (a reference parameter
// may dangle at the first wait).
#pragma once

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvella::desktop {

namespace detail {

struct TaskStateBase {
  std::vector<std::coroutine_handle<>> continuations;  // every coroutine awaiting the task
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> on_done;  // observers besides the awaiting coroutines

  void Finish() {
    done = true;
    for (auto& fn : std::exchange(on_done, {})) fn();
    for (auto c : std::exchange(continuations, {})) c.resume();
  }
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

template <typename T, typename Promise>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  std::suspend_never initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<Promise> h) noexcept {
      std::shared_ptr<TaskState<T>> s = h.promise().state;
      h.destroy();
      s->Finish();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

// What every Task has, whatever its result: its state, whether it is done or failed, an observer
// and the waiting of a coroutine.
template <typename T>
class TaskBase {
 public:
  TaskBase() = default;
  explicit TaskBase(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}

  bool done() const { return state_ && state_->done; }
  bool failed() const { return done() && state_->error; }
  std::exception_ptr error() const { return state_ ? state_->error : nullptr; }
  // Runs `fn` once when the task finishes (at once when it already has).
  void onDone(std::function<void()> fn) const {
    if (state_->done) {
      fn();
    } else {
      state_->on_done.push_back(std::move(fn));
    }
  }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> h) const noexcept {
    state_->continuations.push_back(h);
  }

 protected:
  void rethrow() const {
    if (state_->error) std::rethrow_exception(state_->error);
  }
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <typename T = void>
class [[nodiscard]] Task : public TaskBase<T> {
 public:
  struct promise_type : detail::PromiseBase<T, promise_type> {
    Task get_return_object() { return Task(this->state); }
    template <typename U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : TaskBase<T>(std::move(s)) {}

  // The result of a finished task (rethrows its exception).
  const T& result() const {
    this->rethrow();
    return *this->state_->value;
  }
  // A copy, so that several coroutines may await one task; a move-only result is moved out to
  // its one awaiter.
  T await_resume() const {
    this->rethrow();
    if constexpr (std::is_copy_constructible_v<T>) {
      return *this->state_->value;
    } else {
      return std::move(*this->state_->value);
    }
  }
};

template <>
class [[nodiscard]] Task<void> : public TaskBase<void> {
 public:
  struct promise_type : detail::PromiseBase<void, promise_type> {
    Task get_return_object() { return Task(this->state); }
    void return_void() {}
  };

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<void>> s) : TaskBase<void>(std::move(s)) {}

  void result() const { rethrow(); }
  void await_resume() const { rethrow(); }
};

// A finished task with `value`.
template <typename T>
Task<T> Ready(T value) {
  co_return value;
}

// Starts a task and lets it run on alone ("started, not awaited"). A failure it does not catch
// itself is dropped.
template <typename T>
void Spawn(Task<T> t) {
  (void)t;
}

// Waits for the next emission of `signal` of `sender`. Resumes with true on the signal, false
// when the sender is destroyed first.
template <typename Sender, typename Signal>
class NextSignal {
 public:
  NextSignal(Sender* sender, Signal signal) : sender_(sender), signal_(signal) {}
  bool await_ready() const noexcept { return sender_ == nullptr; }
  void await_suspend(std::coroutine_handle<> h) {
    auto fired = std::make_shared<bool>(false);
    auto conns = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto finish = [h, fired, conns, this](bool ok) mutable {
      if (*fired) return;
      *fired = true;
      QObject::disconnect(conns->first);
      QObject::disconnect(conns->second);
      fired_ok_ = ok;
      if (ok) {
        h.resume();
      } else {
        // The sender is being destroyed: resume once it is gone, never inside its destruction.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
      }
    };
    conns->first = QObject::connect(
        sender_, signal_, sender_, [finish]() mutable { finish(true); }, Qt::QueuedConnection);
    conns->second =
        QObject::connect(sender_, &QObject::destroyed, [finish]() mutable { finish(false); });
  }
  bool await_resume() const noexcept { return fired_ok_; }

 private:
  QPointer<Sender> sender_;
  Signal signal_;
  bool fired_ok_ = false;
};

// Runs `fn` on the thread pool and resumes with its result on the UI thread. Only hashing,
// archive writing and folder moves go this way.
template <typename Fn>
auto RunInPool(Fn fn) -> Task<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto error = std::make_shared<std::exception_ptr>();
  auto wrapped = [fn = std::move(fn),
                  error]() mutable -> std::conditional_t<std::is_void_v<R>, int, R> {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        return 0;
      } else {
        return fn();
      }
    } catch (...) {
      *error = std::current_exception();
      if constexpr (std::is_void_v<R>) {
        return 0;
      } else {
        return R{};
      }
    }
  };
  QFutureWatcher<std::conditional_t<std::is_void_v<R>, int, R>> watcher;
  watcher.setFuture(QtConcurrent::run(std::move(wrapped)));
  if (!watcher.isFinished()) {
    co_await NextSignal(&watcher, &QFutureWatcherBase::finished);
  }
  if (*error) std::rethrow_exception(*error);
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    co_return watcher.result();
  }
}

}  // namespace orvella::desktop
