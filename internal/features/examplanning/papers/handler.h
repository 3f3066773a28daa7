// The endpoints of papers, the paper draw (papers.cpp) and the task copy (clone.cpp).
#pragma once

#include "internal/features/examplanning/papers/papers.h"
#include "internal/repository/examplanning/exam_task_json.h"  // ToJSON(ExamTask)
#include "internal/services/exams/forms/plan_json.h"          // ToJSON(ExamTaskPaper)
#include "platform/web/web.h"

namespace orvella::features::examplanning::papers {

using examkit::ToJSON;

struct Handler : PapersDeps {
  // GET /exam-tasks/:id/papers
  void ListPapers(web::Context& c) const;
  // PUT /exam-tasks/:id/papers: storage failures answer 400 with their texts, like the refusals.
  void ReplacePapers(web::Context& c) const;
  // POST /exam-tasks/:id/draw-papers?reshuffle=1|true
  void DrawPapers(web::Context& c) const;
  // POST /exam-tasks/:id/clone: the body is optional; 201 with the copy.
  void CloneTask(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::papers
