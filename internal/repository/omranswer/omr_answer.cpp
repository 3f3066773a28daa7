/*
 * Keeps the answer-card jobs in the database and carries their outcome to the seat's sheet and
 * submission. ResolveOmrEnqueueContext fills a context or a skip reason, EnqueueOmrAnswerJob turns
 * it into a row, ClaimPendingOmrAnswerJobs hands rows out, and a claimed job ends in
 * SaveOmrJobResults or in a failed attempt. After the claim, each step first checks that the job
 * is still processing and not superseded, so a late run changes nothing. Status marks made outside
 * the save's transaction are best effort, while the save writes results, sheet, submission and job
 * together.
 */
#include "internal/repository/omranswer/omr_answer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/repository/answersheets/exam_answer_omr.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission_omr.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// 16 columns over "j", read by ScanJob.
const std::string& JobColumns() {
  // ScanJob reads these by position, so a column added in the middle shifts the index of those
  // after it. The four times stand last, at 12 to 15.
  static const std::string kCols =
      "j.id, j.session_id, j.seat_id, j.submission_id, j.question_bank_id, j.answer_card_key,"
      " j.layout_id, j.status, j.algo_base_url, j.retry_count, j.max_retries, j.error_message, " +
      pg::Micros("j.created_at") + ", " + pg::Micros("j.updated_at") + ", " +
      pg::Micros("j.started_at") + ", " + pg::Micros("j.finished_at");
  return kCols;
}

OmrAnswerJob ScanJob(const pg::Row& r) {
  OmrAnswerJob j;
  j.id = r[0].as<int64_t>();
  j.session_id = r[1].as<int64_t>();
  j.seat_id = r[2].as<int64_t>();
  j.submission_id = pg::OptInt(r[3]);
  j.question_bank_id = r[4].as<int64_t>();
  j.answer_card_key = r[5].as<std::string>();
  j.layout_id = r[6].as<std::string>();
  j.status = r[7].as<std::string>();
  j.algo_base_url = r[8].as<std::string>();
  j.retry_count = r[9].as<int>();
  j.max_retries = r[10].as<int>();
  j.error_message = r[11].as<std::string>();
  j.created_at = pg::Time(r[12]);
  j.updated_at = pg::Time(r[13]);
  j.started_at = pg::OptTime(r[14]);
  j.finished_at = pg::OptTime(r[15]);
  return j;
}

// The text value of the layout's "layout_id", trimmed; "" when absent or unreadable.
std::string LayoutID(const std::string& layout_json) {
  // With exceptions turned off, bad JSON parses to a discarded value. That is not an object, so it
  // ends as "" on the next line.
  const nlohmann::json j = nlohmann::json::parse(layout_json, nullptr, false);
  if (!j.is_object()) return "";
  auto it = j.find("layout_id");
  if (it == j.end() || !it->is_string()) return "";
  return text::TrimSpace(it->get<std::string>());
}

bool EmptyLayout(const std::string& layout_json) {
  const std::string t = text::TrimSpace(layout_json);
  // A stored JSON null counts as no layout, the same as blank text. An object without a layout_id
  // does pass, and the job then carries an empty layout_id.
  return t.empty() || t == "null";
}

// A failed attempt: the attempt counted, "pending" while attempts remain, else "failed". Rows
// changed give session, seat, submission and the new status.
constexpr char kFailAttempt[] =
    "SET retry_count = retry_count + 1, error_message = $2, finished_at = now(), updated_at = "
    "now(),"
    " status = CASE WHEN retry_count + 1 < max_retries THEN 'pending' ELSE 'failed' END";
// MarkExhausted reads these four by position. RETURNING gives the status after the update, so it
// already tells a retry from a final failure.
constexpr char kFailReturning[] = " RETURNING session_id, seat_id, submission_id, status";

// Jobs that ran out of attempts: their sheet and submission show it (best effort).
void MarkExhausted(Store& store, const pg::Result& changed) {
  for (const pg::Row& r : changed) {
    // A job that went back to "pending" is passed over, so its sheet and submission keep their
    // state while attempts remain.
    if (r[3].as<std::string>() != kOmrJobFailed) continue;
    // The sheet and the submission have a try each: a failure on one neither keeps the other from
    // being marked nor stops the loop for the remaining jobs.
    try {
      SetSessionExamAnswerOmrStatus(store, r[0].as<int64_t>(), r[1].as<int64_t>(), kOmrFailed);
    } catch (const std::exception& e) {
      SkipStep("mark omr answer failed", e);
    }
    if (r[2].is_null()) continue;
    try {
      SetSubmissionOmrStatus(store, r[2].as<int64_t>(), kOmrFailed);
    } catch (const std::exception& e) {
      SkipStep("mark omr submission failed", e);
    }
  }
}

}  // namespace

