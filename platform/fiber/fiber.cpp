#include "platform/fiber/fiber.h"

#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// The C++ runtime keeps the exceptions being handled in a per-thread record. A fiber that yields
// inside a catch block would leave its exception on the thread's list for the next fiber; each
// switch therefore swaps the record's contents with the fiber's own copy.
namespace __cxxabiv1 {
struct __cxa_eh_globals;
extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept;
}  // namespace __cxxabiv1

namespace orvella::fiber {
namespace {

namespace ctx = boost::context;

struct EhGlobals {
  void* caught = nullptr;
  unsigned int uncaught = 0;
};

EhGlobals* ThreadEh() { return reinterpret_cast<EhGlobals*>(__cxxabiv1::__cxa_get_globals()); }

// AddressSanitizer follows the stack a thread runs on: each switch between a fiber's stack and
// its caller's says where the next one lies (nothing in other builds). `fake_stack` keeps the
// stack left's own records for the way back; none for a fiber that ends.
void StartSwitch([[maybe_unused]] void** fake_stack, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#endif
}
// Back on a stack: `old_bottom` and `old_size` (when given) receive the stack just left.
void FinishSwitch([[maybe_unused]] void* fake_stack, [[maybe_unused]] const void** old_bottom,
                  [[maybe_unused]] size_t* old_size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#endif
}

thread_local Loop* t_loop = nullptr;
thread_local Fiber* t_fiber = nullptr;

// Fiber stacks: 256 KiB with a guard page below, mapped once and kept per thread for reuse.
constexpr size_t kStackSize = 256 * 1024;
constexpr size_t kKeptStacks = 256;

struct StackCache {
  std::vector<void*> free;
  ~StackCache() {
    for (void* p : free) ::munmap(p, kStackSize);
  }
};
thread_local StackCache t_stacks;

class CachedStack {
 public:
  // `bottom` receives the lowest address of the stack handed out.
  explicit CachedStack(void** bottom) : bottom_(bottom) {}

  ctx::stack_context allocate() {
    void* base = nullptr;
    if (!t_stacks.free.empty()) {
      base = t_stacks.free.back();
      t_stacks.free.pop_back();
    } else {
      base = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (base == MAP_FAILED) throw std::bad_alloc();
      ::mprotect(base, static_cast<size_t>(::getpagesize()), PROT_NONE);
    }
    *bottom_ = base;
    ctx::stack_context sc;
    sc.size = kStackSize;
    sc.sp = static_cast<char*>(base) + kStackSize;
    return sc;
  }
  void deallocate(ctx::stack_context& sc) noexcept {
    void* base = static_cast<char*>(sc.sp) - sc.size;
    if (t_stacks.free.size() < kKeptStacks) {
      t_stacks.free.push_back(base);
    } else {
      ::munmap(base, sc.size);
    }
  }

