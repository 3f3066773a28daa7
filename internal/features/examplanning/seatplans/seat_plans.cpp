// A room group's seat plan (list, replace, generate from the room, delete one seat) and the
// task-wide seat-plan CSV: template, import with optional replacement, export.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/features/examplanning/seatplans/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_import.h"
#include "internal/repository/examplanning/exam_seat_plan.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "platform/csv/csv.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::seatplans {

namespace {

// The columns of the seat-plan file, in file order; the export adds "draw_order".
const std::vector<examkit::CsvColumn>& SeatPlanColumns() {
  // The order is a contract: ReadSeatPlanFile reads cells 0 to 4 by it, and the template and
  // export rows are written in it. A new or moved column must be changed in all of these places.
  static const std::vector<examkit::CsvColumn> columns = {
      {"group_name", {"分组", "组名", "分组号"}, true},
      {"seat_no", {"座位", "考位", "桌子编号"}, true},
      {"paper_no", {"卷号", "试卷号", "试卷编号"}, true},
      {"student_no", {"学号", "考号"}, false},
      {"remark", {"备注"}, false},
  };
  return columns;
}

web::ojson SeatPlanJSON(const repository::ExamGroupSeatPlan& p) {
  web::ojson j;
  j["id"] = p.id;
  j["exam_task_id"] = p.exam_task_id;
  j["exam_group_id"] = p.exam_group_id;
  j["seat_no"] = p.seat_no;
  web::PutOpt(j, "question_bank_id", p.question_bank_id);
  web::PutNonEmpty(j, "question_bank_name", p.question_bank_name);
  web::PutNonEmpty(j, "paper_no", p.paper_no);
  // Assigned directly, so an empty remark still appears as a key in the reply.
  j["remark"] = p.remark;
  return j;
}

void ReplySeatPlans(web::Context& c, const std::vector<repository::ExamGroupSeatPlan>& plans) {
  // Starts as an array because a default ojson is null; a group without seats then answers
  // "items":[].
  web::ojson items = web::ojson::array();
  for (const auto& p : plans) items.push_back(SeatPlanJSON(p));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// The "items" of a replacement: required (null or absent refused, [] accepted), each an object
// bound like a body of its own.
std::vector<repository::ExamGroupSeatPlanInput> BindSeatPlanItems(web::Context& c) {
  web::json raw;
  web::Binder b(c);
  b.Raw("items", raw).Required();
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // Checked before the loop, since nlohmann json also lets an object or a single value be sized
  // and iterated.
  if (!raw.is_array()) web::ListTypeError("items", raw, "[]ExamGroupSeatPlanInput");
  std::vector<repository::ExamGroupSeatPlanInput> items;
  items.reserve(raw.size());
  for (const web::json& item : raw) {
    if (!item.is_object()) web::ListTypeError("items", item, "ExamGroupSeatPlanInput");
    repository::ExamGroupSeatPlanInput in;
    // The item is turned back into text so that the same binder rules apply to it as to a request
    // body. The first item that does not bind ends the request with its message, before the store
    // is called.
    web::Binder ib(item.dump());
    ib.Text("seat_no", in.seat_no);
    ib.Int("question_bank_id", in.question_bank_id);
    ib.Text("remark", in.remark);
    if (!ib.Ok()) throw web::HttpError(400, ib.Message());
    items.push_back(std::move(in));
  }
  return items;
}

// Runs a change of one group's plan and answers the store's refusals: a missing group 404
// "group not found", the guard 409, a planning rule 400 with its text.
template <typename F>
void GroupPlanWrite(F&& write) {
  // The reply is sent inside write too, so it goes out only after the store call returned.
  // Exceptions of other types pass through to the route.
  try {
    write();
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "group not found");
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

// The rows of an uploaded file, in file order, without those naming neither group nor seat.
std::vector<repository::ExamSeatPlanImportRow> ReadSeatPlanFile(web::Context& c,
                                                                std::size_t max_bytes) {
  examkit::ParsedCSV parsed;
  try {
    // The size limit applies while the upload is read, before parsing. Both steps report a bad
    // file as CsvFileError.
    parsed = examkit::ParseExamCSV(examkit::ReadUploadCSV(c.req(), max_bytes), SeatPlanColumns());
  } catch (const examkit::CsvFileError& e) {
    throw web::HttpError(400, e.what());
  }
  std::vector<repository::ExamSeatPlanImportRow> rows;
  rows.reserve(parsed.rows.size());
  for (examkit::ParsedRow& record : parsed.rows) {
    std::vector<std::string>& cells = record.cells;
    // The fixed indexes below need five cells in column order. Without a header line there are no
    // names to go by, so the cells are taken by position.
    if (!parsed.has_header) cells = examkit::Positional(std::move(cells), SeatPlanColumns().size());
    // A row with just one of the two is kept for the import to judge: an empty group with seat
    // "03" stays, while a row holding only a student number is dropped.
    if (cells[0].empty() && cells[1].empty()) continue;
    // The line number comes from the parsed record and not from the position in rows, so dropped
    // rows do not shift it.
    rows.push_back({std::move(cells[0]), std::move(cells[1]), std::move(cells[2]),
                    std::move(cells[3]), std::move(cells[4]), record.line});
  }
  return rows;
}

// Returns a fresh copy, which lets the export append a column without touching the shared column
// list.
std::vector<std::string> SeatPlanHeader() {
  std::vector<std::string> header;
  for (const examkit::CsvColumn& col : SeatPlanColumns()) header.emplace_back(col.key);
  return header;
}

// The seat, paper and student numbers, written so that a spreadsheet keeps them as text.
csv::TextColumns SeatPlanTextColumns() {
  // The positions are worked out from the import header. They also hold for the export because
  // draw_order is appended after the last of these columns.
  return csv::ColumnsNamed(SeatPlanHeader(), {"seat_no", "paper_no", "student_no"});
}

}  // namespace

void Handler::ListSeatPlans(web::Context& c) const {
  ReplySeatPlans(c, repository::ListExamGroupSeatPlans(store, web::PathInt(c)));
}

void Handler::ReplaceSeatPlans(web::Context& c) const {
  const int64_t group_id = web::PathInt(c);
  // The body is bound before the store is touched, so a malformed list leaves the existing plan as
  // it was.
  const std::vector<repository::ExamGroupSeatPlanInput> items = BindSeatPlanItems(c);
  GroupPlanWrite(
      [&] { ReplySeatPlans(c, repository::ReplaceExamGroupSeatPlans(store, group_id, items)); });
}

void Handler::GenerateSeatPlans(web::Context& c) const {
  const int64_t group_id = web::PathInt(c);
  GroupPlanWrite([&] {
    const int created = repository::GenerateExamGroupSeatPlans(store, group_id);
    c.JSON(200, web::ojson{{"created", created}});
  });
}

void Handler::DeleteSeatPlan(web::Context& c) const {
  try {
    // Only the guard is translated here; other failures leave through the route, and the 204 below
    // is reached only after the deletion returned.
    repository::DeleteExamGroupSeatPlan(store, web::PathInt(c));
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  c.Status(204);
}

void Handler::SeatPlanImportTemplate(web::Context& c) const {
  // The second sample row leaves student_no empty, showing a seat with a paper but no student.
  examkit::SendCSV(c, "exam_seat_plans_template.csv",
                   {SeatPlanHeader(),
                    {"A组-化学实验室", "01", "CHEM-A", "2024001", ""},
                    {"A组-化学实验室", "02", "CHEM-B", "", ""}},
                   SeatPlanTextColumns());
}

void Handler::ImportSeatPlansCSV(web::Context& c) const {
  const bool replace = examkit::ReplaceRequested(c);
  const std::vector<repository::ExamSeatPlanImportRow> rows = ReadSeatPlanFile(c, csv_max_bytes);
  // Refused before the store call, so a file with nothing but a header cannot reach a replacing
  // import and empty the plans.
  if (rows.empty()) throw web::HttpError(400, "no data rows");
  repository::ExamImportResult result;
  try {
    result = repository::ImportExamTaskSeatPlans(store, web::PathInt(c), rows, replace);
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  examkit::ReplyImportResult(c, result);
}

void Handler::ExportSeatPlansCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // The result is not used: the call is there to throw NotFound for a missing task, which would
  // otherwise get a file with just the header.
  repository::GetExamTask(store, task_id);
  std::vector<std::vector<std::string>> lines = {SeatPlanHeader()};
  lines.front().emplace_back("draw_order");
  for (const auto& r : repository::ListExamTaskSeatPlanExportRows(store, task_id)) {
    // The cells follow SeatPlanColumns, with draw_order last to match the header cell added above.
    lines.push_back({r.group_name, r.seat_no, r.paper_no, r.student_no, r.remark,
                     std::to_string(r.draw_order)});
  }
  examkit::SendCSV(c, "exam_seat_plans_" + std::to_string(task_id) + ".csv", lines,
                   SeatPlanTextColumns());
}

}  // namespace orvella::features::examplanning::seatplans
