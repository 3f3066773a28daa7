// The AI scoring worker: a background task that takes one due scoring job a tick and runs it to
// its end: the submission's main camera video downloaded, cut into cropped still frames and
// packed into a ZIP archive, submitted with the experiment's scoring code, the service's task
// polled until it is finished, and the parsed result stored. The whole job runs under its time
// budget (ai_grading.process_timeout_sec from the claim: ffmpeg is killed, requests cut); a
// failed attempt is retried after 60, 120, 240, 480 and then 960 seconds until its attempts are
// used up. A job left in flight by a stopped server counts one failed attempt at a later claim,
// once its budget and a grace have passed. Started by the composition root when AI scoring is
// enabled with a base URL, and stopped in Shutdown (a job under way is cut and left to that
// recovery).
//
// ConfigAdapter is what the terminal's submission finish queues jobs through.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/repository/aigrading/ai_grading.h"
#include "internal/repository/core/store.h"
#include "internal/runtime/config/config.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/services/grading/queues/grading.h"
#include "pkg/aigrading/aigrading.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::aigradingworker {

inline constexpr std::chrono::seconds kDefaultInterval{15};
// How long past its budget a job in flight is left to its own worker before it is recovered.
inline constexpr std::chrono::seconds kInFlightGrace{60};

struct Worker {
  repository::Store& store;
  const s3::Client& minio;
  config::AIGradingConfig cfg;
  const aigrading::StopSignal* stop = nullptr;  // none: never cut short

  // Claims at most one due job and processes it; returns the IDs of the jobs processed. Never
  // throws.
  std::vector<int64_t> Tick() const;
  // One job from its claim on; its failures are recorded on the job.
  void Process(const repository::AIGradingJob& job) const;
};

// The running worker on a thread of its own: a tick one interval after the start, then one
// interval after the end of each tick, so runs never overlap. Stop (also the destructor) cuts a
// job under way and waits for the thread.
class Task {
 public:
  Task(const Worker& worker, std::chrono::milliseconds interval);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void Stop();

 private:
  aigrading::StopSignal stop_signal_;
  const Worker worker_;
  jobticker::ThreadTicker ticker_;
};

// Starts the worker (an interval of 0 or less is 15 s); null without starting anything when AI
// scoring is off or has no base URL.
std::unique_ptr<Task> Start(const Worker& worker, std::chrono::milliseconds interval);

// The queue as the submission finish sees it: on when enabled with a base URL.
class ConfigAdapter : public grading::AIGradingQueue {
 public:
  ConfigAdapter(repository::Store& store, config::AIGradingConfig cfg)
      : store_(store), cfg_(std::move(cfg)) {}
  bool Enabled() override { return cfg_.enabled && !cfg_.base_url.empty(); }
  std::string BaseURL() override { return cfg_.base_url; }
  int MaxRetries() override {
    return cfg_.max_retries > 0 ? static_cast<int>(cfg_.max_retries)
                                : repository::kDefaultAIMaxRetries;
  }
  void EnqueueAIGradingJob(int64_t submission_id, const std::string& base_url,
                           int max_retries) override {
    repository::EnqueueAIGradingJob(store_, submission_id, base_url, max_retries);
  }

 private:
  repository::Store& store_;
  const config::AIGradingConfig cfg_;
};

}  // namespace orvella::aigradingworker
