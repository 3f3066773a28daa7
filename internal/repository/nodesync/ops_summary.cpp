#include "internal/repository/nodesync/ops_summary.h"

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/learning/learning_rollup.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// One count; 0 when it cannot be read.
int64_t Count(Store& store, const char* sql) {
  try {
    return pg::Int(store.pool.QueryRow(sql)[0]);
  } catch (const std::exception& e) {
    SkipStep("read ops count", e);
    return 0;
  }
}

void LearningFromLocal(const LocalLearningMetrics& m, syncproto::NodeOpsSummaryPayload& p) {
  p.learning_student_count = m.student_count;
  p.learning_class_count = m.class_count;
  p.learning_evidence_7d = m.evidence_7d;
  p.learning_mastery_rate = m.mastery_rate;
  p.learning_coverage_rate = m.coverage_rate;
}

// Sums of the active children's last learning figures, the rates weighted by student counts.
void LearningFromChildren(Store& store, syncproto::NodeOpsSummaryPayload& p) {
  double mastery = 0, coverage = 0;
  int64_t weight = 0;
  for (const UpperLearningChildSummary& c : GetLocalLearningRollup(store)) {
    p.learning_student_count += c.student_count;
    p.learning_class_count += c.class_count;
    p.learning_evidence_7d += c.evidence_7d;
    if (c.student_count > 0) {
      mastery += c.mastery_rate * static_cast<double>(c.student_count);
      coverage += c.coverage_rate * static_cast<double>(c.student_count);
      weight += c.student_count;
    }
  }
  if (weight > 0) {
    p.learning_mastery_rate = mastery / static_cast<double>(weight);
    p.learning_coverage_rate = coverage / static_cast<double>(weight);
  }
}

}  // namespace

std::vector<syncproto::JurisdictionTreeNode> ListJurisdictionSubtree(Store& store) {
  pg::Result rows = store.pool.Query(
      "SELECT r.school_code, r.name, COALESCE(NULLIF(r.node_kind, ''), 'school'),"
      " COALESCE(r.node_level, ''), COALESCE(s.child_upper_count, 0),"
      " COALESCE(s.child_school_count, 0), COALESCE(s.synced_session_count, 0),"
      " COALESCE(s.exam_task_count, 0), COALESCE(s.submission_count, 0),"
      " COALESCE(s.lab_terminals_active, 0), COALESCE(s.lab_terminals_total, 0),"
      " s.payload_json::text FROM registered_schools r"
      " LEFT JOIN synced_node_summaries s ON s.child_id = r.id WHERE r.status = 'active'"
      " ORDER BY CASE WHEN COALESCE(NULLIF(r.node_kind, ''), 'school') = 'upper' THEN 0"
      " ELSE 1 END, r.name, r.id");
  std::vector<syncproto::JurisdictionTreeNode> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    syncproto::JurisdictionTreeNode n{.code = r[0].as<std::string>(),
                                      .name = r[1].as<std::string>(),
                                      .kind = r[2].as<std::string>(),
                                      .level = r[3].as<std::string>(),
                                      .child_upper_count = r[4].as<int64_t>(),
                                      .child_school_count = r[5].as<int64_t>(),
                                      .synced_session_count = r[6].as<int64_t>(),
                                      .exam_task_count = r[7].as<int64_t>(),
                                      .submission_count = r[8].as<int64_t>(),
                                      .lab_terminals_active = r[9].as<int64_t>(),
                                      .lab_terminals_total = r[10].as<int64_t>()};
    if (n.kind == "upper" && !r[11].is_null()) {
      const nlohmann::json doc = nlohmann::json::parse(r[11].as<std::string>(), nullptr, false);
      try {
        if (!doc.is_discarded()) {
          const syncproto::NodeOpsSummaryPayload s = syncproto::NodeOpsSummaryPayloadFromJSON(doc);
          // The child's subtree sits one level below this node.
          if (doc.contains("subtree"))
            n.children = syncproto::JurisdictionTreeFromJSON(doc["subtree"], 2);
          if (n.name.empty()) n.name = s.node_name;
          if (n.level.empty()) n.level = s.node_level;
        }
      } catch (const syncproto::Invalid&) {
        // A summary that cannot be read nests nothing.
      }
    }
    out.push_back(std::move(n));
  }
  return out;
}

syncproto::NodeOpsSummaryPayload BuildLocalOpsSummary(Store& store, const std::string& mode,
                                                      const std::string& node_code,
                                                      const std::string& node_name,
                                                      const std::string& node_level) {
  syncproto::NodeOpsSummaryPayload p;
  p.node_code = node_code;
  p.node_kind = mode == "upper" ? "upper" : "school";
  p.node_level = node_level;
  p.node_name = node_name;
  p.generated_at = std::chrono::system_clock::now();
  p.tree_schema_version = 1;
  if (mode == "upper") {
    p.child_upper_count = Count(
        store,
        "SELECT count(*) FROM registered_schools WHERE status = 'active' AND node_kind = 'upper'");
    p.child_school_count = Count(store,
                                 "SELECT count(*) FROM registered_schools WHERE status = 'active'"
                                 " AND COALESCE(node_kind, '') IN ('school', '')");
    p.synced_session_count = Count(store, "SELECT count(*) FROM synced_sessions");
    p.exam_task_count = Count(store, "SELECT count(*) FROM synced_exam_analytics");
    p.lab_terminals_active = Count(store,
                                   "SELECT COALESCE(sum(stats_lab_terminals_active), 0)"
                                   " FROM registered_schools WHERE status = 'active'");
    p.lab_terminals_total = Count(store,
                                  "SELECT COALESCE(sum(stats_lab_terminals_total), 0)"
                                  " FROM registered_schools WHERE status = 'active'");
    p.submission_count =
        Count(store, "SELECT COALESCE(sum(submission_count), 0) FROM synced_node_summaries");
    p.subtree = ListJurisdictionSubtree(store);
    const LocalLearningMetrics local = CollectLocalLearningMetrics(store);
    if (local.student_count > 0 || local.class_count > 0) {
      LearningFromLocal(local, p);
    } else {
      LearningFromChildren(store, p);
    }
    return p;
  }
  p.synced_session_count = Count(store, "SELECT count(*) FROM sessions WHERE status = 'finished'");
  // An exam task has been held once it started: "active" and "finished".
  p.exam_task_count =
      Count(store, "SELECT count(*) FROM exam_tasks WHERE status IN ('active', 'finished')");
  p.submission_count =
      Count(store, "SELECT count(*) FROM submissions WHERE status IN ('submitted', 'reviewed')");
  p.lab_terminals_active = Count(store,
                                 "SELECT count(*) FROM client_devices WHERE status = 'active'"
                                 " AND last_seen_at > now() - interval '15 minutes'");
  p.lab_terminals_total =
      Count(store, "SELECT count(*) FROM client_devices WHERE status = 'active'");
  LearningFromLocal(CollectLocalLearningMetrics(store), p);
  return p;
}

}  // namespace orvella::repository
