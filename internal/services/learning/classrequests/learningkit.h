// The request steps the class learning features share: the semester a learning route reads, the
// class of the path behind the teaching-scope guard, the student of the path and the required
// textbook, each with the refusal every learning route gives.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::learningkit {

// The query's "semester_id": a decimal integer above 0 when present and not empty (else
// HttpError 400 "invalid semester_id"); absent or empty, the current semester, or none.
std::optional<int64_t> LearningSemester(const web::Context& c, repository::Store& store);

// The ":id" class (400 "invalid class id"), then the teaching-scope guard.
int64_t LearningClass(web::Context& c, repository::Store& store);

// The ":studentId" path value: above 0, else HttpError 400 "invalid student id".
int64_t LearningStudent(const web::Context& c);

// The query's "textbook_id": above 0, else HttpError 400 "textbook_id required".
int64_t RequiredTextbook(const web::Context& c);

}  // namespace orvella::learningkit
