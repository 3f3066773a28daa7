// The downlink audit (sync_downlink_audit): one row per hand-over down the chain, identified by
// kind ("template", "exam_task", "notice"), publication and child (0 for none).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/upper/registered_schools.h"
#include "platform/web/web.h"

namespace orvella::repository {

inline constexpr char kDownlinkTemplate[] = "template";
inline constexpr char kDownlinkExamTask[] = "exam_task";
inline constexpr char kDownlinkNotice[] = "notice";

inline constexpr char kAuditPending[] = "pending";
inline constexpr char kAuditDelivered[] = "delivered";
inline constexpr char kAuditFailed[] = "failed";
inline constexpr char kAuditCascaded[] = "cascaded";

struct DownlinkAudit {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string kind;
  int64_t publication_id = 0;
  std::optional<int64_t> child_id;
  std::string child_code;
  std::string child_name;
  std::string status;
  int attempt_count = 0;
  std::string last_error;
  std::string detail_json;  // raw JSON; "" when the row holds none
  TimePoint created_at;
  TimePoint updated_at;
  int64_t pending_age_sec = 0;  // whole seconds since creation, pending rows of the listings
};

// {"id", "kind", "publication_id", "child_id" (left out when null), "child_code", "child_name",
// "status", "attempt_count", "last_error", "detail_json" (the JSON itself, left out when empty),
// "created_at", "updated_at", "pending_age_sec" (left out when 0)}.
web::ojson ToJSON(const DownlinkAudit& a);

// Updates every row of the identity (kind, publication, child or 0): code, name, status, last
// error and detail, one more attempt, the change time; inserts one with attempt 1 when there was
// none. A detail that cannot be written is stored as {}, none as JSON null.
void UpsertDownlinkAudit(Store& store, const std::string& kind, int64_t publication_id,
                         const RegisteredSchool* child, const std::string& status,
                         const std::string& last_error,
                         const std::optional<nlohmann::json>& detail);

// Rows of the kind and status (empty: any), last changed first, at most `limit` (0 or less:
// 200).
std::vector<DownlinkAudit> ListDownlinkAudit(Store& store, const std::string& kind,
                                             const std::string& status, int limit);
// The number of rows per status, "pending", "delivered", "failed" and "cascaded" always present.
std::map<std::string, int64_t> DownlinkAuditSummary(Store& store);
// Pending rows created more than `age_sec` seconds ago (0 or less: 3600), oldest first, at most
// 200.
std::vector<DownlinkAudit> ListStuckPublications(Store& store, int64_t age_sec);

// The rows of that kind, child and publications become "delivered" with an empty last error; an
// empty list does nothing.
void MarkDownlinkDelivered(Store& store, const std::string& kind,
                           const std::vector<int64_t>& publication_ids, int64_t child_id);

// Text form of an id list for a bigint[] parameter ("{1,2,3}").
std::string IDArrayLiteral(const std::vector<int64_t>& ids);

}  // namespace orvella::repository
