/*
 * Stores the latest report of each kind that children push and lists them with the child's code
 * and name joined in from registered_schools. Analytics and executions are keyed by child and the
 * child's own exam task id, node summaries by child alone, and each write is a single insert that
 * turns into an update when the key exists. Executions are the only kind that compares report
 * times; for the other two the push that arrives last wins. The lists of analytics and executions
 * can be narrowed to admitted children through AdmittedSQL. Scans go by column position, so each
 * SELECT and its scan must change together.
 */
#include "internal/repository/upper/synced_reports.h"

#include "internal/repository/upper/upper_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Used when the caller of the semester trend asks for fewer than 1 row.
constexpr int kDefaultTrendLimit = 12;
// A fixed cap, applied after the filters and the ordering, so the rows cut off are the oldest
// snapshots and the undated ones.
constexpr int kExecutionListLimit = 500;

// The aliases are fixed: a query using these columns must call the analytics table a and the
// registry rs. The order is the index order in ScanAnalytics.
const std::string kAnalyticsColumns =
    "a.id, a.school_id, rs.school_code, rs.name, a.external_exam_task_id, a.upper_exam_task_id,"
    " a.task_name, a.semester_name, a.report_json::text, " +
    pg::Micros("a.synced_at");

// Shared by both analytics lists. upper_exam_task_id may be NULL in the table, hence the optional
// read.
std::vector<SyncedExamAnalyticsRow> ScanAnalytics(const pg::Result& rows) {
  std::vector<SyncedExamAnalyticsRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SyncedExamAnalyticsRow a;
    a.id = r[0].as<int64_t>();
    a.school_id = r[1].as<int64_t>();
    a.school_code = r[2].as<std::string>();
    a.school_name = r[3].as<std::string>();
    a.external_exam_task_id = r[4].as<int64_t>();
    a.upper_exam_task_id = pg::OptInt(r[5]);
    a.task_name = r[6].as<std::string>();
    a.semester_name = r[7].as<std::string>();
    a.report_json = pg::Text(r[8]);
    a.synced_at = pg::Time(r[9]);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

// An empty string is not valid JSON and the ::json cast would reject it, so it is bound as NULL.
// No report time is compared here: a report that arrives late still replaces the stored one, and
// synced_at records the arrival, not when the child made the report.
void UpsertSyncedExamAnalytics(Store& store, int64_t school_id, int64_t external_exam_task_id,
                               std::optional<int64_t> upper_exam_task_id,
                               const std::string& task_name, const std::string& semester_name,
                               const std::string& report_json) {
  store.pool.Exec(
      "INSERT INTO synced_exam_analytics (school_id, external_exam_task_id, upper_exam_task_id,"
      " task_name, semester_name, report_json) VALUES ($1, $2, $3, $4, $5, $6::json)"
      " ON CONFLICT (school_id, external_exam_task_id) DO UPDATE SET"
      " upper_exam_task_id = EXCLUDED.upper_exam_task_id, task_name = EXCLUDED.task_name,"
      " semester_name = EXCLUDED.semester_name, report_json = EXCLUDED.report_json,"
      " synced_at = now()",
      school_id, external_exam_task_id, upper_exam_task_id, task_name, semester_name,
      report_json.empty() ? std::nullopt : std::optional<std::string>(report_json));
}

std::vector<SyncedExamAnalyticsRow> ListSyncedExamAnalyticsByUpperTask(
    Store& store, int64_t upper_exam_task_id, const std::vector<int64_t>& admitted) {
  // The 2 passed to AdmittedSQL is the position of the id array, so it must match the argument
  // order below. The id breaks ties between reports synced at the same moment.
  return ScanAnalytics(store.pool.Query(
      "SELECT " + kAnalyticsColumns +
          " FROM synced_exam_analytics a JOIN registered_schools rs ON rs.id = a.school_id"
          " WHERE a.upper_exam_task_id = $1 AND " +
          AdmittedSQL("a.school_id", 2) + " ORDER BY a.synced_at DESC, a.id DESC",
      upper_exam_task_id, pg::IntArrayLiteral(admitted)));
}

// An id of 0 turns the task filter off, which also lets in reports that have no upper task; with
// any other id those drop out, since NULL equals nothing. A limit of 0 or -3 becomes 12, while 20
// stays 20.
std::vector<SyncedExamAnalyticsRow> ListSyncedExamAnalyticsSemesterTrend(
    Store& store, int64_t upper_exam_task_id, int limit, const std::vector<int64_t>& admitted) {
  return ScanAnalytics(store.pool.Query(
      "SELECT " + kAnalyticsColumns +
          " FROM synced_exam_analytics a JOIN registered_schools rs ON rs.id = a.school_id"
          " WHERE ($1 = 0 OR a.upper_exam_task_id = $1) AND " +
          AdmittedSQL("a.school_id", 2) + " ORDER BY a.synced_at DESC, a.id DESC LIMIT $3",
      upper_exam_task_id, pg::IntArrayLiteral(admitted), limit < 1 ? kDefaultTrendLimit : limit));
}

// The WHERE on the conflict branch keeps snapshots from going backwards. With 10:05 stored, a
// snapshot of 10:03 changes nothing, not even synced_at, while one of 10:05 or later replaces the
// row. When either time is missing the new one wins, so an undated push also clears the stored
// time and the next push is accepted whatever its time. The caller is not told whether the row
// changed.
void UpsertSyncedExamExecution(Store& store, int64_t school_id, const ExamExecutionInput& in) {
  // The alias e is what lets the WHERE tell the stored row from EXCLUDED, the incoming one. An
  // empty payload is bound as NULL and COALESCE stores it as the JSON value null, so the column
  // never gets an SQL NULL from here, unlike report_json in the analytics table.
  store.pool.Exec(
      "INSERT INTO synced_exam_executions AS e (school_id, external_exam_task_id,"
      " upper_exam_task_id, task_name, task_status, display_phase, milestone,"
      " total_candidates, total_slots, sessions_pending, sessions_running, sessions_finished,"
      " submitted_count, online_count, submit_rate, snapshot_at, payload_json)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, " +
          TimeFromMicros(16) +
          ", COALESCE($17::json, 'null'::json))"
          " ON CONFLICT (school_id, external_exam_task_id) DO UPDATE SET"
          " upper_exam_task_id = EXCLUDED.upper_exam_task_id, task_name = EXCLUDED.task_name,"
          " task_status = EXCLUDED.task_status, display_phase = EXCLUDED.display_phase,"
          " milestone = EXCLUDED.milestone, total_candidates = EXCLUDED.total_candidates,"
          " total_slots = EXCLUDED.total_slots, sessions_pending = EXCLUDED.sessions_pending,"
          " sessions_running = EXCLUDED.sessions_running,"
          " sessions_finished = EXCLUDED.sessions_finished,"
          " submitted_count = EXCLUDED.submitted_count, online_count = EXCLUDED.online_count,"
          " submit_rate = EXCLUDED.submit_rate, snapshot_at = EXCLUDED.snapshot_at,"
          " payload_json = EXCLUDED.payload_json, synced_at = now()"
          " WHERE e.snapshot_at IS NULL OR EXCLUDED.snapshot_at IS NULL"
          " OR EXCLUDED.snapshot_at >= e.snapshot_at",
      school_id, in.external_exam_task_id, in.upper_exam_task_id, in.task_name, in.task_status,
      in.display_phase, in.milestone, in.total_candidates, in.total_slots, in.sessions_pending,
      in.sessions_running, in.sessions_finished, in.submitted_count, in.online_count,
      in.submit_rate, MicrosOf(in.reported_at),
      in.payload_json.empty() ? std::nullopt : std::optional<std::string>(in.payload_json));
}

// Both filters apply together: a child asked for by id but missing from a non-empty admitted list
// yields no rows. Any id of 0 or below means every child.
std::vector<SyncedExamExecution> ListSyncedExamExecutions(Store& store, int64_t school_id,
                                                          const std::vector<int64_t>& admitted) {
  // NULLS LAST is needed because PostgreSQL puts NULLs first in a descending order, which would
  // let undated snapshots fill the limit. The stored payload is not selected.
  pg::Result rows = store.pool.Query(
      "SELECT e.id, e.school_id, rs.school_code, rs.name, e.external_exam_task_id,"
      " e.upper_exam_task_id, e.task_name, e.task_status, e.display_phase, e.milestone,"
      " e.total_candidates, e.total_slots, e.sessions_pending, e.sessions_running,"
      " e.sessions_finished, e.submitted_count, e.online_count, e.submit_rate, " +
          pg::Micros("e.snapshot_at") + ", " + pg::Micros("e.synced_at") +
          " FROM synced_exam_executions e JOIN registered_schools rs ON rs.id = e.school_id"
          " WHERE ($1 <= 0 OR e.school_id = $1) AND " +
          AdmittedSQL("e.school_id", 2) +
          " ORDER BY e.snapshot_at DESC NULLS LAST, e.id DESC LIMIT $3",
      school_id, pg::IntArrayLiteral(admitted), kExecutionListLimit);
  std::vector<SyncedExamExecution> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SyncedExamExecution e;
    e.id = r[0].as<int64_t>();
    e.school_id = r[1].as<int64_t>();
    e.school_code = r[2].as<std::string>();
    e.school_name = r[3].as<std::string>();
    e.external_exam_task_id = r[4].as<int64_t>();
    e.upper_exam_task_id = pg::OptInt(r[5]);
    e.task_name = r[6].as<std::string>();
    e.task_status = r[7].as<std::string>();
    e.display_phase = r[8].as<std::string>();
    e.milestone = r[9].as<std::string>();
    e.total_candidates = r[10].as<int64_t>();
    e.total_slots = r[11].as<int64_t>();
    e.sessions_pending = r[12].as<int64_t>();
    e.sessions_running = r[13].as<int64_t>();
    e.sessions_finished = r[14].as<int64_t>();
    e.submitted_count = r[15].as<int64_t>();
    e.online_count = r[16].as<int64_t>();
    e.submit_rate = r[17].as<double>();
    e.snapshot_at = pg::OptTime(r[18]);
    e.synced_at = pg::Time(r[19]);
    out.push_back(std::move(e));
  }
  return out;
}

