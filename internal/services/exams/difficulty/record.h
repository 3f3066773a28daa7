// Turns a submitted answer sheet into question difficulty statistics, at most once per sheet.
#pragma once

#include "internal/repository/answersheets/session_exam_answer.h"

namespace orvella::examdifficulty {

// Does nothing for an absent sheet, one already counted or one without a paper (ID not above 0).
// Otherwise marks the sheet's answers against its grading items (the delivered paper, else the
// paper's items; a failed read throws) and, when there are items, counts one answer per marked
// question with a verdict under its card question id and flags the sheet, both in one
// transaction that only the first recording of the sheet gets (a sheet without such questions
// is flagged all the same). No items: nothing counted, the flag stays false.
void RecordAnswer(repository::Store& store, const repository::SessionExamAnswer* sheet);

}  // namespace orvella::examdifficulty
