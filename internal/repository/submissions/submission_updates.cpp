// Writes of submissions and their files that other store folders ask for: the recordings merged
// into a submission, the student's report, the step-event usage documents, a seat's forced
// hand-in, the hand-in of the seats holding a sheet at an exam's end and the clearing of a
// classroom practice.
#include <string>

#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Column names cannot be bound as query parameters, so these two are concatenated into the SQL
// text. They must therefore stay literals chosen by ColumnsOf, with no caller's text among them.
struct UsageColumns {
  const char* column;
  const char* total;
};

UsageColumns ColumnsOf(SubmissionUsage usage) {
  switch (usage) {
    case SubmissionUsage::kStepHint:
      return {"step_hint_usage", "step_hint_deduct_total"};
    case SubmissionUsage::kDemoAutoplay:
      return {"demo_autoplay_usage", "demo_autoplay_deduct_total"};
    case SubmissionUsage::kStepFlowQuiz:
      return {"step_flow_quiz_usage", "step_flow_quiz_score_total"};
  }
  // The switch has no default label, so a compiler can warn about an enumerator without a case. A
  // value outside the three throws here, before any SQL is built from it.
  throw std::logic_error("unknown submission usage");
}

}  // namespace

// Returns true when the row was added. False means the submission already has a file of this role,
// and that first file is left as it is. The md5 is stored as an empty string.
bool AddSubmissionRecordingFile(Store& store, int64_t submission_id, const std::string& file_role,
                                const std::string& bucket, const std::string& object_key,
                                int64_t size_bytes) {
  // The submission's row lock makes the check and the insert one step against other merges.
  return store.pool.WithTx([&](pg::Work& tx) {
    // Keep this a separate statement ahead of the insert. At PostgreSQL's default isolation level
    // the insert then takes its snapshot after any wait for the lock, so its NOT EXISTS sees a
    // file the previous lock holder committed.
    pg::Exec(tx, "SELECT 1 FROM submissions WHERE id = $1 FOR UPDATE", submission_id);
    return pg::Exec(tx,
                    "INSERT INTO submission_files"
                    " (submission_id, file_role, bucket, object_key, md5, size_bytes, content_type)"
                    " SELECT $1, $2, $3, $4, '', $5, 'video/mp4'"
                    " WHERE NOT EXISTS (SELECT 1 FROM submission_files"
                    "   WHERE submission_id = $1 AND file_role = $2)",
                    submission_id, file_role, bucket, object_key, size_bytes)
               .affected_rows() == 1;
  });
}

// Returns the number of rows changed, 1 or 0. A submission still uploading and an unknown ID both
// give 0. A second report replaces the first along with its time.
uint64_t SaveSubmissionStudentReport(Store& store, int64_t submission_id,
                                     const std::string& report) {
  return store.pool.Exec(
      "UPDATE submissions SET student_report = $2, student_report_at = now(), updated_at = now()"
      " WHERE id = $1 AND status IN ('submitted', 'reviewed')",
      submission_id, report);
}

// The first link wins: a row that already has an identity is not touched. The result 0 therefore
// covers both an already linked submission and an unknown ID.
uint64_t LinkSubmissionStudentIdentity(Store& store, int64_t submission_id,
                                       int64_t student_identity_id) {
  return store.pool.Exec(
      "UPDATE submissions SET student_identity_id = $2, updated_at = now()"
      " WHERE id = $1 AND student_identity_id IS NULL",
      submission_id, student_identity_id);
}

// Read, change and write of one usage document under the submission's row lock. `change` receives
// the stored text and returns the new JSON text, or an empty string to leave the row alone. It
// runs while the lock is held, so slow work in it delays other writers of the same submission.
void UpdateSubmissionUsage(
    Store& store, int64_t submission_id, SubmissionUsage usage,
    const std::function<std::string(const std::string& raw, double& total)>& change) {
  const UsageColumns c = ColumnsOf(usage);
  store.pool.WithTx([&](pg::Work& tx) {
    // The lock is taken by the read, not only by the later update. Two concurrent changes then
    // follow one another, and the second builds on the first one's document instead of overwriting
    // it.
    const pg::Result r = pg::Exec(
        tx, std::string("SELECT ") + c.column + "::text FROM submissions WHERE id = $1 FOR UPDATE",
        submission_id);
    // Without this check the UPDATE below would match nothing and the caller's change would be
    // lost silently.
    if (r.empty()) throw std::runtime_error("submission not found");
    const std::string raw = r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
    // The stored total is not loaded, so `change` must set the full new total, not an increment.
    // With 3 already stored and 2 to add it has to set 5; leaving `total` alone while returning a
    // document writes 0.
    double total = 0;
    const std::string next = change(raw, total);
    if (next.empty()) return;
    // Document and total go out in one UPDATE, so no reader sees one without the other.
    pg::Exec(tx,
             std::string("UPDATE submissions SET ") + c.column + " = $2::json, " + c.total +
                 " = $3, updated_at = now() WHERE id = $1",
             submission_id, next, total);
  });
}