 private:
  void** bottom_;
};

}  // namespace

struct Fiber::Impl {
  ctx::fiber self;    // the fiber, while suspended
  ctx::fiber caller;  // the loop, while the fiber runs
  std::function<void()> fn;
  EhGlobals eh;        // the fiber's exception record while it is suspended
  EhGlobals outer_eh;  // the loop's while the fiber runs
  bool running = false;
  bool finished = false;
  bool resume_pending = false;
  void* stack_bottom = nullptr;         // the fiber's stack, kStackSize bytes
  const void* caller_bottom = nullptr;  // the stack that resumed it, while it runs
  size_t caller_size = 0;
};

Loop* CurrentLoop() { return t_loop; }
void SetCurrentLoop(Loop* loop) { t_loop = loop; }
Fiber* Current() { return t_fiber; }

void Fiber::Suspend() {
  Impl& im = *impl_;
  if (im.resume_pending) {
    im.resume_pending = false;
    return;
  }
  EhGlobals* g = ThreadEh();
  im.eh = *g;
  *g = im.outer_eh;
  im.running = false;
  t_fiber = nullptr;
  void* fake_stack = nullptr;
  StartSwitch(&fake_stack, im.caller_bottom, im.caller_size);
  im.caller = std::move(im.caller).resume();
  FinishSwitch(fake_stack, &im.caller_bottom, &im.caller_size);
  // Resumed: Resume() has set the thread's state for this fiber.
}

void Fiber::Resume() {
  Impl& im = *impl_;
  if (im.finished) return;
  if (im.running) {
    im.resume_pending = true;
    return;
  }
  Fiber* outer = t_fiber;
  EhGlobals* g = ThreadEh();
  im.outer_eh = *g;
  *g = im.eh;
  im.running = true;
  t_fiber = this;
  void* fake_stack = nullptr;
  StartSwitch(&fake_stack, im.stack_bottom, kStackSize);
  im.self = std::move(im.self).resume();
  FinishSwitch(fake_stack, nullptr, nullptr);
  // Back in the loop: the fiber suspended or ended.
  t_fiber = outer;
  if (im.finished) {
    *g = im.outer_eh;
    im.self = ctx::fiber();  // the stack goes back to the cache
    delete impl_;
    delete this;
  }
}

void Spawn(Loop& loop, std::function<void()> fn) {
  auto* f = new Fiber(loop);
  f->impl_ = new Fiber::Impl();
  f->impl_->fn = std::move(fn);
  Fiber::Impl* im = f->impl_;
  CachedStack stack(&im->stack_bottom);
  im->self = ctx::fiber(std::allocator_arg, stack, [f, im](ctx::fiber&& caller) {
    FinishSwitch(nullptr, &im->caller_bottom, &im->caller_size);
    im->caller = std::move(caller);
    try {
      im->fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fiber: uncaught exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fiber: uncaught exception\n");
    }
    im->fn = nullptr;
    im->finished = true;
    im->running = false;
    EhGlobals* g = ThreadEh();
    *g = im->outer_eh;
    t_fiber = nullptr;
    (void)f;
    StartSwitch(nullptr, im->caller_bottom, im->caller_size);
    return std::move(im->caller);
  });
  f->Resume();
}

bool WaitFd(int fd, bool write, Deadline deadline, FdWatch* watch) {
  Fiber* f = Current();
  if (f == nullptr || watch == nullptr) {
    while (true) {
      int timeout = -1;
      if (deadline != kNoDeadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        timeout = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
      }
      pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
      int n = ::poll(&p, 1, timeout);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;  // let the caller's next read report it
    }
  }
  struct State {
    bool finished = false;
    bool ready = false;
  } st;
  watch->Wait(write, deadline, [f, &st](bool r) {
    st.ready = r;
    st.finished = true;
    f->Resume();
  });
  while (!st.finished) f->Suspend();
  return st.ready;
}

void SleepUntil(Deadline when) {
  Fiber* f = Current();
  if (f == nullptr) {
    std::this_thread::sleep_until(when);
    return;
  }
  auto fired = std::make_shared<bool>(false);
  f->loop().At(when, [f, fired] {
    *fired = true;
    f->Resume();
  });
  while (!*fired) f->Suspend();
}

void Yield() {
  Fiber* f = Current();
  if (f == nullptr) return;
  auto turn = std::make_shared<bool>(false);
  f->loop().Post([f, turn] {
    *turn = true;
    f->Resume();
  });
  while (!*turn) f->Suspend();
}

// ---- the blocking pool ----

namespace {

class BlockingPool {
 public:
  explicit BlockingPool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~BlockingPool() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.detach();  // a job may still block; the process is ending
  }
  void Submit(std::function<void()> job) {
    {
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::atomic<int> g_blocking_threads{8};

BlockingPool& Blocking() {
  static BlockingPool* pool = new BlockingPool(std::max(1, g_blocking_threads.load()));
  return *pool;
}

}  // namespace

void SetBlockingThreads(int n) { g_blocking_threads.store(n); }

// What a fiber waiting for its offloaded job and the pool thread running it share: the job's
// end, or a call the job asks the fiber to make (InCaller).
struct Offloaded {
  std::mutex mu;
  std::condition_variable cv;
  Fiber* fiber = nullptr;
  Loop* loop = nullptr;
  const std::function<void()>* call = nullptr;
  bool call_done = false;
  bool job_done = false;
};

namespace {
thread_local Offloaded* t_offloaded = nullptr;
}  // namespace

void RunBlocking(const std::function<void()>& job) {
  Fiber* f = Current();
  if (f == nullptr) {
    job();
    return;
  }
  std::exception_ptr failure;
  Offloaded st;
  st.fiber = f;
  st.loop = &f->loop();
  Blocking().Submit([&job, &failure, &st] {
    t_offloaded = &st;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    t_offloaded = nullptr;
    Loop* loop = st.loop;
    Fiber* fib = st.fiber;
    {
      std::lock_guard lk(st.mu);
      st.job_done = true;
    }
    loop->Post([fib] { fib->Resume(); });
  });
  while (true) {
    f->Suspend();
    std::unique_lock lk(st.mu);
    if (st.call != nullptr) {
      const std::function<void()>* call = st.call;
      st.call = nullptr;
      lk.unlock();
      (*call)();
      lk.lock();
      st.call_done = true;
      st.cv.notify_all();
      continue;
    }
    if (st.job_done) break;
  }
  if (failure) std::rethrow_exception(failure);
}

void InCaller(const std::function<void()>& fn) {
  Offloaded* st = t_offloaded;
  if (st == nullptr) {
    fn();
    return;
  }
  std::exception_ptr failure;
  std::function<void()> call = [&] {
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  std::unique_lock lk(st->mu);
  st->call = &call;
  st->call_done = false;
  Fiber* f = st->fiber;
  st->loop->Post([f] { f->Resume(); });
  st->cv.wait(lk, [&] { return st->call_done; });
  lk.unlock();
  if (failure) std::rethrow_exception(failure);
}

// ---- Mutex ----

void Mutex::lock() {
  std::unique_lock lk(mu_);
  if (!locked_) {
    locked_ = true;
    return;
  }
  Waiter w;
  w.fiber = Current();
  waiters_.push_back(&w);
  if (w.fiber == nullptr) {
    cv_.wait(lk, [&] { return w.granted; });
    return;
  }
  lk.unlock();
  // unlock() hands the mutex over and resumes the fiber through its loop.
  w.fiber->Suspend();
}

bool Mutex::try_lock() {
  std::lock_guard lk(mu_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

void Mutex::unlock() {
  std::unique_lock lk(mu_);
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  Waiter* w = waiters_.front();
  waiters_.pop_front();
  w->granted = true;  // stays locked: handed over
  if (w->fiber == nullptr) {
    lk.unlock();
    cv_.notify_all();
    return;
  }
  Fiber* f = w->fiber;
  lk.unlock();
  f->loop().Post([f] { f->Resume(); });
}

// ---- Event ----

void Event::Set() {
  std::deque<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lk(mu_);
    if (set_) return;
    set_ = true;
    waiters.swap(waiters_);
  }
  cv_.notify_all();
  for (auto& w : waiters) {
    if (w->fiber == nullptr) continue;
    w->fiber->loop().Post([w] {
      if (w->done) return;
      w->done = true;
      w->fiber->Resume();
    });
  }
}

bool Event::IsSet() {
  std::lock_guard lk(mu_);
  return set_;
}

bool Event::WaitUntil(Deadline deadline) {
  std::unique_lock lk(mu_);
  if (set_) return true;
  Fiber* f = Current();
  if (f == nullptr) {
    if (deadline == kNoDeadline) {
      cv_.wait(lk, [&] { return set_; });
      return true;
    }
    return cv_.wait_until(lk, deadline, [&] { return set_; });
  }
  auto w = std::make_shared<Waiter>();
  w->fiber = f;
  waiters_.push_back(w);
  lk.unlock();
  if (deadline != kNoDeadline) {
    f->loop().At(deadline, [w] {
      if (w->done) return;
      w->done = true;
      w->fiber->Resume();
    });
  }
  f->Suspend();
  lk.lock();
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (*it == w) {
      waiters_.erase(it);
      break;
    }
  }
  return set_;
}

unsigned UsableCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orvella::fiber
