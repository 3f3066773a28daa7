// What every exam endpoint answering with a candidate shares: who may read a task's candidates,
// the candidate's reply with the download URL of its photo, and the check of a photo key given to
// a candidate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct ExamCandidateRecord;
struct Store;
}  // namespace orvella::repository

namespace orvella::candidatemedia {
class Photos;
}

namespace orvella::features::examplanning::candidates {

// A task's candidates, with their ID-card numbers, admission tickets and photos, are read by the
// exam managers (role admin or exam_staff, or a role group holding an exam manager's permissions)
// and by the holders of a post in that task (RequireExamStaff lets in every proctor, grader and
// draw staff account, posted or not); anyone else is refused 403 "permission denied".
void RequireCandidateReader(const web::Context& c, repository::Store& store, int64_t exam_task_id);

// The candidate's form (repository/examplanning/exam_candidate_json.h) with "photo_url" when it has
// a photo key and an address can be signed.
web::ojson CandidateReply(candidatemedia::Photos& photos, const repository::ExamCandidateRecord& c);

// A photo key given to a candidate of the task, trimmed: an empty key (no photo) and the
// candidate's own stored key (`own_key`, "" for a new candidate; a copied task keeps its source's
// keys) pass; any other must lie in the task's photo folder, else 400 "invalid object key prefix";
// with the photo service off 503 "storage unavailable". Returns the trimmed key.
std::string CheckCandidatePhotoKey(candidatemedia::Photos& photos, int64_t exam_task_id,
                                   const std::string& key, const std::string& own_key);

}  // namespace orvella::features::examplanning::candidates