// The payload matters beyond display: ChildMayNameOrigin reads its "subtree" to decide which
// origins an "upper" child may name. Each push replaces that set, and an empty payload, stored as
// "{}", leaves the child able to name only itself. generated_at is stored but not compared, so a
// summary generated earlier still overwrites when it arrives later.
void UpsertSyncedNodeSummary(Store& store, int64_t child_id, const NodeSummaryInput& in) {
  store.pool.Exec(
      "INSERT INTO synced_node_summaries (child_id, node_kind, node_level, node_name,"
      " child_upper_count, child_school_count, synced_session_count, exam_task_count,"
      " submission_count, lab_terminals_active, lab_terminals_total, payload_json,"
      " generated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12::json, " +
          TimeFromMicros(13) +
          ") ON CONFLICT (child_id) DO UPDATE SET node_kind = EXCLUDED.node_kind,"
          " node_level = EXCLUDED.node_level, node_name = EXCLUDED.node_name,"
          " child_upper_count = EXCLUDED.child_upper_count,"
          " child_school_count = EXCLUDED.child_school_count,"
          " synced_session_count = EXCLUDED.synced_session_count,"
          " exam_task_count = EXCLUDED.exam_task_count,"
          " submission_count = EXCLUDED.submission_count,"
          " lab_terminals_active = EXCLUDED.lab_terminals_active,"
          " lab_terminals_total = EXCLUDED.lab_terminals_total,"
          " payload_json = EXCLUDED.payload_json, generated_at = EXCLUDED.generated_at,"
          " synced_at = now()",
      child_id, in.node_kind, in.node_level, in.node_name, in.child_upper_count,
      in.child_school_count, in.synced_session_count, in.exam_task_count, in.submission_count,
      in.lab_terminals_active, in.lab_terminals_total,
      in.payload_json.empty() ? std::string("{}") : in.payload_json, MicrosOf(in.generated_at));
}

