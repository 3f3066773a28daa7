// Answer sheets of a session: at most one per session and seat (the seat's ID in the room, not
// its number). Terminals save drafts and submit; the teacher reads the sheets, grades a submitted
// one and publishes the answer explanations of the session.
//
// Statuses: "draft" → "submitted" by the submit (a repeated submit replaces the answers only);
// "voided" by exam reopening and seat retakes, after which the sheet takes neither drafts,
// submits nor grades.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct Session;

inline constexpr char kExamAnswerDraft[] = "draft";
inline constexpr char kExamAnswerSubmitted[] = "submitted";
inline constexpr char kExamAnswerVoided[] = "voided";

// The seat has no sheet in the session: "exam answer not found" (a NotFound).
class ExamAnswerNotFound : public NotFound {
 public:
  ExamAnswerNotFound() : NotFound("exam answer not found") {}
};
// A draft save on a submitted or voided sheet, or a submit on a voided one.
class ExamAnswerAlreadySubmitted : public Refusal {
 public:
  ExamAnswerAlreadySubmitted() : Refusal(kConflict, "exam answer already submitted") {}
};
// A grade refused: "exam answer is not submitted" or "score out of range".
class ExamAnswerGradeRefused : public Refusal {
 public:
  explicit ExamAnswerGradeRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

struct SessionExamAnswer {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string seat_no;  // the seat row's number; "" when the seat no longer exists
  std::string device_id;
  std::string student_no;    // NULL reads as ""
  std::string student_name;  // NULL reads as ""
  std::string id_last4;      // NULL reads as ""
  std::optional<int64_t> question_bank_id;
  std::string answers_json;          // raw JSON
  std::string delivered_items_json;  // raw JSON; NULL reads as "null"
  std::string status;
  bool difficulty_stats_recorded = false;
  bool wrong_book_recorded = false;
  std::optional<int> grade_score;
  std::string grade_comment;          // NULL reads as ""
  std::string grade_question_scores;  // raw JSON; NULL reads as "{}"
  std::optional<int64_t> graded_by;
  std::optional<TimePoint> graded_at;
  std::optional<TimePoint> submitted_at;
  TimePoint created_at;
  TimePoint updated_at;
};

// What a terminal sends with a draft or a submit. The identity is tidied before it is stored:
// the student number trimmed, the name trimmed and cut to at most 64 bytes on a character
// boundary, the last four ID characters trimmed and cut to at most 4 bytes on a character
// boundary; empty answers are stored as {}.
struct ExamAnswerInput {
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string device_id;
  std::optional<int64_t> question_bank_id;
  std::string answers_json;  // raw JSON
  std::string student_no;
  std::string student_name;
  std::string id_last4;
};

// Throws ExamAnswerNotFound.
SessionExamAnswer GetSessionExamAnswerBySeat(Store& store, int64_t session_id, int64_t seat_id);

// Ordered by seat number, then sheet ID; sheets whose seat row is gone come last.
std::vector<SessionExamAnswer> ListSessionExamAnswers(Store& store, int64_t session_id);

// Inserts a draft, or updates the seat's draft: device and answers replaced, the question bank
// kept when none is given, the identity fields replaced only by non-empty values. One statement.
// Throws ExamAnswerAlreadySubmitted when the seat's sheet is no longer a draft.
SessionExamAnswer UpsertSessionExamAnswerDraft(Store& store, const ExamAnswerInput& in);

// As the draft save, with status "submitted" and the hand-in time now. A sheet already submitted
// takes the new answers (and non-empty identity fields) while its device, question bank,
// hand-in time, status and grade stay. One statement. Throws ExamAnswerAlreadySubmitted for a
// voided sheet.
SessionExamAnswer SubmitSessionExamAnswer(Store& store, const ExamAnswerInput& in);

// The teacher's grade of a submitted sheet: the score (none clears it; otherwise 0 to
// `full_marks`, the marks of the sheet's paper), the comment, the per-question scores as raw JSON
// ("" stores {}), the grading user and time. A second grade overwrites the first. Throws
// ExamAnswerNotFound, ExamAnswerGradeRefused ("exam answer is not submitted", then
// kErrScoreOutOfRange).
inline constexpr char kErrScoreOutOfRange[] = "score out of range";
SessionExamAnswer SaveSessionExamAnswerGrade(Store& store, int64_t session_id, int64_t seat_id,
                                             int64_t grader_id, std::optional<int64_t> score,
                                             int64_t full_marks, const std::string& comment,
                                             const std::string& question_scores_json);

// Stamps the publication of the session's answer explanations (the first time is kept) and
// returns the session read again. Throws NoRows for a missing session.
Session PublishExamExplanations(Store& store, int64_t session_id);

}  // namespace orvella::repository

namespace orvella::repository {

// Stores the first delivered paper of a seat: nothing for an
// empty or "null" value; otherwise one statement inserts the seat's draft sheet (answers {}) with
// the delivery, or, on a draft sheet, sets the terminal (unless empty), the paper (unless none)
// and the delivery only where none is stored yet. A sheet that is no longer a draft is untouched.
void EnsureSessionExamDelivery(Store& store, int64_t session_id, int64_t seat_id,
                               const std::string& device_id, std::optional<int64_t> bank_id,
                               const std::string& delivered_json);

// ---- Changes of the exam day and the difficulty statistics

// A seat's forced hand-in: the terminal's draft sheets of the session become "submitted" (the
// hand-in time kept when set). One statement.
void SubmitDraftSessionExamAnswers(Store& store, int64_t session_id, std::string_view device_id);
// The end of an exam, whoever ends it: every draft sheet of the session is handed in as the
// seat's forced hand-in hands in one terminal's. Returns the sheets changed. One statement.
int64_t SubmitDraftSessionExamAnswers(Store& store, int64_t session_id);

// Withdraws a sheet for a seat's retake inside the caller's transaction: voided unless
// `already_voided`, then deleted. Returns 1 when the sheet was voided here or already was, else 0.
int64_t DiscardSessionExamAnswerForRetake(pg::Tx& tx, int64_t answer_id, bool already_voided);

// A room's reopen inside the caller's transaction: every sheet of the session not yet "voided"
// becomes "voided". Returns the sheets changed.
int64_t VoidSessionExamAnswersForReopen(pg::Tx& tx, int64_t session_id);

// Claims a submitted sheet for the question difficulty statistics inside the caller's
// transaction: its flag is set unless it already was. Returns whether this call claimed it (the
// sheet is then counted in the same transaction).
bool ClaimSheetDifficultyRecording(pg::Tx& tx, int64_t sheet_id);

// Whether the sheet has been taken into the wrong-question book. Throws NotFound for a missing
// sheet.
bool IsExamAnswerWrongBookRecorded(Store& store, int64_t sheet_id);
// Sets the sheet's wrong-question book flag where it is still unset, inside the caller's
// transaction; whether this call set it. Nothing ever unsets it.
bool ClaimExamAnswerWrongBook(pg::Tx& tx, int64_t sheet_id);
bool ClaimExamAnswerWrongBook(Store& store, int64_t sheet_id);

}  // namespace orvella::repository