// Only an "uploading" row moves, so a repeated call returns 0 and changes nothing. COALESCE keeps
// a hand-in time that is already set, and a missing candidate leaves the stored one in place.
uint64_t SubmitUploadingSubmission(Store& store, int64_t session_id, std::string_view device_id,
                                   std::optional<int64_t> exam_candidate_id) {
  return store.pool.Exec(
      "UPDATE submissions SET status = 'submitted', submitted_at = COALESCE(submitted_at, now()),"
      " exam_candidate_id = COALESCE($3::bigint, exam_candidate_id), updated_at = now()"
      " WHERE session_id = $1 AND device_id = $2 AND status = 'uploading'",
      session_id, device_id, exam_candidate_id);
}

// Creates the row of a seat that never started a submission, taking the seat number from
// session_devices. With several rows for the device the lowest ID counts; with none, nothing is
// inserted. An existing submission stays as it is, whatever its status.
void InsertSubmittedSubmissionFromSessionDevice(Store& store, int64_t session_id,
                                                std::string_view device_id,
                                                std::optional<int64_t> exam_candidate_id) {
  store.pool.Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at,"
      " exam_candidate_id)"
      " SELECT sd.session_id, sd.device_id, sd.seat_no, 'submitted', now(), $3::bigint"
      "   FROM session_devices sd WHERE sd.session_id = $1 AND sd.device_id = $2"
      "  ORDER BY sd.id LIMIT 1"
      " ON CONFLICT (session_id, device_id) DO NOTHING",
      session_id, device_id, exam_candidate_id);
}

// Returns how many submissions this call handed in, updated and newly made together. With three
// sheet holders, one uploading, one already submitted and one without a submission, the result is
// 1 + 1 = 2.
int64_t SubmitSheetHoldersSubmissions(Store& store, int64_t session_id) {
  // Each terminal holding a sheet of the session, with its first row's seat and candidate.
  static const std::string kHolders =
      "SELECT DISTINCT ON (sd.device_id) sd.device_id, sd.seat_no, sd.verified_candidate_id"
      " FROM session_exam_answers a JOIN session_devices sd"
      "   ON sd.session_id = a.session_id AND sd.device_id = a.device_id"
      " WHERE a.session_id = $1 AND a.status <> 'voided' AND a.device_id <> ''"
      " ORDER BY sd.device_id, sd.id";
  // DISTINCT ON leaves one holder row per device, so each submission is joined to at most one
  // seat. The holder's verified candidate takes precedence over the stored one, which remains only
  // when the holder has none.
  const uint64_t finished = store.pool.Exec(
      "UPDATE submissions s SET status = 'submitted',"
      " submitted_at = COALESCE(s.submitted_at, now()),"
      " exam_candidate_id = COALESCE(h.verified_candidate_id, s.exam_candidate_id),"
      " updated_at = now() FROM (" +
          kHolders +
          ") h"
          " WHERE s.session_id = $1 AND s.device_id = h.device_id AND s.status = 'uploading'",
      session_id);
  // NOT EXISTS skips the rows finished above and those submitted earlier. ON CONFLICT covers a
  // submission another connection inserts between that check and this insert; such a row is not
  // counted.
  const uint64_t made = store.pool.Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at,"
      " exam_candidate_id)"
      " SELECT $1, h.device_id, h.seat_no, 'submitted', now(), h.verified_candidate_id"
      " FROM (" +
          kHolders +
          ") h"
          " WHERE NOT EXISTS (SELECT 1 FROM submissions x"
          "   WHERE x.session_id = $1 AND x.device_id = h.device_id)"
          " ON CONFLICT (session_id, device_id) DO NOTHING",
      session_id);
  return static_cast<int64_t>(finished + made);
}

// Removes the file rows but keeps the submission rows, so their IDs and seats stay the same.
void ClearSessionSubmissionWork(Store& store, int64_t session_id) {
  store.pool.Exec(
      "DELETE FROM submission_files WHERE submission_id IN"
      " (SELECT id FROM submissions WHERE session_id = $1)",
      session_id);
  // "uploading" is the status that SubmitUploadingSubmission accepts, so the seat can hand in
  // again. Clearing submitted_at matters as well: the COALESCE there would otherwise keep the time
  // of the previous hand-in.
  store.pool.Exec(
      "UPDATE submissions SET status = 'uploading', submitted_at = NULL, score = NULL,"
      " final_score = NULL, review_comment = '', rubric_scores = '{}'::jsonb, reviewed_by = NULL,"
      " reviewed_at = NULL, grading_status = 'pending', grading_round = 0, omr_status = 'none',"
      " omr_score = NULL, ai_grading_status = 'none', updated_at = now() WHERE session_id = $1",
      session_id);
}

}  // namespace orvella::repository