// Children that have sent no summary are absent, while disabled ones that sent one are listed,
// since the join does not look at status. The id orders children that share a name.
std::vector<SyncedNodeSummary> ListSyncedNodeSummaries(Store& store) {
  pg::Result rows = store.pool.Query(
      "SELECT n.child_id, rs.school_code, rs.name, n.node_kind, n.node_level, n.node_name,"
      " n.child_upper_count, n.child_school_count, n.synced_session_count, n.exam_task_count,"
      " n.submission_count, n.lab_terminals_active, n.lab_terminals_total, n.payload_json::text, " +
      pg::Micros("n.generated_at") + ", " + pg::Micros("n.synced_at") +
      " FROM synced_node_summaries n JOIN registered_schools rs ON rs.id = n.child_id"
      " ORDER BY rs.name, n.child_id");
  std::vector<SyncedNodeSummary> out;
  out.reserve(rows.size());
  // child_name comes from this node's registry and node_name from the child's own report, so the
  // two can differ.
  for (const auto& r : rows) {
    SyncedNodeSummary n;
    n.child_id = r[0].as<int64_t>();
    n.child_code = r[1].as<std::string>();
    n.child_name = r[2].as<std::string>();
    n.node_kind = r[3].as<std::string>();
    n.node_level = r[4].as<std::string>();
    n.node_name = r[5].as<std::string>();
    n.child_upper_count = r[6].as<int64_t>();
    n.child_school_count = r[7].as<int64_t>();
    n.synced_session_count = r[8].as<int64_t>();
    n.exam_task_count = r[9].as<int64_t>();
    n.submission_count = r[10].as<int64_t>();
    n.lab_terminals_active = r[11].as<int64_t>();
    n.lab_terminals_total = r[12].as<int64_t>();
    n.payload_json = pg::Text(r[13]);
    n.generated_at = pg::OptTime(r[14]);
    n.synced_at = pg::Time(r[15]);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace orvella::repository
