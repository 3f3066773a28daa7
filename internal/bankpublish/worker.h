// Scheduled publishing of question banks: a background task that enables, once a minute, the
// draft banks whose publish time has passed (at most 50 a run, oldest publish time first; the
// rest wait for the next run). Started by the composition root in both modes and stopped in
// Shutdown before the store closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/repository/core/store.h"

namespace orvella::bankpublish {

inline constexpr std::chrono::seconds kDefaultInterval{60};

struct Worker {
  repository::Store* store = nullptr;
  // Whether runs write their log entries ("question bank publish tick failed" at warning level
  // with "error", "question banks auto-published" at info level with "count").
  bool log = true;

  // One run: publishes the due drafts. Never throws; a failure is logged and the next run tries
  // again. Returns how many banks were enabled (0 on failure).
  int Tick() const;
};

// The running worker; destroying it stops it (a run under way is finished first).
class Task {
 public:
  Task(Worker worker, std::chrono::steady_clock::duration interval);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void Stop();

 private:
  void Loop();

  const Worker worker_;
  const std::chrono::steady_clock::duration interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Starts the worker, its first run one interval after start (an interval of 0 or less is 60 s);
// null without starting anything when the store is missing.
std::unique_ptr<Task> Start(const Worker& worker, std::chrono::steady_clock::duration interval);

}  // namespace orvella::bankpublish
