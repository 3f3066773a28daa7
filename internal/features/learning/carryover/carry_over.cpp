// The carry-over of a semester's learning into the semester of the path.
#include <cstdint>

#include "internal/features/learning/carryover/handler.h"
#include "internal/repository/learning/semester_carry_over.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::learning::carryover {

web::ojson ToJSON(const repository::SemesterCarryResult& r) {
  web::ojson j = web::ojson::object();
  j["from_semester_id"] = r.from_semester_id;
  j["to_semester_id"] = r.to_semester_id;
  j["states_copied"] = r.states_copied;
  j["evidence_copied"] = r.evidence_copied;
  return j;
}

void Handler::CarryOverSemesterLearning(web::Context& c) const {
  int64_t from_semester_id = 0;
  bool copy_evidence = false;
  web::Binder b(c);
  b.Int("from_semester_id", from_semester_id).Required();
  b.Bool("copy_evidence", copy_evidence);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // A path id that is not a whole number reads 0 and is refused by the copy.
  const int64_t to_semester_id = web::PathInt(c);
  // A refused copy (a semester missing, the same semester twice) answers 400 with its text; a
  // failed copy is the route's failure.
  c.JSON(200, ToJSON(repository::CarryOverLearningSemester(store, from_semester_id, to_semester_id,
                                                           copy_evidence)));
}

}  // namespace orvella::features::learning::carryover
