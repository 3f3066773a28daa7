// The candidate CSV of an exam task: the import template, the import into a task or into every
// task of a bundle, and the export. The format has sixteen columns (the export adds the drawn
// paper's number and name and the draw order); a header row is recognised by any column's key or
// alias, else the file is read by position in one of two older layouts chosen by a record's
// number of cells.
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/examplanning/candidates/candidate_json.h"
#include "internal/features/examplanning/candidates/handler.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_import.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "platform/csv/csv.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::candidates {

namespace {

using repository::ExamCandidateImportRow;

// The columns of the file in the template's order; "draw_order" is recognised on import and not
// read. Any of them marks the first record as the header.
const std::vector<examkit::CsvColumn>& CandidateColumns() {
  static const std::vector<examkit::CsvColumn> columns = {
      {"student_no", {"学号", "考号"}, true},
      {"name", {"姓名"}, true},
      {"grade", {"年级"}, true},
      {"class_name", {"班级"}, true},
      {"group_name", {"分组", "组名"}, true},
      {"seat_no", {"座位", "考位"}, true},
      {"exam_subject", {"学科", "科别", "考试科目"}, true},
      {"exam_site_name", {"考点", "考点名"}, true},
      {"home_school_name", {"所属学校", "学生学校", "来源学校", "本校学校名"}, true},
      {"id_card_no", {"证件号", "身份证号", "身份证件号"}, true},
      {"registration_no", {"报名号"}, true},
      {"admission_ticket_no", {"准考证号"}, true},
      {"student_record_no", {"学籍号"}, true},
      {"gender", {"性别"}, true},
      {"ethnicity", {"民族"}, true},
      {"remark", {"备注"}, true},
      {"draw_order", {"抽签序", "抽签序号"}, true},
  };
  return columns;
}

constexpr std::size_t kCandidateColumnCount = 16;  // the columns a row carries (no draw order)

// The row's fields in the columns' order.
std::vector<std::string*> CandidateFields(ExamCandidateImportRow& r) {
  return {&r.student_no,        &r.name,       &r.grade,           &r.class_name,
          &r.group_name,        &r.seat_no,    &r.exam_subject,    &r.exam_site_name,
          &r.home_school_name,  &r.id_card_no, &r.registration_no, &r.admission_ticket_no,
          &r.student_record_no, &r.gender,     &r.ethnicity,       &r.remark};
}

// The older header-less layouts: fifteen columns without the subject, or seven for short rows.
std::vector<std::string*> PositionalFields(ExamCandidateImportRow& r, std::size_t cells) {
  if (cells > 7) {
    return {&r.student_no,
            &r.name,
            &r.grade,
            &r.class_name,
            &r.group_name,
            &r.seat_no,
            &r.exam_site_name,
            &r.home_school_name,
            &r.id_card_no,
            &r.registration_no,
            &r.admission_ticket_no,
            &r.student_record_no,
            &r.gender,
            &r.ethnicity,
            &r.remark};
  }
  return {&r.student_no, &r.name, &r.grade, &r.class_name, &r.group_name, &r.seat_no, &r.remark};
}

// One parsed record as an import row: with a header the cells come in the columns' order,
// without one by the layout its number of cells picks.
ExamCandidateImportRow CandidateRowFromCSV(std::vector<std::string> record, bool has_header) {
  ExamCandidateImportRow row;
  const std::vector<std::string*> fields =
      has_header ? CandidateFields(row) : PositionalFields(row, record.size());
  record = examkit::Positional(std::move(record), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = std::move(record[i]);
  return row;
}

// The upload's CSV text; refusals answer 400 ("empty csv body", "csv too large", the form's
// read message).
std::string ReadCandidateCSV(const web::Context& c, std::size_t max_bytes) {
  std::string data;
  try {
    data = examkit::ReadUploadCSV(c.req(), max_bytes);
  } catch (const examkit::CsvFileError& e) {
    throw web::HttpError(400, e.what());
  }
  if (data.empty()) throw web::HttpError(400, "empty csv body");
  return data;
}

// The file's data rows, rows without a name dropped; refusals answer 400 ("csv must be utf-8",
// the reader's message, "no data rows").
std::vector<ExamCandidateImportRow> ParseCandidateCSV(std::string_view data) {
  examkit::ParsedCSV parsed;
  try {
    parsed = examkit::ParseExamCSV(data, CandidateColumns());
  } catch (const examkit::CsvFileError& e) {
    throw web::HttpError(400, e.what());
  }
  std::vector<ExamCandidateImportRow> rows;
  rows.reserve(parsed.rows.size());
  for (examkit::ParsedRow& record : parsed.rows) {
    ExamCandidateImportRow row = CandidateRowFromCSV(std::move(record.cells), parsed.has_header);
    if (row.name.empty()) continue;
    row.line = record.line;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw web::HttpError(400, "no data rows");
  return rows;
}

// The identifiers of the file (the export's paper number among them), written so that a
// spreadsheet keeps them as text.
csv::TextColumns CandidateTextColumns(const std::vector<std::string>& header) {
  return csv::ColumnsNamed(header, {"student_no", "seat_no", "id_card_no", "registration_no",
                                    "admission_ticket_no", "student_record_no", "paper_no"});
}

std::vector<std::string> CandidateHeader() {
  std::vector<std::string> header;
  for (std::size_t i = 0; i < kCandidateColumnCount; ++i) {
    header.emplace_back(CandidateColumns()[i].key);
  }
  return header;
}

std::string CurrentYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  return std::to_string(tm.tm_year + 1900);
}

}  // namespace

void Handler::CandidateImportTemplate(web::Context& c) const {
  const std::string site = repository::DefaultExamSiteName(store);
  const std::string y = CurrentYear();
  examkit::SendCSV(
      c, "exam_candidates_template.csv",
      {CandidateHeader(),
       {y + "001", "张三", "初二", "1班", "化学实验室1组", "01", "化学", site, "第一中学",
        "110101200801011234", "BM" + y + "001", "ZK" + y + "001", "XJ" + y + "001", "男", "汉族",
        ""},
       {y + "002", "李四", "初二", "1班", "化学实验室1组", "02", "化学", site, "第二中学", "",
        "BM" + y + "002", "ZK" + y + "002", "XJ" + y + "002", "女", "汉族", "外校考生示例"}},
      CandidateTextColumns(CandidateHeader()));
}

void Handler::ImportCandidates(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const std::vector<ExamCandidateImportRow> rows =
      ParseCandidateCSV(ReadCandidateCSV(c, csv_max_bytes));
  repository::ExamImportResult result;
  try {
    result = repository::ImportExamCandidates(store, task_id, rows, examkit::ReplaceRequested(c));
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  examkit::ReplyImportResult(c, result);
}

void Handler::ImportBundleCandidates(web::Context& c) const {
  const int64_t bundle_id = web::PathInt(c);
  const std::vector<ExamCandidateImportRow> rows =
      ParseCandidateCSV(ReadCandidateCSV(c, csv_max_bytes));
  // A task that cannot take the rows ends the run as the route's failure ("import failed").
  repository::ExamImportResult result;
  try {
    result = repository::ImportExamCandidatesToBundle(store, bundle_id, rows,
                                                      examkit::ReplaceRequested(c));
  } catch (const repository::ExamTaskNotEditable&) {
    repository::AnswerAsFailure();
  }
  examkit::ReplyImportResult(c, result);
}

void Handler::ExportCandidatesCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  RequireCandidateReader(c, store, task_id);
  const int64_t group_id = web::QueryInt(c, "group_id").value_or(0);
  std::vector<std::vector<std::string>> out;
  out.push_back(CandidateHeader());
  out.back().insert(out.back().end(), {"paper_no", "question_bank_name", "draw_order"});
  repository::GetExamTask(store, task_id);  // an unknown task is "not found"
  for (const repository::ExamCandidateRecord& v :
       repository::ListExamCandidates(store, task_id, group_id)) {
    out.push_back({v.student_no, v.name, v.grade, v.class_name, v.group_name, v.seat_no,
                   v.exam_subject, v.exam_site_name, v.home_school_name, v.id_card_no,
                   v.registration_no, v.admission_ticket_no, v.student_record_no, v.gender,
                   v.ethnicity, v.remark, v.paper_no, v.question_bank_name,
                   std::to_string(v.draw_order)});
  }
  const csv::TextColumns text = CandidateTextColumns(out.front());
  examkit::SendCSV(c, "exam_candidates_" + std::to_string(task_id) + ".csv", out, text);
}

}  // namespace orvella::features::examplanning::candidates