OmrEnqueueContext ResolveOmrEnqueueContext(Store& store, int64_t session_id,
                                           std::string_view device_id, int64_t submission_id,
                                           std::string_view object_key) {
  OmrEnqueueContext ctx;
  ctx.session_id = session_id;
  ctx.device_id = std::string(device_id);
  ctx.submission_id = submission_id;
  std::string seat_no;
  try {
    const ClientDevice d = GetDeviceByDeviceID(store, device_id);
    ctx.seat_id = d.seat_id.value_or(0);
    seat_no = d.seat_no;
  } catch (const std::exception& e) {
    SkipStep("read device seat", e, {{"device_id", ctx.device_id}});
    ctx.seat_id = 0;  // a failed read counts as no seat
  }
  // A device without a seat and a failed device read both arrive here as 0 and give the same skip
  // reason. The failed read is told apart only by the skipped step reported above.
  if (ctx.seat_id <= 0) {
    ctx.skip_reason = kOmrSkipNoSeat;
    return ctx;
  }
  const Session session = GetSession(store, session_id);
  if (session.session_type != "exam") {
    ctx.skip_reason = kOmrSkipNotExam;
    return ctx;
  }
  // The scope is spliced in as SQL text around the placeholder, and session_id is bound once as
  // $1. A null omr_enabled on the task counts as off.
  pg::Result task = store.pool.Query("WITH scope AS " + ExamScopeSQL("$1") +
                                         " SELECT t.id, COALESCE(t.omr_enabled, false) FROM scope"
                                         " JOIN exam_tasks t ON t.id = scope.task_id",
                                     session_id);
  if (task.empty()) {
    ctx.skip_reason = kOmrSkipNoExamTask;
    return ctx;
  }
  // IDs are stored as soon as they are known and before the next check, so a context skipped
  // because recognition is off still names its task, and further down its paper.
  ctx.exam_task_id = task[0][0].as<int64_t>();
  if (!task[0][1].as<bool>()) {
    ctx.skip_reason = kOmrSkipTaskOff;
    return ctx;
  }
  std::optional<int64_t> bank;
  try {
    // Only the session and the seat number are filled in; the other fields of this device row keep
    // their defaults.
    SessionDevice seat;
    seat.session_id = session_id;
    seat.seat_no = seat_no;
    bank = ResolveExamQuestionBankForDevice(store, session_id, &seat);
  } catch (const std::exception& e) {
    SkipStep("resolve seat paper", e, {{"session_id", session_id}});
    bank.reset();  // a failed read counts as no paper
  }
  if (!bank || *bank <= 0) {
    ctx.skip_reason = kOmrSkipNoPaper;
    return ctx;
  }
  ctx.question_bank_id = *bank;
  // Outside the try on purpose of the contract: an error reading the paper's settings reaches the
  // caller instead of becoming a skip reason.
  const QuestionBankOmrSettings settings = GetQuestionBankOmrSettings(store, *bank);
  if (!settings.omr_enabled) {
    ctx.skip_reason = kOmrSkipBankOff;
    return ctx;
  }
  if (EmptyLayout(settings.omr_layout_json)) {
    ctx.skip_reason = kOmrSkipNoLayout;
    return ctx;
  }
  ctx.layout_json = settings.omr_layout_json;
  ctx.layout_id = LayoutID(settings.omr_layout_json);
  // The key is judged last, so a context with this reason still has its seat, task, paper and
  // layout filled in.
  if (text::TrimSpace(object_key).empty()) ctx.skip_reason = kOmrSkipNoKey;
  return ctx;
}

