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
//
// Every coroutine that has started and not ended is known by its frame. At the shell's end
// CancelRunningTasks destroys the ones still waiting, so that no step outlives the services it
// runs on; a wait resumes a frame only while that frame still lives.
#pragma once

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvella::desktop {

namespace detail {

// The frames of the coroutines that have started and not ended, each under a number of its own
// that is never given again (a new frame may take a cancelled one's address).
std::uint64_t RegisterFrame(void* frame);
void UnregisterFrame(void* frame);
bool FrameLives(void* frame, std::uint64_t number);

}  // namespace detail

// A coroutine that waits: resuming it does nothing once its frame has been cancelled.
class Waiter {
 public:
  Waiter() = default;
  explicit Waiter(std::coroutine_handle<> h);
  explicit operator bool() const { return static_cast<bool>(h_); }
  void resume() const;

 private:
  std::coroutine_handle<> h_;
  std::uint64_t number_ = 0;  // 0: a frame that is not a Task's, always resumed
};

// Destroys every coroutine still waiting, where it waits, the newest first (a step it awaits
// goes before it). Their tasks never finish, and nothing they waited for resumes them. Called at
// the shell's end, from outside any coroutine, while the services they use still live.
void CancelRunningTasks();
// How many coroutines have started and not ended.
std::size_t RunningTaskCount();

namespace detail {

struct TaskStateBase {
  std::vector<Waiter> continuations;  // every coroutine awaiting the task
  std::exception_ptr error;
  bool done = false;
  std::vector<std::function<void()>> on_done;  // observers besides the awaiting coroutines

  void Finish() {
    done = true;
    for (auto& fn : std::exchange(on_done, {})) fn();
    for (const Waiter& c : std::exchange(continuations, {})) c.resume();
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
  void* frame = nullptr;

  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  // Both ends of a frame, its own and a cancel, pass here.
  ~PromiseBase() {
    if (frame) UnregisterFrame(frame);
  }
  void registerFrame(Promise& self) {
    frame = std::coroutine_handle<Promise>::from_promise(self).address();
    RegisterFrame(frame);
  }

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
  void await_suspend(std::coroutine_handle<> h) const { state_->continuations.emplace_back(h); }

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
    Task get_return_object() {
      this->registerFrame(*this);
      return Task(this->state);
    }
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
    Task get_return_object() {
      this->registerFrame(*this);
      return Task(this->state);
    }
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
  NextSignal(const NextSignal&) = delete;
  NextSignal& operator=(const NextSignal&) = delete;
  // A wait whose coroutine was cancelled hears nothing more.
  ~NextSignal() {
    if (!wait_) return;
    wait_->fired = true;
    QObject::disconnect(wait_->onSignal);
    QObject::disconnect(wait_->onDestroyed);
  }
  bool await_ready() const noexcept { return sender_ == nullptr; }
  void await_suspend(std::coroutine_handle<> h) {
    wait_ = std::make_shared<Wait>();
    auto finish = [waiter = Waiter(h), wait = wait_](bool ok) {
      if (wait->fired) return;
      wait->fired = true;
      QObject::disconnect(wait->onSignal);
      QObject::disconnect(wait->onDestroyed);
      wait->ok = ok;
      if (ok) {
        waiter.resume();
      } else {
        // The sender is being destroyed: resume once it is gone, never inside its destruction.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
      }
    };
    wait_->onSignal = QObject::connect(
        sender_, signal_, sender_, [finish] { finish(true); }, Qt::QueuedConnection);
    wait_->onDestroyed =
        QObject::connect(sender_, &QObject::destroyed, [finish] { finish(false); });
  }
  bool await_resume() const noexcept { return wait_ && wait_->ok; }

 private:
  struct Wait {
    bool fired = false;
    bool ok = false;
    QMetaObject::Connection onSignal;
    QMetaObject::Connection onDestroyed;
  };
  QPointer<Sender> sender_;
  Signal signal_;
  std::shared_ptr<Wait> wait_;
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
