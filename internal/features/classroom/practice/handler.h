// The classroom practice endpoints (classroom.cpp).
#pragma once

#include "internal/features/classroom/practice/practice.h"
#include "platform/web/web.h"

namespace orvella::features::classroom::practice {

struct Handler : PracticeDeps {
  // POST /lessons/:id/classroom-practice/select {"question_bank_id", "confirm_clear_answers"}
  void SelectClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/classroom-practice/start {"confirm_clear_answers"} (optional body)
  void StartClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/classroom-practice/clear {"confirm_clear_answers"} (optional body)
  void ClearClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/end-practice: every terminal of the running session leaves its practice.
  void EndPractice(web::Context& c) const;
};

}  // namespace orvella::features::classroom::practice