void EnqueueOmrAnswerJob(Store& store, const OmrEnqueueContext& ctx, std::string_view object_key,
                         std::string_view base_url, int max_retries) {
  if (!ctx.skip_reason.empty()) return;
  try {
    // This has to run before the insert: its filter would match the new "pending" row of the same
    // seat too. A "done" job is not in the list and keeps its status and results. A job being
    // processed is retired as well, and SaveOmrJobResults later finds superseded_at set and saves
    // nothing for it.
    store.pool.Exec(
        "UPDATE omr_answer_jobs SET status = 'superseded', superseded_at = now(),"
        " updated_at = now() WHERE session_id = $1 AND seat_id = $2 AND superseded_at IS NULL"
        " AND status IN ('pending', 'processing', 'failed')",
        ctx.session_id, ctx.seat_id);
  } catch (const std::exception& e) {
    SkipStep("supersede omr jobs", e, {{"session_id", ctx.session_id}});
    // the new job is queued all the same
  }
  // A submission ID below 1 is stored as null, which later makes MarkExhausted and
  // SaveOmrJobResults leave submissions alone. This statement has no try around it, so a failed
  // insert reaches the caller.
  store.pool.Exec(
      "INSERT INTO omr_answer_jobs (session_id, seat_id, submission_id, question_bank_id,"
      " answer_card_key, layout_id, status, algo_base_url, max_retries)"
      " VALUES ($1, $2, $3, $4, $5, $6, 'pending', $7, $8)",
      ctx.session_id, ctx.seat_id,
      ctx.submission_id >= 1 ? std::optional<int64_t>(ctx.submission_id) : std::nullopt,
      ctx.question_bank_id, std::string(object_key), ctx.layout_id, std::string(base_url),
      max_retries < 1 ? 3 : max_retries);
  // Comes after the insert, so that a failed insert throws before the sheet or the submission can
  // say "queued" for a job that does not exist.
  try {
    SetSessionExamAnswerOmrStatus(store, ctx.session_id, ctx.seat_id, kOmrQueued);
  } catch (const std::exception& e) {
    SkipStep("mark omr answer queued", e, {{"session_id", ctx.session_id}});
  }
  if (ctx.submission_id < 1) return;
  try {
    SetSubmissionOmrStatus(store, ctx.submission_id, kOmrQueued);
  } catch (const std::exception& e) {
    SkipStep("mark omr submission queued", e, {{"submission_id", ctx.submission_id}});
  }
}

bool HasActiveOmrAnswerJob(Store& store, int64_t session_id, int64_t seat_id) {
  // A seat whose last job ended "failed" gives false and may be queued again. A "done" job goes on
  // giving true, since queueing a newer one does not supersede it.
  return !store.pool
              .Query(
                  "SELECT 1 FROM omr_answer_jobs WHERE session_id = $1 AND seat_id = $2"
                  " AND superseded_at IS NULL AND status IN ('pending', 'processing', 'done')"
                  " LIMIT 1",
                  session_id, seat_id)
              .empty();
}

std::optional<std::string> LatestSubmissionFileKey(Store& store, int64_t submission_id,
                                                   std::string_view file_role) {
  // Files created at the same instant are told apart by the higher ID, so the answer does not vary
  // between calls.
  pg::Result r = store.pool.Query(
      "SELECT object_key FROM submission_files WHERE submission_id = $1 AND file_role = $2"
      " ORDER BY created_at DESC, id DESC LIMIT 1",
      submission_id, std::string(file_role));
  if (r.empty()) return std::nullopt;
  return r[0][0].as<std::string>();
}

