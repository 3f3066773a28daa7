#include "internal/repository/grading/grading_disputes.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/grading/scope_sql.h"
#include "internal/repository/submissions/grading_rounds.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

const std::string kDisputeColumns =
    "d.id, d.submission_id, COALESCE(d.requested_by, 0), d.reason_type, d.reason_text, d.status,"
    " d.resolved_by, " +
    pg::Micros("d.resolved_at") + ", d.resolution_note, " + pg::Micros("d.created_at");

GradingDispute ScanDispute(const pg::Row& r) {
  GradingDispute d;
  d.id = pg::Int(r[0]);
  d.submission_id = pg::Int(r[1]);
  d.requested_by = pg::Int(r[2]);
  d.reason_type = pg::Text(r[3]);
  d.reason_text = pg::Text(r[4]);
  d.status = pg::Text(r[5]);
  d.resolved_by = pg::OptInt(r[6]);
  d.resolved_at = pg::OptTime(r[7]);
  d.resolution_note = pg::Text(r[8]);
  d.created_at = pg::Time(r[9]);
  return d;
}

const std::string kAlertColumns =
    "a.id, a.submission_id, a.alert_type, a.severity, a.message,"
    " a.acknowledged, " +
    pg::Micros("a.created_at");

GradingAlert ScanAlert(const pg::Row& r) {
  GradingAlert a;
  a.id = pg::Int(r[0]);
  a.submission_id = pg::Int(r[1]);
  a.alert_type = pg::Text(r[2]);
  a.severity = pg::Text(r[3]);
  a.message = pg::Text(r[4]);
  a.acknowledged = pg::Bool(r[5]);
  a.created_at = pg::Time(r[6]);
  return a;
}

}  // namespace

GradingDispute CreateGradingDispute(Store& store, int64_t submission_id, int64_t requested_by,
                                    const std::string& reason_type,
                                    const std::string& reason_text) {
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    LockSubmissionForGrading(tx, submission_id);
    pg::Result pending = pg::Exec(tx,
                                  "SELECT id FROM grading_disputes WHERE submission_id = $1"
                                  " AND status = 'pending' ORDER BY id DESC LIMIT 1",
                                  submission_id);
    int64_t dispute = 0;
    if (!pending.empty()) {
      dispute = pg::Int(pending[0][0]);
      pg::Exec(tx,
               "UPDATE grading_disputes SET requested_by = $2, reason_type = $3,"
               " reason_text = $4, updated_at = now() WHERE id = $1",
               dispute, pg::NullIfZero(requested_by), reason_type, reason_text);
    } else {
      dispute = pg::Int(pg::Exec(tx,
                                 "INSERT INTO grading_disputes (submission_id, requested_by,"
                                 " reason_type, reason_text) VALUES ($1, $2, $3, $4) RETURNING id",
                                 submission_id, pg::NullIfZero(requested_by), reason_type,
                                 reason_text)[0][0]);
    }
    OpenGradingRound(tx, submission_id, 2);
    return dispute;
  });
  return GetGradingDispute(store, id);
}

GradingDispute GetGradingDispute(Store& store, int64_t id) {
  static const std::string kSql =
      "SELECT " + kDisputeColumns + " FROM grading_disputes d WHERE d.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanDispute(rows[0]);
}

std::vector<GradingDisputeRow> ListGradingDisputesByTask(Store& store, int64_t exam_task_id,
                                                         int64_t exam_group_id, int64_t caller,
                                                         bool own_only) {
  static const std::string kSql =
      "SELECT " + kDisputeColumns +
      ", COALESCE(b.seat_no, ''), COALESCE(c.name, ''), COALESCE(sl.slot_no, 0),"
      " COALESCE(b.grading_status, 'pending'), COALESCE(b.grading_round, 0),"
      " COALESCE(NULLIF(u.display_name, ''), u.username, '')"
      " FROM grading_disputes d JOIN submissions b ON b.id = d.submission_id" +
      grading::SubmissionExamJoins("b") + " LEFT JOIN users u ON u.id = d.requested_by WHERE" +
      grading::InTaskGroup("$1", "$2") +
      " AND (NOT $4 OR d.requested_by = $3)"
      " ORDER BY (d.status = 'pending') DESC, d.created_at DESC, d.id DESC";
  std::vector<GradingDisputeRow> out;
  for (const pg::Row& r : store.pool.Query(kSql, exam_task_id, exam_group_id, caller, own_only)) {
    GradingDisputeRow row;
    row.dispute = ScanDispute(r);
    row.seat_no = pg::Text(r[10]);
    row.student_name = pg::Text(r[11]);
    row.slot_no = static_cast<int>(pg::Int(r[12]));
    row.grading_status = pg::Text(r[13]);
    row.grading_round = static_cast<int>(pg::Int(r[14]));
    row.requested_by_name = pg::Text(r[15]);
    row.mine = caller != 0 && row.dispute.requested_by == caller;
    out.push_back(std::move(row));
  }
  return out;
}

int64_t EnsurePendingDisputesOpenRound2(Store& store, int64_t exam_task_id, int64_t exam_group_id) {
  static const std::string kSql =
      "SELECT DISTINCT b.id FROM grading_disputes d JOIN submissions b ON b.id = d.submission_id"
      " JOIN LATERAL " +
      ExamScopeSQL("b.session_id") + " f ON true WHERE d.status = 'pending' AND" +
      grading::InTaskGroup("$1", "$2") +
      " AND COALESCE(b.grading_status, 'pending') <> 'finalized'"
      " AND COALESCE(b.grading_round, 0) < 2";
  std::vector<int64_t> ids;
  for (const pg::Row& r : store.pool.Query(kSql, exam_task_id, exam_group_id)) {
    ids.push_back(pg::Int(r[0]));
  }
  return LiftSubmissionsToRound2(store, ids);
}

