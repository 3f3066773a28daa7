// Candidate schedules: placing candidates into slots (automatically, by class or grade, by a list,
// from a CSV file), clearing placements, the schedule's summary, and the schedule file's template
// and export.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "internal/features/examplanning/schedules/handler.h"
#include "internal/repository/examplanning/exam_import.h"
#include "internal/repository/examplanning/exam_schedule.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/bind.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::schedules {

namespace {

// Runs a placement and answers the planning store's refusals: the guard 409, the placement
// conflicts 409 when `conflicts_409` (else 400), every other refusal 400 with its text. A missing
// record is the error mapper's 404; a storage failure the route's failure.
template <typename F>
int Placing(bool conflicts_409, F&& place) {
  // The order of the handlers matters: the general ExamPlanningRefusal comes last so that it
  // cannot take the guard or a conflict derived from it and answer 400 for both.
  try {
    return place();
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamPlacementConflict& e) {
    // The automatic placement and the clearing pass false and answer a conflict with 400;
    // placements into a slot named by the caller pass true and answer 409.
    throw web::HttpError(conflicts_409 ? 409 : 400, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

void ReplyAssigned(web::Context& c, int n) { c.JSON(200, web::ojson{{"assigned", n}}); }

// The body of the placements by class and by grade.
struct ScheduleFilterRequest {
  // Both routes bind all four fields, but each hands on its own filter: the class route ignores
  // the grade and the grade route the class. Neither text is required, so a missing one reaches
  // the store as "".
  int64_t exam_group_id = 0;
  int64_t exam_slot_id = 0;
  std::string class_name;
  std::string grade;
};

ScheduleFilterRequest BindScheduleFilter(web::Context& c) {
  ScheduleFilterRequest r;
  web::Binder b(c);
  // A group and a slot must both be sent, as these placements fill one given slot from one given
  // group.
  b.Int("exam_group_id", r.exam_group_id).Required();
  b.Int("exam_slot_id", r.exam_slot_id).Required();
  b.Text("class_name", r.class_name);
  b.Text("grade", r.grade);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return r;
}

// The schedule file: the columns an import reads (a first record naming a student, group or slot
// column is a header row) and the columns of the template and the export.
const std::vector<examkit::CsvColumn>& ScheduleImportColumns() {
  // The order is a contract: the import reads its cells by index, 0 to 3, in this order. The list
  // is built once and shared by later calls. The seat column does not mark a header, so a first
  // record naming just "座位" is taken as data.
  static const std::vector<examkit::CsvColumn> columns = {
      {.key = "student_no", .aliases = {"学号", "学籍号"}, .marks_header = true},
      {.key = "group_name", .aliases = {"分组", "组名"}, .marks_header = true},
      {.key = "slot_no", .aliases = {"场次", "场次号"}, .marks_header = true},
      {.key = "seat_no", .aliases = {"座位", "考位"}},
  };
  return columns;
}

std::vector<std::string> ScheduleFileHeader() {
  // The first four names stand in the order of the import columns, so an exported file can be
  // imported again; the last three are there for the reader. Rows of the template and the export
  // must keep this order.
  return {"student_no", "group_name", "slot_no", "seat_no", "name", "class_name", "grade"};
}

// The student and seat numbers, written so that a spreadsheet keeps them as text.
csv::TextColumns ScheduleTextColumns() {
  // A spreadsheet would otherwise turn a seat "01" into 1. The names must match those in the
  // header.
  return csv::ColumnsNamed(ScheduleFileHeader(), {"student_no", "seat_no"});
}

// A slot number cell: a decimal integer, else 0.
int64_t SlotNoCell(const std::string& cell) { return text::ParseInt64(cell).value_or(0); }

// Writes one array value, so the caller must have written its key just before. `key` is the name
// each entry's own key is given: "exam_subject" for the subject counts, "exam_site_name" for the
// site counts.
void WriteCounts(web::JSONWriter& w,
                 const std::vector<repository::ExamScheduleSummaryCount>& counts, const char* key) {
  w.BeginArray();
  for (const auto& n : counts) {
    w.BeginObject();
    w.Field(key, n.key);
    w.Field("total_candidates", n.total_candidates);
    w.Field("assigned_count", n.assigned_count);
    w.EndObject();
  }
  w.EndArray();
}

void WriteSlot(web::JSONWriter& w, const repository::ExamScheduleSummarySlot& s) {
  w.BeginObject();
  w.Field("slot_id", s.slot_id);
  w.Field("slot_no", s.slot_no);
  w.Field("title", s.title);
  w.OptTime("scheduled_start_at", s.scheduled_start_at);
  w.Field("candidate_count", s.candidate_count);
  w.Field("capacity", s.capacity);
  w.EndObject();
}

void WriteGroup(web::JSONWriter& w, const repository::ExamScheduleSummaryGroup& g) {
  w.BeginObject();
  w.Field("group_id", g.group_id);
  w.Field("group_name", g.group_name);
  w.NonEmpty("exam_subject", g.exam_subject);
  w.NonEmpty("exam_site_name", g.exam_site_name);
  w.Field("total_candidates", g.total_candidates);
  w.Field("assigned_count", g.assigned_count);
  w.Field("unassigned_count", g.unassigned_count);
  w.ListOrNull("slots", g.slots, WriteSlot);  // a group without slots: null
  w.EndObject();
}

}  // namespace

std::string ScheduleSummaryJSON(const repository::ExamScheduleSummary& s) {
  std::string out;
  // A size estimate that saves regrowing the string: 2 groups reserve 256 + 2 * 512 = 1280 bytes.
  // A longer summary still fits, as the string grows when needed.
  out.reserve(256 + s.groups.size() * 512);
  web::JSONWriter w(out);
  w.BeginObject();
  w.Field("task_id", s.task_id);
  w.Field("total_candidates", s.total_candidates);
  w.Field("assigned_count", s.assigned_count);
  w.Field("unassigned_count", s.unassigned_count);
  w.Key("by_subject");
  WriteCounts(w, s.by_subject, "exam_subject");
  w.Key("by_site");
  WriteCounts(w, s.by_site, "exam_site_name");
  w.Key("groups");
  // The array is opened by hand, so a task without groups answers [], unlike a group's slots.
  w.BeginArray();
  for (const auto& g : s.groups) WriteGroup(w, g);
  w.EndArray();
  w.EndObject();
  return out;
}

void Handler::AutoAssignCandidateSchedules(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  ReplyAssigned(
      c, Placing(false, [&] { return repository::AutoAssignCandidateSchedules(store, task_id); }));
}

void Handler::AssignCandidateSchedulesByClass(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const ScheduleFilterRequest r = BindScheduleFilter(c);
  // The slot is the caller's choice, so a conflict over it answers 409.
  ReplyAssigned(c, Placing(true, [&] {
                  return repository::AssignCandidateSchedulesByClass(
                      store, task_id, r.exam_group_id, r.class_name, r.exam_slot_id);
                }));
}

void Handler::AssignCandidateSchedulesByGrade(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const ScheduleFilterRequest r = BindScheduleFilter(c);
  ReplyAssigned(c, Placing(true, [&] {
                  return repository::AssignCandidateSchedulesByGrade(
                      store, task_id, r.exam_group_id, r.grade, r.exam_slot_id);
                }));
}

void Handler::BatchAssignCandidateSchedules(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  int64_t slot_id = 0;
  std::vector<int64_t> candidate_ids;
  web::Binder b(c);
  b.Int("exam_slot_id", slot_id).Required();
  // An empty list is refused with 400 here and does not reach the store.
  b.Ints("candidate_ids", candidate_ids).Required().MinLen(1);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  ReplyAssigned(c, Placing(true, [&] {
                  return repository::BatchAssignCandidateSchedules(store, task_id, candidate_ids,
                                                                   slot_id);
                }));
}

void Handler::ClearCandidateSchedules(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // A missing group or slot is passed to the store as 0, each on its own.
  const int64_t group_id = web::QueryInt(c, "group_id").value_or(0);
  const int64_t slot_id = web::QueryInt(c, "slot_id").value_or(0);
  const int n = Placing(false, [&] {
    return repository::ClearCandidateSchedules(store, task_id, group_id, slot_id);
  });
  // The count has a name of its own here, so ReplyAssigned is not used.
  c.JSON(200, web::ojson{{"cleared", n}});
}

void Handler::ScheduleSummary(web::Context& c) const {
  web::ReplyJSON(c, 200,
                 ScheduleSummaryJSON(repository::GetExamScheduleSummary(store, web::PathInt(c))));
}

void Handler::CandidateScheduleImportTemplate(web::Context& c) const {
  // The sample rows fill all seven header columns in order, and their seats "01" and "02" show why
  // the text columns are passed along.
  examkit::SendCSV(c, "candidate_schedule_template.csv",
                   {ScheduleFileHeader(),
                    {"2025001", "A组-化学实验室", "1", "01", "张三", "1班", "九年级"},
                    {"2025002", "A组-化学实验室", "1", "02", "李四", "1班", "九年级"}},
                   ScheduleTextColumns());
}

void Handler::ImportCandidateSchedulesCSV(web::Context& c) const {
  std::vector<repository::ExamCandidateScheduleImportRow> rows;
  // The whole file is read and parsed before the store is called, so a file that cannot be read
  // changes nothing. This try covers file errors alone; the store's refusal has its own below.
  try {
    const std::string data = examkit::ReadUploadCSV(c.req(), csv_max_bytes);
    examkit::ParsedCSV parsed = examkit::ParseExamCSV(data, ScheduleImportColumns());
    for (examkit::ParsedRow& record : parsed.rows) {
      // With a header the parser's cells are used as they are; without one Positional lays them
      // out by place. The 4 must match the number of import columns, as cells[3] is read below.
      std::vector<std::string> cells = parsed.has_header
                                           ? std::move(record.cells)
                                           : examkit::Positional(std::move(record.cells), 4);
      if (cells[0].empty()) continue;  // no student: not a row of the file
      // A slot cell that is no integer, such as "A1", becomes 0 and the row is still passed on.
      // The line number travels with the row because skipped rows make its position in `rows`
      // differ from its place in the file.
      rows.push_back({.student_no = std::move(cells[0]),
                      .group_name = std::move(cells[1]),
                      .slot_no = SlotNoCell(cells[2]),
                      .seat_no = std::move(cells[3]),
                      .line = record.line});
    }
  } catch (const examkit::CsvFileError& e) {
    throw web::HttpError(400, e.what());
  }
  // Reached by a file with nothing but a header, or with no student number in any row.
  if (rows.empty()) throw web::HttpError(400, "no data rows");
  try {
    examkit::ReplyImportResult(c,
                               repository::ImportCandidateSchedules(store, web::PathInt(c), rows));
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
}

void Handler::ExportCandidateSchedulesCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // The header is the first row, so a task without candidates still exports a file with its column
  // names.
  std::vector<std::vector<std::string>> rows = {ScheduleFileHeader()};
  for (auto& r : repository::ListExamScheduleExportRows(store, task_id)) {
    // The cells follow ScheduleFileHeader by position. A candidate without a slot gets an empty
    // slot cell and not 0. The strings are moved out, as the fetched rows are not used again.
    rows.push_back({std::move(r.student_no), std::move(r.group_name),
                    r.slot_no ? std::to_string(*r.slot_no) : std::string(), std::move(r.seat_no),
                    std::move(r.name), std::move(r.class_name), std::move(r.grade)});
  }
  examkit::SendCSV(c, "candidate_schedule_" + std::to_string(task_id) + ".csv", rows,
                   ScheduleTextColumns());
}

}  // namespace orvella::features::examplanning::schedules