std::vector<OmrAnswerJob> ClaimPendingOmrAnswerJobs(Store& store, int limit) {
  // The inner select locks the rows it picks until the update commits. Two workers claiming at
  // once therefore get different jobs, and neither waits for the other. Setting started_at here
  // restarts the time that RequeueStaleOmrAnswerJobs measures, for each attempt anew.
  pg::Result r = store.pool.Query(
      "UPDATE omr_answer_jobs j SET status = 'processing', started_at = now(), updated_at = now()"
      " FROM (SELECT id FROM omr_answer_jobs WHERE status = 'pending' AND superseded_at IS NULL"
      " AND retry_count < max_retries ORDER BY created_at, id LIMIT $1"
      " FOR UPDATE SKIP LOCKED) due WHERE j.id = due.id RETURNING " +
          JobColumns(),
      limit <= 0 ? 1 : limit);
  std::vector<OmrAnswerJob> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ScanJob(row));
  // The inner ORDER BY decides which jobs are taken, but UPDATE with RETURNING promises no order
  // for the rows it gives back. They are sorted again by the same key, creation time and then ID.
  std::sort(out.begin(), out.end(), [](const OmrAnswerJob& a, const OmrAnswerJob& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

void MarkOmrJobFailed(Store& store, const OmrAnswerJob& job, std::string_view message) {
  // An ID of 0 is the default of a job that was never read from the table.
  if (job.id <= 0) return;
  // The right-hand sides of SET see the row as it was. With max_retries 3, a retry_count of 1
  // compares 2 < 3 and gives "pending"; a retry_count of 2 compares 3 < 3 and gives "failed", with
  // retry_count stored as 3.
  pg::Result changed = store.pool.Query(
      std::string("UPDATE omr_answer_jobs ") + kFailAttempt +
          " WHERE id = $1 AND status = 'processing' AND superseded_at IS NULL" + kFailReturning,
      job.id, std::string(message));
  MarkExhausted(store, changed);
}

int RequeueStaleOmrAnswerJobs(Store& store, std::chrono::seconds budget) {
  // kFailAttempt fixes the message as $2, which is why the budget takes $1 here. With a budget of
  // 300 seconds, a job started 301 seconds ago is changed and one started 299 seconds ago is left
  // to run.
  pg::Result changed =
      store.pool.Query(std::string("UPDATE omr_answer_jobs ") + kFailAttempt +
                           " WHERE status = 'processing' AND superseded_at IS NULL"
                           " AND started_at < now() - make_interval(secs => $1)" +
                           kFailReturning,
                       static_cast<int64_t>(budget.count()), std::string("processing timed out"));
  MarkExhausted(store, changed);
  // Counts the jobs that ended as "failed" along with those that went back to "pending".
  return static_cast<int>(changed.size());
}

bool SaveOmrJobResults(Store& store, const OmrAnswerJob& job, const OmrJobOutcome& outcome) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // The lock is held to the end of the transaction. A supersede or a timeout of the same job
    // waits for it, and at the default isolation level then checks its conditions again, finds
    // "done" and changes nothing.
    pg::Result state =
        pg::Exec(tx,
                 "SELECT status = 'processing' AND superseded_at IS NULL FROM omr_answer_jobs"
                 " WHERE id = $1 FOR UPDATE",
                 job.id);
    // A deleted job gives no row and is refused the same way. Nothing has been written yet, so
    // there is nothing to undo.
    if (state.empty() || !state[0][0].as<bool>()) return false;
    // Stands outside the check for results, so an outcome without any still clears rows stored for
    // this job.
    pg::Exec(tx, "DELETE FROM omr_answer_results WHERE job_id = $1", job.id);
    if (!outcome.results.empty()) {
      nlohmann::json rows = nlohmann::json::array();
      for (const OmrAnswerResult& r : outcome.results) {
        const std::string t = text::TrimSpace(r.detected_answer);
        // The detected answer is JSON text carried as a string inside this JSON: "A" with its
        // quotes travels escaped, ->> gives the text back, and the ::json cast parses it. A blank
        // or "null" answer becomes a JSON null, which ->> turns into SQL null. Text that is not
        // valid JSON fails the cast, and the whole save with it.
        rows.push_back({{"k", r.question_key},
                        {"a", t.empty() || t == "null" ? nlohmann::json() : nlohmann::json(t)},
                        {"c", r.confidence},
                        {"r", r.needs_review}});
      }
      // One statement whatever the number of questions. The ordinality keeps the insertion in the
      // order of outcome.results.
      pg::Exec(tx,
               "INSERT INTO omr_answer_results (job_id, session_id, seat_id, question_key,"
               " detected_answer, confidence, needs_review)"
               " SELECT $1, $2, $3, e->>'k', (e->>'a')::json, (e->>'c')::real, (e->>'r')::boolean"
               " FROM jsonb_array_elements($4::jsonb) WITH ORDINALITY AS x(e, n) ORDER BY n",
               job.id, job.session_id, job.seat_id, rows.dump());
    }
    // The terminal of a sheet made here: the submission's, else the sheet's own.
    pg::Result device =
        pg::Exec(tx,
                 "SELECT COALESCE(NULLIF((SELECT device_id FROM submissions WHERE id = $1"
                 " AND session_id = $2), ''), (SELECT device_id FROM session_exam_answers"
                 " WHERE session_id = $2 AND seat_id = $3), '')",
                 job.submission_id, job.session_id, job.seat_id);
    SaveSessionExamAnswerOmr(tx, {.session_id = job.session_id,
                                  .seat_id = job.seat_id,
                                  .device_id = device[0][0].as<std::string>(),
                                  .question_bank_id = job.question_bank_id,
                                  .answers_json = outcome.merged_answers_json,
                                  .omr_answers_json = outcome.omr_answers_json,
                                  .omr_status = outcome.status,
                                  .omr_objective_score = outcome.objective_score});
    if (job.submission_id) {
      SaveSubmissionOmrScore(tx, *job.submission_id, outcome.objective_score, outcome.status);
    }
    // The status needs no second check here, because the row has been locked since the first
    // statement.
    pg::Exec(tx,
             "UPDATE omr_answer_jobs SET status = 'done', finished_at = now(), error_message = '',"
             " updated_at = now() WHERE id = $1",
             job.id);
    return true;
  });
}

