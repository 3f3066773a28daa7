/*
 * Each function is one SQL statement on sync_pull_leases, judged by the rows it touches, so the
 * database's clock and row locks decide who holds a kind.
 */
#include "internal/repository/nodesync/pull_leases.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

bool TryAcquirePullLease(Store& store, const std::string& kind, const std::string& holder,
                         std::chrono::seconds ttl) {
  // A live lease makes the conflict's update match nothing and return no row. That includes the
  // caller's own live lease, which is extended through RenewPullLease.
  return !store.pool
              .Query(
                  "INSERT INTO sync_pull_leases (kind, holder, expires_at)"
                  " VALUES ($1, $2, now() + make_interval(secs => $3))"
                  " ON CONFLICT (kind) DO UPDATE SET holder = EXCLUDED.holder,"
                  " expires_at = EXCLUDED.expires_at"
                  " WHERE sync_pull_leases.expires_at <= now() RETURNING kind",
                  kind, holder, static_cast<double>(ttl.count()))
              .empty();
}

bool RenewPullLease(Store& store, const std::string& kind, const std::string& holder,
                    std::chrono::seconds ttl) {
  // Expiry is not checked here, so a lapsed lease that nobody took over is revived.
  return store.pool.Exec(
             "UPDATE sync_pull_leases SET expires_at = now() + make_interval(secs => $3)"
             " WHERE kind = $1 AND holder = $2",
             kind, holder, static_cast<double>(ttl.count())) > 0;
}

void ReleasePullLease(Store& store, const std::string& kind, const std::string& holder) {
  store.pool.Exec("DELETE FROM sync_pull_leases WHERE kind = $1 AND holder = $2", kind, holder);
}

}  // namespace orvella::repository
