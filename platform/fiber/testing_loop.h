// A small event loop over poll(2) for tests of code that runs in fibers (the engine has its own
// loop over Asio). Run() works until nothing is left to do: no task, no timer, no wait.
#pragma once

#include <poll.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/fiber/fiber.h"

namespace orvella::fiber::testing {

class PollLoop : public Loop {
 public:
  explicit PollLoop(int index = 0, int count = 1) : index_(index), count_(count) {}

  void Post(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(fn));
  }
  std::unique_ptr<FdWatch> Watch(int fd) override { return std::make_unique<Watcher>(*this, fd); }
  void At(Deadline when, std::function<void()> fn) override {
    timers_.emplace(when, std::move(fn));
  }
  int Index() const override { return index_; }
  int Count() const override { return count_; }

  // Starts `fn` in a fiber and runs the loop until everything has finished. An exception that
  // left a fiber started here or with Go is thrown again here, after the loop has ended.
  void RunFiber(std::function<void()> fn) {
    SetCurrentLoop(this);
    Go(std::move(fn));
    Run();
    SetCurrentLoop(nullptr);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  // Starts another fiber (on the loop's thread); the loop runs until every such fiber ended,
  // also by an exception (the first one is kept for RunFiber).
  void Go(std::function<void()> fn) {
    ++live_;
    Spawn(*this, [this, fn = std::move(fn)] {
      try {
        fn();
      } catch (...) {
        if (!failure_) failure_ = std::current_exception();
      }
      --live_;
    });
  }

  // Runs until every fiber started with Go has ended.
  void Run() {
    while (true) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lk(mu_);
        tasks.swap(tasks_);
      }
      for (auto& t : tasks) t();
      if (!tasks.empty()) continue;
      const auto now = Clock::now();
      if (!timers_.empty() && timers_.begin()->first <= now) {
        auto fn = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        fn();
        continue;
      }
      // Expired waits.
      bool fired = false;
      for (auto it = waits_.begin(); it != waits_.end();) {
        if (it->deadline <= now) {
          auto done = std::move(it->done);
          it = waits_.erase(it);
          done(false);
          fired = true;
          break;
        }
        ++it;
      }
      if (fired) continue;
      if (live_ == 0) return;
      std::vector<pollfd> fds;
      for (const auto& w : waits_) {
        fds.push_back(pollfd{w.fd, static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
      }
      int timeout = 5;  // other threads' posts are looked for this often
      ::poll(fds.data(), fds.size(), timeout);
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        for (auto it = waits_.begin(); it != waits_.end(); ++it) {
          if (it->fd == fds[i].fd && it->write == ((fds[i].events & POLLOUT) != 0)) {
            auto done = std::move(it->done);
            waits_.erase(it);
            Post([done] { done(true); });
            break;
          }
        }
      }
    }
  }

  int live_fibers() const { return live_; }

 private:
  struct PendingWait {
    int fd;
    bool write;
    Deadline deadline;
    std::function<void(bool)> done;
  };
  // Holds nothing of the loop but its address, used only by Wait: it may outlive the loop.
  class Watcher : public FdWatch {
   public:
    Watcher(PollLoop& loop, int fd) : loop_(loop), fd_(fd) {}
    void Wait(bool write, Deadline deadline, std::function<void(bool)> done) override {
      loop_.waits_.push_back(PendingWait{fd_, write, deadline, std::move(done)});
    }

   private:
    PollLoop& loop_;
    int fd_;
  };

  int index_;
  int count_;
  int live_ = 0;
  std::exception_ptr failure_;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::multimap<Deadline, std::function<void()>> timers_;
  std::deque<PendingWait> waits_;
};

}  // namespace orvella::fiber::testing
