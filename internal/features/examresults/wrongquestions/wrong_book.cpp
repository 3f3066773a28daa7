// The wrong-question reports of an exam task: the task report, one question's detail and the
// report's CSV.
#include <string>
#include <vector>

#include "internal/examkit/csv_kit.h"
#include "internal/examwrongbook/task_report.h"
#include "internal/features/examresults/wrongquestions/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "platform/csv/csv.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examresults::wrongquestions {

void Handler::WrongQuestionBook(web::Context& c) const {
  const examwrongbook::Builder builder(store);
  web::ReplyJSON(c, 200, examwrongbook::TaskReportJSON(
                             builder.BuildTaskReport(web::PathInt(c), c.Query("class_name"))));
}

void Handler::WrongQuestionDetail(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::GetExamTask(store, task_id);
  const examwrongbook::Builder builder(store);
  try {
    web::ReplyJSON(c, 200,
                   examwrongbook::QuestionDetailJSON(builder.BuildQuestionDetail(
                       task_id, web::QueryInt(c, "question_bank_id").value_or(0),
                       web::QueryInt(c, "item_id").value_or(0), c.Query("question_id"),
                       c.Query("class_name"), &question_media)));
  } catch (const examwrongbook::InvalidQuestionKey&) {
    throw web::HttpError(400, "question_bank_id, item_id and question_id are required");
  }
}

void Handler::ExportWrongQuestionBookCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const examwrongbook::Builder builder(store);
  examwrongbook::TaskReport report;
  try {
    report = builder.BuildTaskReport(task_id, c.Query("class_name"));
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");  // the export has no not-found reply
  }
  const std::vector<std::vector<std::string>> rows = examwrongbook::TaskReportCSVRows(report);
  // The student numbers, written so that a spreadsheet keeps them as text.
  examkit::SendCSV(c, "wrong_question_book_task_" + std::to_string(task_id) + ".csv", rows,
                   csv::ColumnsNamed(rows.front(), {"学号"}));
}

}  // namespace orvella::features::examresults::wrongquestions
