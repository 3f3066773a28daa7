#include "internal/repository/upper/downlink_audit.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

std::string IDArrayLiteral(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

void MarkDownlinkDelivered(Store& store, const std::string& kind,
                           const std::vector<int64_t>& publication_ids, int64_t child_id) {
  if (publication_ids.empty()) return;
  store.pool.Exec(
      "UPDATE sync_downlink_audit SET status = 'delivered', last_error = '', updated_at = now()"
      " WHERE kind = $1 AND COALESCE(child_id, 0) = $3 AND publication_id = ANY($2::bigint[])",
      kind, IDArrayLiteral(publication_ids), child_id);
}

}  // namespace orvella::repository
