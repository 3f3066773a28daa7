// The wrong-question reports of an exam task: the task report, one question's detail and the
// report's CSV.
#include <string>
#include <vector>

#include "internal/features/examresults/wrongquestions/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "internal/services/exams/wrongbook/task_report.h"
#include "platform/csv/csv.h"
#include "platform/fiber/fiber.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examresults::wrongquestions {

void Handler::WrongQuestionBook(web::Context& c) const {
  // Every sheet of the task is read and marked: on the blocking pool, off the I/O loop.
  const int64_t task_id = web::PathInt(c);
  const std::string class_name(c.Query("class_name"));
  web::ReplyJSON(c, 200, fiber::Offload([&] {
                   const examwrongbook::Builder builder(store);
                   return examwrongbook::TaskReportJSON(
                       builder.BuildTaskReport(task_id, class_name));
                 }));
}

void Handler::WrongQuestionDetail(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::GetExamTask(store, task_id);
  const int64_t bank_id = web::QueryInt(c, "question_bank_id").value_or(0);
  const int64_t item_id = web::QueryInt(c, "item_id").value_or(0);
  const std::string question_id(c.Query("question_id"));
  const std::string class_name(c.Query("class_name"));
  try {
    web::ReplyJSON(c, 200, fiber::Offload([&] {
                     const examwrongbook::Builder builder(store);
                     return examwrongbook::QuestionDetailJSON(builder.BuildQuestionDetail(
                         task_id, bank_id, item_id, question_id, class_name, &question_media));
                   }));
  } catch (const examwrongbook::InvalidQuestionKey&) {
    throw web::HttpError(400, "question_bank_id, item_id and question_id are required");
  }
}

void Handler::ExportWrongQuestionBookCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const std::string class_name(c.Query("class_name"));
  std::vector<std::vector<std::string>> rows;
  try {
    rows = fiber::Offload([&] {
      const examwrongbook::Builder builder(store);
      return examwrongbook::TaskReportCSVRows(builder.BuildTaskReport(task_id, class_name));
    });
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");  // the export has no not-found reply
  }
  // The student numbers, written so that a spreadsheet keeps them as text.
  examkit::SendCSV(c, "wrong_question_book_task_" + std::to_string(task_id) + ".csv", rows,
                   csv::ColumnsNamed(rows.front(), {"学号"}));
}

}  // namespace orvella::features::examresults::wrongquestions
