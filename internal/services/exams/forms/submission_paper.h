// The paper an exam submission answers, shared by the grade detail's marking and the bound of
// the marks given to the submission.
#pragma once

#include <cstdint>
#include <optional>

namespace orvella::repository {
struct Store;
struct Submission;
struct SubmissionGradingPlace;
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::examkit {

// The seat's answer sheet's paper when there is a sheet with one, else the paper of the seat
// (its candidate's drawn paper, else the session's own); none when nothing names one. A failed
// seat lookup is logged and counts as none.
std::optional<int64_t> SubmissionPaper(repository::Store& store, const repository::Submission& sub,
                                       const repository::SessionExamAnswer* sheet);

// Refuses a mark given to the submission outside 0 to the full marks of its paper
// (repository::PaperFullMarks): 400 "score out of range". No mark passes.
void CheckSubmissionMark(repository::Store& store, int64_t submission_id,
                         std::optional<int64_t> score);

// The seat's answer sheet of a submission at its place; none without a seat or a sheet.
std::optional<repository::SessionExamAnswer> SubmissionSheet(
    repository::Store& store, const repository::Submission& sub,
    const repository::SubmissionGradingPlace& place);

}  // namespace orvella::examkit
