/*
 * Lists and replaces an exam task's papers and draws papers for its candidates. A replacement is
 * bound completely before the store is called, so a bad row leaves the stored papers as they were.
 * The replacement and the draw both run inside AnswerPlanningChange, which handles the store's
 * refusals, while the plain list goes to the store directly.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/examplanning/papers/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/services/exams/forms/request.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::papers {

namespace {

// The body of a replacement: "papers", a non-empty list of {"paper_subject", "question_bank_id",
// "sort_order"}.
std::vector<repository::ExamTaskPaperInput> BindPapers(web::Context& c) {
  web::json raw;
  web::Binder b(c);
  // The check refuses an empty list but lets a value that is no array through, so that {"papers":
  // 5} gets the type error below and not a "min" message.
  b.Raw("papers", raw).Required().Check("min", [](const web::json& v) {
    return !v.is_array() || !v.empty();
  });
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  if (!raw.is_array()) web::ListTypeError("papers", raw, "[]ExamTaskPaperInput");
  std::vector<repository::ExamTaskPaperInput> out;
  for (const web::json& item : raw) {
    if (!item.is_object()) web::ListTypeError("papers", item, "ExamTaskPaperInput");
    repository::ExamTaskPaperInput in;
    // Each item is turned back into text because the binder reads a body of its own; the first bad
    // row ends the request.
    web::Binder row(item.dump());
    row.Text("paper_subject", in.paper_subject);
    row.Int("question_bank_id", in.question_bank_id);
    row.Int("sort_order", in.sort_order);
    if (!row.Ok()) throw web::HttpError(400, row.Message());
    out.push_back(std::move(in));
  }
  return out;
}

web::ojson PaperItems(const std::vector<repository::ExamTaskPaper>& papers) {
  web::ojson items = web::ojson::array();
  for (const auto& p : papers) items.push_back(ToJSON(p));
  return web::ojson{{"items", std::move(items)}};
}

}  // namespace

void Handler::ListPapers(web::Context& c) const {
  c.JSON(200, PaperItems(repository::ListExamTaskPapers(store, web::PathInt(c))));
}

void Handler::ReplacePapers(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const std::vector<repository::ExamTaskPaperInput> papers = BindPapers(c);
  c.JSON(200, PaperItems(examkit::AnswerPlanningChange(
                  [&] { return repository::ReplaceExamTaskPapers(store, id, papers); })));
}

void Handler::DrawPapers(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Just the exact values "1" and "true" ask for a reshuffle; "TRUE" or "yes" draws without one.
  const std::string reshuffle = c.Query("reshuffle");
  const int assigned = examkit::AnswerPlanningChange([&] {
    return repository::AssignExamCandidatePapers(store, id, reshuffle == "1" || reshuffle == "true",
                                                 {});
  });
  c.JSON(200, web::ojson{{"assigned", assigned}});
}

}  // namespace orvella::features::examplanning::papers
