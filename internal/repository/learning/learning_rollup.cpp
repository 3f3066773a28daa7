/*
 * Gathers the learning figures a node can show: one row for each active child, or failing that a
 * single row about itself. Child figures come from the stored summary payloads, and a payload that
 * cannot be read costs only that child its figures. The node's own counts are collected just when
 * no child row came out, be it that none is active or that the query failed. Errors are logged and
 * turned into zeros or absent rows, so callers tell the cases apart by the note on a row.
 */
#include "internal/repository/learning/learning_rollup.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "pkg/syncproto/syncproto.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

constexpr const char* kNoteDefault = "来自辖节点上报学情；可到该节点查看明细";
constexpr const char* kNoteNoSummary = "暂无汇总上报";
constexpr const char* kNoteSchoolWithoutFields =
    "辖校尚未上报学情字段，请确认子节点已升级并推送 ops summary";
constexpr const char* kNoteReported = "辖节点上报学情汇总";
constexpr const char* kNoteLocal = "本节点本地学情汇总";

// One figure of the node's own, 0 when its statement fails.
template <class T>
T CountOrZero(Store& store, const char* what, const char* sql) {
  try {
    pg::Result rows = store.pool.Query(sql);
    // The value is read as T, which is why the rate statements cast to float8 while the plain
    // counts stay integers.
    if (rows.empty() || rows[0][0].is_null()) return T{};
    return rows[0][0].as<T>();
  } catch (const std::exception& e) {
    log::Warn("learning metric failed", {{"metric", what}, {"error", pg::ErrorMessage(e)}});
    return T{};
  }
}

}  // namespace

LocalLearningMetrics CollectLocalLearningMetrics(Store& store) {
  // The figures come from separate statements, not one snapshot, so a failure zeroes just its own
  // figure and rows written meanwhile may show in a later figure only.
  LocalLearningMetrics m;
  m.student_count =
      CountOrZero<int64_t>(store, "students", "SELECT count(*) FROM org_students WHERE is_active");
  m.class_count = CountOrZero<int64_t>(store, "classes", "SELECT count(*) FROM org_classes");
  m.evidence_7d = CountOrZero<int64_t>(store, "evidence_7d",
                                       "SELECT count(*) FROM learning_evidence_events"
                                       " WHERE occurred_at >= now() - interval '7 days'");
  // The cast keeps the division out of integer arithmetic: 3 mastered of 12 rows gives 0.25, where
  // integers would give 0. The count(*) = 0 branch avoids a division by zero.
  m.mastery_rate = CountOrZero<double>(
      store, "mastery_rate",
      "SELECT CASE WHEN count(*) = 0 THEN 0::float8"
      " ELSE (count(*) FILTER (WHERE status = 'mastered'))::float8 / count(*) END"
      " FROM student_learning_states");
  m.coverage_rate = CountOrZero<double>(
      store, "coverage_rate",
      "SELECT CASE WHEN count(*) = 0 THEN 0::float8"
      " ELSE (count(*) FILTER (WHERE status <> 'not_started'))::float8 / count(*) END"
      " FROM student_learning_states");
  return m;
}

void ReadChildLearningSummary(const std::string& payload_json, const std::string& node_kind,
                              UpperLearningChildSummary& row) {
  // A summary that does not read as one holds no learning figures.
  syncproto::NodeOpsSummaryPayload s;
  // With exceptions switched off, broken text comes back as a discarded value; the next check
  // turns that into the same Invalid the decoder throws, so one handler covers both.
  const nlohmann::json j = nlohmann::json::parse(payload_json, nullptr, false);
  try {
    if (j.is_discarded() || !j.is_object()) throw syncproto::Invalid("not a summary");
    s = syncproto::NodeOpsSummaryPayloadFromJSON(j);
  } catch (const syncproto::Invalid&) {
    s = {};
  }
  // The rates are not consulted: one positive count is enough to copy all the figures, and without
  // one the row keeps its zeros and, unless the child is a school, the caller's note.
  if (s.learning_student_count <= 0 && s.learning_class_count <= 0 && s.learning_evidence_7d <= 0) {
    if (node_kind == "school") row.note = kNoteSchoolWithoutFields;
    return;
  }
  row.student_count = s.learning_student_count;
  row.class_count = s.learning_class_count;
  row.mastery_rate = s.learning_mastery_rate;
  row.coverage_rate = s.learning_coverage_rate;
  row.evidence_7d = s.learning_evidence_7d;
  row.note = kNoteReported;
}

std::vector<UpperLearningChildSummary> GetLocalLearningRollup(Store& store) {
  std::vector<UpperLearningChildSummary> out;
  // The try covers the loop too: a failure halfway keeps the rows already added, and these are
  // then returned as the rollup.
  try {
    // The LEFT JOIN keeps a child without a summary, with a null payload; r.id settles the order
    // of equal names.
    pg::Result rows = store.pool.Query(
        "SELECT r.school_code, r.name, COALESCE(NULLIF(r.node_kind, ''), 'school'),"
        " s.payload_json::text"
        " FROM registered_schools r LEFT JOIN synced_node_summaries s ON s.child_id = r.id"
        " WHERE r.status = 'active' ORDER BY r.name, r.id");
    for (const auto& r : rows) {
      UpperLearningChildSummary row{.child_code = r[0].as<std::string>(),
                                    .child_name = r[1].as<std::string>(),
                                    .note = kNoteDefault};
      if (r[3].is_null()) {
        row.note = kNoteNoSummary;
      } else {
        ReadChildLearningSummary(r[3].as<std::string>(), r[2].as<std::string>(), row);
      }
      out.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    log::Warn("learning rollup of children failed", {{"error", pg::ErrorMessage(e)}});
  }
  if (!out.empty()) return out;

  const LocalLearningMetrics m = CollectLocalLearningMetrics(store);
  // Evidence alone does not earn the node a row.
  if (m.student_count <= 0 && m.class_count <= 0) return out;
  out.push_back(UpperLearningChildSummary{.child_code = "local",
                                          .child_name = "本节点",
                                          .student_count = m.student_count,
                                          .class_count = m.class_count,
                                          .mastery_rate = m.mastery_rate,
                                          .coverage_rate = m.coverage_rate,
                                          .evidence_7d = m.evidence_7d,
                                          .note = kNoteLocal});
  return out;
}

}  // namespace orvella::repository
