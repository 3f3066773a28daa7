// Keeping a lease while work runs: a thread of its own renews it every period until the keeper
// goes; and the pull leases that keep a node to one pull of each kind at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "internal/repository/core/store.h"

namespace orvella::nodesync {

class LeaseKeeper {
 public:
  // Calls `renew` every `period` (its failures are dropped) until destroyed.
  LeaseKeeper(std::chrono::milliseconds period, std::function<void()> renew);
  ~LeaseKeeper();
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Holds the pull lease of `kind` ("templates", "exam_tasks", "gov_publications") for its
// lifetime, renewed while held and given back at the end. Throws SyncError "<what> pull already
// running" when another pull of the kind holds it.
class PullLease {
 public:
  PullLease(repository::Store& store, const std::string& kind, const std::string& what);
  ~PullLease();
  PullLease(const PullLease&) = delete;
  PullLease& operator=(const PullLease&) = delete;

 private:
  repository::Store& store_;
  std::string kind_;
  std::string holder_;
  std::unique_ptr<LeaseKeeper> keeper_;
};

}  // namespace orvella::nodesync
