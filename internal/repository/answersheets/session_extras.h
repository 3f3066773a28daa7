// Classroom practice of a lesson: the session's practice paper (question_bank_id) and the time
// the current practice was started (classroom_practice_started_at), the counts that tell whether
// students have answered, and the clearing of what they handed in.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct Session;

// Chooses the paper and clears the start time (chosen, not started). Returns the session read
// again; NotFound when no session changed.
Session SelectClassroomPracticePaper(Store& store, int64_t session_id, int64_t question_bank_id);
// Stamps the start time with the database's current time, only while a paper is chosen. Returns
// the session read again; NotFound when no session changed (also a session without a paper).
Session MarkClassroomPracticeStarted(Store& store, int64_t session_id);
// Clears the paper and the start time. Returns the session read again; NotFound when no session
// changed.
Session ClearClassroomPractice(Store& store, int64_t session_id);

// The session's answer sheets in status "submitted".
int64_t CountSubmittedSessionExamAnswers(Store& store, int64_t session_id);

struct ClassroomPracticeArtifacts {
  int64_t answers = 0;      // answer sheets, any status
  int64_t submissions = 0;  // submissions "submitted" or "reviewed"
  int64_t files = 0;        // files of any submission of the session
  int64_t Total() const { return answers + submissions + files; }
};
// The three counts in one statement.
ClassroomPracticeArtifacts CountClassroomPracticeArtifacts(Store& store, int64_t session_id);

// Deletes every answer sheet of the session; the number deleted.
int64_t ClearSessionExamAnswers(Store& store, int64_t session_id);

// Throws away the session's practice work, four statements in this order, stopping at the first
// failure (the ones before stay done; a repeated call finishes the work): the answer sheets
// deleted; the submissions' file rows deleted (the stored objects stay); every submission reset to
// "uploading" without hand-in time, scores, review or grading state; the terminals' rows
// "submitted" put back to "running". Submissions and terminal rows themselves stay.
void ClearClassroomPracticeArtifacts(Store& store, int64_t session_id);

}  // namespace orvella::repository
