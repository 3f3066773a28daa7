/*
 * Closes or restarts the exam work of one seat, which is found through its session_devices row.
 * The hand-in reads what the terminal has, then moves answer sheets, row and submission forward
 * with separate calls on the pool, so a later failure leaves the earlier steps done. The retake
 * picks one row, checks session and terminal, records the state it found as an event, and then
 * discards sheet and submission and resets the row, all inside one transaction. Both leave the
 * writes to functions of the tables' owners and decide here only which rows are meant and in what
 * order.
 */
#include "internal/repository/examday/seat_exam.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/repository/submissions/grading.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
void ForceFinishSeatExam(Store& store, int64_t session_id, std::string_view device_id) {
  if (device_id.empty()) throw SeatExamRefused("device_id required");

  // Whether the terminal takes part, and the candidate verified on its row.
  pg::Row part = store.pool.QueryRow(
      "SELECT EXISTS (SELECT 1 FROM session_devices WHERE session_id = $1 AND device_id = $2),"
      " EXISTS (SELECT 1 FROM submissions WHERE session_id = $1 AND device_id = $2),"
      " (SELECT verified_candidate_id FROM session_devices"
      "   WHERE session_id = $1 AND device_id = $2 ORDER BY id LIMIT 1)",
      session_id, device_id);
  const bool has_row = pg::Bool(part[0]);
  const bool has_submission = pg::Bool(part[1]);
  // The lowest row ID decides when the terminal has several rows. It is empty when there is no row
  // or nobody was verified, and that same value goes to both submission writers below.
  const std::optional<int64_t> candidate = pg::OptInt(part[2]);
  if (!has_row && !has_submission) throw SeatDeviceNotFound();

  // No transaction is open, so a failed statement here does not block the statements that follow,
  // as it would inside a PostgreSQL transaction.
  try {
    SubmitDraftSessionExamAnswers(store, session_id, device_id);
  } catch (const std::exception& e) {
    SkipStep("submit draft answer sheets", e,
             {{"session_id", session_id}, {"device_id", device_id}});
    // best effort: the seat and its submission are what the hand-in is about
  }
  SubmitSessionDevice(store, session_id, device_id);
  const uint64_t changed = SubmitUploadingSubmission(store, session_id, device_id, candidate);
  // has_submission was read before the update, so both tests are needed. A terminal whose
  // submission is already submitted gives changed 0 but has_submission true, and no second one is
  // made. One that appeared as uploading after the read gives changed 1 and also stops here. Only
  // 0 and false go on to the insert.
  if (changed > 0 || has_submission) return;
  try {
    InsertSubmittedSubmissionFromSessionDevice(store, session_id, device_id, candidate);
  } catch (const std::exception& e) {
    SkipStep("insert submitted submission", e,
             {{"session_id", session_id}, {"device_id", device_id}});
    // best effort, as the answer sheets
  }
}

