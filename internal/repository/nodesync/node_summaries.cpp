#include "internal/repository/nodesync/node_summaries.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<SyncedNodeSummary> ListSyncedNodeSummaries(Store& store) {
  pg::Result rows = store.pool.Query(
      "SELECT s.child_id, r.school_code, r.name, s.node_kind, s.node_level, s.node_name,"
      " s.child_upper_count, s.child_school_count, s.synced_session_count, s.exam_task_count,"
      " s.submission_count, s.lab_terminals_active, s.lab_terminals_total,"
      " COALESCE(s.payload_json::text, ''), " +
      pg::Micros("s.generated_at") + ", " + pg::Micros("s.synced_at") +
      " FROM synced_node_summaries s JOIN registered_schools r ON r.id = s.child_id"
      " ORDER BY r.name, r.id");
  std::vector<SyncedNodeSummary> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    out.push_back(SyncedNodeSummary{.child_id = r[0].as<int64_t>(),
                                    .child_code = r[1].as<std::string>(),
                                    .child_name = r[2].as<std::string>(),
                                    .node_kind = r[3].as<std::string>(),
                                    .node_level = r[4].as<std::string>(),
                                    .node_name = r[5].as<std::string>(),
                                    .child_upper_count = r[6].as<int64_t>(),
                                    .child_school_count = r[7].as<int64_t>(),
                                    .synced_session_count = r[8].as<int64_t>(),
                                    .exam_task_count = r[9].as<int64_t>(),
                                    .submission_count = r[10].as<int64_t>(),
                                    .lab_terminals_active = r[11].as<int64_t>(),
                                    .lab_terminals_total = r[12].as<int64_t>(),
                                    .payload_json = r[13].as<std::string>(),
                                    .generated_at = pg::OptTime(r[14]),
                                    .synced_at = pg::Time(r[15])});
  }
  return out;
}

web::ojson ToJSON(const SyncedNodeSummary& s) {
  web::ojson j = {{"child_id", s.child_id},
                  {"child_code", s.child_code},
                  {"child_name", s.child_name},
                  {"node_kind", s.node_kind},
                  {"node_level", s.node_level},
                  {"node_name", s.node_name},
                  {"child_upper_count", s.child_upper_count},
                  {"child_school_count", s.child_school_count},
                  {"synced_session_count", s.synced_session_count},
                  {"exam_task_count", s.exam_task_count},
                  {"submission_count", s.submission_count},
                  {"lab_terminals_active", s.lab_terminals_active},
                  {"lab_terminals_total", s.lab_terminals_total}};
  if (!s.payload_json.empty()) {
    web::ojson doc = web::ojson::parse(s.payload_json, nullptr, false);
    if (!doc.is_discarded()) j["payload_json"] = std::move(doc);
  }
  if (s.generated_at) j["generated_at"] = text::FormatRFC3339Nano(*s.generated_at);
  j["synced_at"] = text::FormatRFC3339Nano(s.synced_at);
  return j;
}

}  // namespace orvella::repository