int64_t EnsureSubmissionDisputeRound2(Store& store, int64_t submission_id) {
  if (store.pool
          .Query("SELECT 1 FROM grading_disputes WHERE submission_id = $1 AND status = 'pending'"
                 " LIMIT 1",
                 submission_id)
          .empty()) {
    return 0;
  }
  return LiftSubmissionsToRound2(store, {submission_id});
}

void ResolvePendingDisputes(Store& store, int64_t submission_id, int64_t resolved_by,
                            const std::string& note) {
  store.pool.Exec(
      "UPDATE grading_disputes SET status = 'resolved', resolved_by = $2, resolved_at = now(),"
      " resolution_note = $3, updated_at = now() WHERE submission_id = $1 AND status = 'pending'",
      submission_id, pg::NullIfZero(resolved_by), note);
}

void NotePendingDisputes(Store& store, int64_t submission_id, const std::string& note) {
  store.pool.Exec(
      "UPDATE grading_disputes SET resolution_note = $2, updated_at = now()"
      " WHERE submission_id = $1 AND status = 'pending'",
      submission_id, note);
}

int64_t ScanSubmissionIntegrity(Store& store, const std::vector<int64_t>& submission_ids) {
  if (submission_ids.empty()) return 0;
  return static_cast<int64_t>(store.pool.Exec(
      "INSERT INTO grading_alerts (submission_id, submission_file_id, alert_type, severity,"
      " message)"
      " SELECT sf.submission_id, sf.id, 'md5_mismatch', 'critical',"
      " '文件 ' || sf.file_role || ' MD5 校验失败，存在篡改风险'"
      " FROM submission_files sf WHERE sf.submission_id = ANY($1::bigint[])"
      " AND COALESCE(sf.md5, '') <> '' AND NOT sf.md5_verified ORDER BY sf.id"
      " ON CONFLICT (submission_id, submission_file_id, alert_type)"
      " WHERE submission_file_id IS NOT NULL DO NOTHING",
      pg::IntArrayLiteral(submission_ids)));
}

int CountOpenGradingAlerts(Store& store, int64_t submission_id) {
  return static_cast<int>(
      pg::Int(store.pool.Query("SELECT count(*) FROM grading_alerts WHERE submission_id = $1"
                               " AND NOT acknowledged",
                               submission_id)[0][0]));
}

bool SubmissionFilesMD5OK(Store& store, int64_t submission_id) {
  return store.pool
      .Query(
          "SELECT 1 FROM submission_files WHERE submission_id = $1"
          " AND COALESCE(md5, '') <> '' AND NOT md5_verified LIMIT 1",
          submission_id)
      .empty();
}

std::vector<GradingAlertRow> ListGradingAlertsByTask(Store& store, int64_t exam_task_id,
                                                     int64_t exam_group_id, bool open_only) {
  static const std::string kSql =
      "SELECT " + kAlertColumns +
      ", COALESCE(b.seat_no, ''), COALESCE(c.name, '')"
      " FROM grading_alerts a JOIN submissions b ON b.id = a.submission_id" +
      grading::SubmissionExamJoins("b") + " WHERE" + grading::InTaskGroup("$1", "$2") +
      " AND (NOT $3 OR NOT a.acknowledged) ORDER BY a.created_at DESC, a.id DESC";
  std::vector<GradingAlertRow> out;
  for (const pg::Row& r : store.pool.Query(kSql, exam_task_id, exam_group_id, open_only)) {
    out.push_back({ScanAlert(r), pg::Text(r[7]), pg::Text(r[8])});
  }
  return out;
}

std::vector<GradingAlert> ListGradingAlertsBySubmission(Store& store, int64_t submission_id) {
  static const std::string kSql = "SELECT " + kAlertColumns +
                                  " FROM grading_alerts a WHERE a.submission_id = $1"
                                  " ORDER BY a.created_at DESC, a.id DESC";
  std::vector<GradingAlert> out;
  for (const pg::Row& r : store.pool.Query(kSql, submission_id)) out.push_back(ScanAlert(r));
  return out;
}

std::optional<int64_t> GradingAlertSubmission(Store& store, int64_t alert_id) {
  pg::Result rows =
      store.pool.Query("SELECT submission_id FROM grading_alerts WHERE id = $1", alert_id);
  if (rows.empty()) return std::nullopt;
  return pg::Int(rows[0][0]);
}

void AcknowledgeGradingAlert(Store& store, int64_t alert_id) {
  store.pool.Exec("UPDATE grading_alerts SET acknowledged = TRUE WHERE id = $1", alert_id);
}

bool UserGradesSubmission(Store& store, int64_t submission_id, int64_t user_id) {
  static const std::string kSql =
      "SELECT 1 FROM submissions b JOIN LATERAL " + ExamScopeSQL("b.session_id") +
      " f ON true JOIN exam_group_graders g ON g.exam_task_id = f.task_id"
      " AND (g.exam_group_id IS NULL OR g.exam_group_id = f.group_id)"
      " WHERE b.id = $1 AND g.user_id = $2 LIMIT 1";
  return !store.pool.Query(kSql, submission_id, user_id).empty();
}

}  // namespace orvella::repository