SeatExamRetakeResult AllowSeatExamRetake(Store& store, int64_t session_id,
                                         std::string_view seat_no_in, std::string_view device_id_in,
                                         int64_t actor) {
  // Trimming comes before the checks, so an input of blanks only counts as not given.
  const std::string seat_no(text::TrimSpace(seat_no_in));
  const std::string device_id(text::TrimSpace(device_id_in));
  if (session_id < 1) throw SeatExamRefused("session_id required");
  if (seat_no.empty() && device_id.empty()) throw SeatExamRefused("seat_no or device_id required");

  return store.pool.WithTx([&](pg::Work& tx) {
    // The `<> ''` guards keep an input that was not given from matching rows whose own column is
    // empty. The boolean sorts descending, so a terminal match beats a seat number match whatever
    // the IDs: with row 5 matching the terminal and row 9 only the seat number, row 5 is taken.
    // The ID decides only among rows of the same kind.
    static const std::string kSeatSql =
        "SELECT sd.id, sd.device_id, COALESCE(sd.seat_id, 0), sd.seat_no,"
        " sd.verified_candidate_id, " +
        pg::Micros("sd.exam_started_at") +
        ", s.session_type, s.status"
        " FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
        " WHERE sd.session_id = $1"
        "   AND (($2 <> '' AND sd.device_id = $2) OR ($3 <> '' AND sd.seat_no = $3))"
        " ORDER BY ($2 <> '' AND sd.device_id = $2) DESC, sd.id DESC LIMIT 1";
    pg::Result seat = pg::Exec(tx, kSeatSql, session_id, device_id, seat_no);
    if (seat.empty()) throw NotFound();
    const pg::Row r = seat[0];
    const int64_t row_id = pg::Int(r[0]);
    const std::string bound = pg::Text(r[1]);
    // 0 stands for a row without a seat and switches the answer sheet lookup below from seat to
    // terminal.
    const int64_t seat_id = pg::Int(r[2]);
    const std::optional<int64_t> verified = pg::OptInt(r[4]);
    const auto started = pg::OptTime(r[5]);
    if (pg::Text(r[6]) != kSessionExam) throw SeatExamRefused("not an exam session");
    const std::string status = pg::Text(r[7]);
    if (status != kSessionRunning && status != kSessionPending) {
      throw SeatExamRefused("session is not open for retake");
    }
    // A row found by its seat number may carry no terminal, and the submission lookup below has
    // only the terminal to go by.
    if (bound.empty()) throw SeatExamRefused("seat has no bound device");

    SeatExamRetakeResult out;
    out.session_id = session_id;
    out.seat_no = seat_no.empty() ? pg::Text(r[3]) : seat_no;
    out.device_id = bound;

    // The seat's newest answer sheet and the terminal's newest submission.
    pg::Row latest =
        pg::Exec(tx,
                 "SELECT a.id, a.status, b.id, b.status FROM (SELECT 1) one"
                 " LEFT JOIN LATERAL (SELECT id, status FROM session_exam_answers"
                 "   WHERE session_id = $1 AND (CASE WHEN $2::bigint > 0 THEN seat_id = $2::bigint "
                 "ELSE device_id = $3 END)"
                 "   ORDER BY id DESC LIMIT 1) a ON true"
                 " LEFT JOIN LATERAL (SELECT id, status FROM submissions"
                 "   WHERE session_id = $1 AND device_id = $3 ORDER BY id DESC LIMIT 1) b ON true",
                 session_id, seat_id, bound)[0];
    // The one-row base with two left joins returns exactly one row even when the seat has handed
    // in nothing, so taking the first row is valid. A missing sheet or submission shows as a null
    // ID, and its status is read only when the ID is there.
    const std::optional<int64_t> answer_id = pg::OptInt(latest[0]);
    const std::string answer_status = answer_id ? pg::Text(latest[1]) : std::string();
    const std::optional<int64_t> sub_id = pg::OptInt(latest[2]);
    const std::string sub_status = sub_id ? pg::Text(latest[3]) : std::string();

    nlohmann::json payload{
        {"seat_no", out.seat_no},
        {"device_id", bound},
        {"session_device_id", row_id},
        {"answer_id", answer_id.value_or(0)},
        {"answer_status", answer_status},
        {"submission_id", sub_id.value_or(0)},
        {"submission_status", sub_status},
        {"verified_candidate", verified ? nlohmann::json(*verified) : nlohmann::json(nullptr)},
        {"exam_started_at",
         started ? nlohmann::json(text::FormatRFC3339(*started)) : nlohmann::json(nullptr)},
        {"actor_user_id", actor > 0 ? actor : 0},
    };
    // Written before the discards from values already read, so it describes the seat as it was.
    // Being in the same transaction, it is kept only if the discards and the reset succeed too.
    AppendSessionEvent(tx, session_id, session_event::kExamSeatRetake,
                       pg::NullIfZero(actor > 0 ? actor : 0), payload.dump());

    // Without a sheet the count stays 0. The flag tells the discard that the sheet was voided
    // before, which lets it still be counted.
    if (answer_id) {
      out.voided_answers =
          DiscardSessionExamAnswerForRetake(tx, *answer_id, answer_status == "voided");
    }

    if (sub_id) {
      out.voided_submissions = DiscardSubmissionForRetake(tx, *sub_id, sub_status == "voided");
    }

    // Resets just the row chosen above by its ID; other rows of the same terminal or seat number
    // are not addressed.
    out.cleared_device = ResetSessionDeviceForRetake(tx, row_id);
    return out;
  });
}

}  // namespace orvella::repository
