/*
 * Closes exam work in separately guarded steps and feeds submitted sheets to the difficulty
 * statistics and the wrong-question book. HandInSeat and CloseEndedExam both end in
 * RecordSessionSheets, which picks the sheets still lacking a record and passes them to
 * RecordSheet. The recorded flags on a sheet carry the state between runs, so a later run picks up
 * what an earlier one failed to record.
 */
#include "internal/services/exams/handin/hand_ins.h"

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/practical_exam.h"
#include "internal/repository/examday/seat_exam.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/sessions/hand_in.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/exams/difficulty/record.h"

namespace orvella::examhandin {
namespace {

// One step of closing an exam's work: its failure is logged and the next step runs.
template <class F>
void Step(std::string_view step, int64_t session_id, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    repository::SkipStep(step, e, {{"session_id", session_id}});
  }
}

}  // namespace

void StoreHandIns::RecordSheet(const repository::SessionExamAnswer& sheet, std::string_view seat_no,
                               std::optional<int64_t> verified_candidate_id) {
  if (sheet.status != repository::kExamAnswerSubmitted) return;
  try {
    examdifficulty::RecordAnswer(store_, &sheet);
  } catch (const std::exception& e) {
    repository::SkipStep("record difficulty", e, {{"sheet_id", sheet.id}});
  }
  // Reached also for a sheet whose difficulty record alone was missing, so the flag is checked
  // again here. The separate try blocks let the wrong book go ahead when the difficulty record
  // fails.
  if (sheet.wrong_book_recorded) return;
  try {
    wrong_book_.RecordFromSubmittedAnswer(sheet, seat_no, verified_candidate_id);
  } catch (const std::exception& e) {
    repository::SkipStep("record wrong book", e, {{"sheet_id", sheet.id}});
  }
}

void StoreHandIns::RecordSessionSheets(int64_t session_id,
                                       std::optional<std::string_view> device_id) {
  const std::vector<repository::SessionExamAnswer> sheets =
      repository::ListSessionExamAnswers(store_, session_id);
  std::vector<repository::SessionDevice> rows;
  for (const repository::SessionExamAnswer& sheet : sheets) {
    // A sheet is skipped only when both flags are set: with difficulty recorded and the wrong book
    // not, it still goes through.
    if (sheet.status != repository::kExamAnswerSubmitted ||
        (sheet.difficulty_stats_recorded && sheet.wrong_book_recorded) ||
        (device_id && sheet.device_id != *device_id)) {
      continue;
    }
    // The devices are read only once a sheet needs them, so a session with nothing to record costs
    // one query.
    if (rows.empty()) rows = repository::ListSessionDevices(store_, session_id);
    std::optional<int64_t> candidate;
    for (const repository::SessionDevice& row : rows) {
      if (row.device_id == sheet.device_id) {
        // Without a matching device row the candidate stays empty, and RecordSheet gets the seat
        // number alone.
        candidate = row.verified_candidate_id;
        break;
      }
    }
    RecordSheet(sheet, sheet.seat_no, candidate);
  }
}

void StoreHandIns::HandInSeat(int64_t session_id, std::string_view device_id) {
  // Stands outside Step so that a refusal reaches the caller and nothing is recorded.
  repository::ForceFinishSeatExam(store_, session_id, device_id);
  Step("record handed-in sheet", session_id, [&] { RecordSessionSheets(session_id, device_id); });
}

void StoreHandIns::CloseEndedExam(int64_t session_id) {
  // Drafts go first, since the recording at the end passes over sheets that are not submitted.
  Step("hand in draft answers", session_id,
       [&] { repository::SubmitDraftSessionExamAnswers(store_, session_id); });
  // A practical exam's seated seats with their recordings first; then every seat holding a
  // sheet, and the submissions still uploading.
  Step("package practical seats", session_id,
       [&] { repository::PackagePracticalExamSubmissions(store_, session_id); });
  Step("hand in seats holding a sheet", session_id,
       [&] { repository::SubmitSheetHoldersSubmissions(store_, session_id); });
  Step("finish submissions", session_id,
       [&] { repository::ForceFinishAllSubmissions(store_, session_id); });
  Step("refresh exam task status", session_id,
       [&] { repository::RefreshExamTaskStatusBySession(store_, session_id); });
  // The callback outlives this call, so it copies the session ID; its own Step catches what
  // RecordSessionSheets throws.
  clock_.After(std::chrono::milliseconds(0), [this, session_id] {
    Step("record handed-in sheets", session_id, [&] { RecordSessionSheets(session_id); });
  });
}

}  // namespace orvella::examhandin
