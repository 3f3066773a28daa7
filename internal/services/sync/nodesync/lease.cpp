#include "internal/services/sync/nodesync/lease.h"

#include <memory>

#include "internal/repository/nodesync/pull_leases.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"

namespace orvella::nodesync {
namespace {
constexpr auto kPullLeaseTTL = std::chrono::seconds(120);
constexpr auto kPullLeaseRenew = std::chrono::seconds(30);
}  // namespace

LeaseKeeper::LeaseKeeper(std::chrono::milliseconds period, std::function<void()> renew)
    : thread_([this, period, renew = std::move(renew)] {
        std::unique_lock<std::mutex> lock(mu_);
        while (!cv_.wait_for(lock, period, [this] { return stop_; })) {
          lock.unlock();
          try {
            renew();
          } catch (const std::exception& e) {
            log::Warn("lease renewal failed", {{"error", std::string(e.what())}});
          }
          lock.lock();
        }
      }) {}

LeaseKeeper::~LeaseKeeper() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

PullLease::PullLease(repository::Store& store, const std::string& kind, const std::string& what)
    : store_(store), kind_(kind), holder_(crypto::RandomHex(16)) {
  if (!repository::TryAcquirePullLease(store_, kind_, holder_, kPullLeaseTTL)) {
    throw SyncError(what + " pull already running");
  }
  keeper_ = std::make_unique<LeaseKeeper>(kPullLeaseRenew, [this] {
    repository::RenewPullLease(store_, kind_, holder_, kPullLeaseTTL);
  });
}

PullLease::~PullLease() {
  keeper_.reset();
  try {
    repository::ReleasePullLease(store_, kind_, holder_);
  } catch (const std::exception& e) {
    // The lease lapses on its own.
    log::Warn("pull lease release failed", {{"kind", kind_}, {"error", std::string(e.what())}});
  }
}

}  // namespace orvella::nodesync
