// The practice endpoints, made by the Register functions (rows.cpp): classroom practice at the
// teacher's console (classroom.cpp) and practice papers at terminals (papers.cpp,
// authoring.cpp).
#pragma once

#include <cstdint>

#include "internal/features/practice/practice.h"
#include "internal/push/pusher.h"
#include "platform/web/web.h"

namespace orvella::features::practice {

struct Handler : PracticeDeps {
  // ---- Classroom practice of a running lesson (classroom.cpp)
  // POST /lessons/:id/classroom-practice/select {"question_bank_id", "confirm_clear_answers"}
  void SelectClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/classroom-practice/start {"confirm_clear_answers"} (optional body)
  void StartClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/classroom-practice/clear {"confirm_clear_answers"} (optional body)
  void ClearClassroomPractice(web::Context& c) const;
  // POST /lessons/:id/end-practice: every terminal of the running session leaves its practice.
  void EndPractice(web::Context& c) const;

  // ---- Practice papers at terminals
  // GET /device/practice-papers: enabled papers as cards, 12 a page by default, at most 48
  // (papers.cpp).
  void ListPracticePapers(web::Context& c) const;
  // GET /device/practice-papers/:id: one enabled paper with its question-bank block (papers.cpp).
  void GetPracticePaper(web::Context& c) const;
  // POST /device/practice-papers: a draft paper authored for a teacher (authoring.cpp).
  void CreatePracticePaper(web::Context& c) const;
};

}  // namespace orvella::features::practice