std::vector<OmrReviewItem> ListOmrReviewByTask(Store& store, int64_t exam_task_id) {
  // UNION drops duplicates, so a session linked both by the slot and by a group mapping lists its
  // sheets once. A sheet whose seat has no row gets a null seat_no, which equals no submission's,
  // so it appears once with submission 0. False sorts before true, which puts those sheets last.
  pg::Result r = store.pool.Query(
      "WITH task_sessions AS ("
      " SELECT s.session_id AS id FROM exam_slots s WHERE s.exam_task_id = $1"
      " AND s.session_id IS NOT NULL"
      " UNION SELECT m.session_id FROM exam_slot_group_sessions m"
      " JOIN exam_slots s ON s.id = m.exam_slot_id WHERE s.exam_task_id = $1)"
      " SELECT a.session_id, a.seat_id, COALESCE(st.seat_no, ''), a.omr_status,"
      " COALESCE(a.omr_objective_score, 0), COALESCE(sub.id, 0), COALESCE(sub.omr_score, 0)"
      " FROM session_exam_answers a JOIN task_sessions ts ON ts.id = a.session_id"
      " LEFT JOIN seats st ON st.id = a.seat_id"
      " LEFT JOIN submissions sub ON sub.session_id = a.session_id AND sub.seat_no = st.seat_no"
      " WHERE a.omr_status IS NOT NULL AND a.omr_status <> 'none'"
      " ORDER BY st.seat_no IS NULL, st.seat_no, a.session_id, a.seat_id, sub.id",
      exam_task_id);
  std::vector<OmrReviewItem> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.session_id = row[0].as<int64_t>(),
                   .seat_id = row[1].as<int64_t>(),
                   .seat_no = row[2].as<std::string>(),
                   .omr_status = row[3].as<std::string>(),
                   .omr_objective_score = row[4].as<int>(),
                   .submission_id = row[5].as<int64_t>(),
                   .omr_score = row[6].as<int>()});
  }
  return out;
}

std::vector<OmrReviewQuestion> ListOmrAnswerResultsBySeat(Store& store, int64_t session_id,
                                                          int64_t seat_id) {
  // Descending order would put nulls first, so without NULLS LAST a "done" job lacking a finish
  // time would win over dated ones. If the seat has no such job, the subquery is null and no row
  // matches.
  pg::Result r = store.pool.Query(
      "SELECT question_key, COALESCE(detected_answer::text, 'null'), confidence, needs_review"
      " FROM omr_answer_results WHERE job_id = (SELECT id FROM omr_answer_jobs"
      " WHERE session_id = $1 AND seat_id = $2 AND status = 'done'"
      " ORDER BY finished_at DESC NULLS LAST, id DESC LIMIT 1)"
      " ORDER BY question_key, id",
      session_id, seat_id);
  std::vector<OmrReviewQuestion> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.question_key = row[0].as<std::string>(),
                   .detected_answer = row[1].as<std::string>(),
                   .confidence = static_cast<float>(row[2].as<double>()),
                   .needs_review = row[3].as<bool>()});
  }
  return out;
}

TolerantStatement DetachOmrReviewers() {
  // Only builds the statement for the caller to run. Rows without a reviewer are left out of the
  // update.
  return {"UPDATE omr_answer_results SET reviewed_by = NULL WHERE reviewed_by IS NOT NULL", ""};
}

}  // namespace orvella::repository
