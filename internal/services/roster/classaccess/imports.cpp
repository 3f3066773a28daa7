/*
 * Turns an import request into trimmed rows of a fixed width, and builds sample files that the
 * same parser accepts. ReadImportCSV supplies the bytes and ParseImportRows the rows; multipart
 * and CSV syntax errors both leave as CsvBodyError, so a caller handles one type. A file is
 * refused as a whole, without partial rows.
 */
#include "internal/services/roster/classaccess/imports.h"

#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/multipart.h"

namespace orvella::rosterkit {

std::string ReadImportCSV(const web::Request& req) {
  try {
    return web::ImportFileOrBody(req.Header("Content-Type"), req.body);
  } catch (const web::MultipartError& e) {
    throw CsvBodyError(e.what());
  }
}

std::vector<ImportRow> ParseImportRows(std::string_view data,
                                       const std::vector<std::string_view>& header_names,
                                       size_t width) {
  if (!text::ValidUTF8(data)) throw CsvBodyError("csv must be utf-8");
  std::vector<csv::NumberedRow> records;
  try {
    records = csv::ReadAllNumbered(data, {.trim_leading_space = true, .strip_bom = true});
  } catch (const csv::ParseError& e) {
    throw CsvBodyError(e.what());
  }
  std::vector<ImportRow> rows;
  for (size_t i = 0; i < records.size(); ++i) {
    const csv::Row& r = records[i].fields;
    // Only the file's side is lower-cased, so header_names must be lower-case already: "
    // Student_NO " matches "student_no".
    if (i == 0 && !r.empty()) {
      const std::string first = text::ToLower(text::TrimSpace(r[0]));
      bool header = false;
      for (std::string_view name : header_names) header = header || first == name;
      if (header) continue;
    }
    // A lone blank field is a blank line, but " , " has two fields and becomes a row of empty
    // strings.
    if (r.empty() || (r.size() == 1 && text::TrimSpace(r[0]).empty())) continue;
    // The reader's line number is kept because the index i falls behind it once a quoted field
    // spans lines.
    ImportRow row{.line = static_cast<int>(records[i].line),
                  .fields = std::vector<std::string>(width)};
    // With width 3, "2" gives {"2", "", ""} and "1,b,c,d" loses its "d".
    for (size_t f = 0; f < width && f < r.size(); ++f) row.fields[f] = text::TrimSpace(r[f]);
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw CsvBodyError("no data rows");
  // Checked after the header and blank records are gone, so a header plus 5000 data rows still
  // passes.
  if (rows.size() > kMaxImportRows) {
    throw CsvBodyError("too many rows: at most " + std::to_string(kMaxImportRows));
  }
  return rows;
}

std::string StudentImportTemplateCSV() {
  csv::Writer w;
  // The student and ID-card numbers, written so that a spreadsheet keeps them as text.
  const csv::TextColumns text = {0, 2};
  w.WriteRow({"student_no", "name", "id_card_no", "gender", "phone", "remark"});
  w.WriteRow({"2024001", "张三", "110101200801011234", "男", "13800138001", ""}, text);
  w.WriteRow({"2024002", "李四", "11010120080202234X", "女", "13900139002", ""}, text);
  return w.Take();
}

std::string TeacherAssignmentImportTemplateCSV() {
  csv::Writer w;
  w.WriteRow({"username", "college_name", "major_name", "class_name", "assignment_type", "remark"});
  w.WriteRow({"13800138001", "信息工程学院", "计算机应用技术", "", "主讲", ""});
  w.WriteRow({"13800138001", "机电工程学院", "机电一体化技术", "", "兼职", ""});
  // A class row names its major too, so that the sample imports as it stands.
  w.WriteRow({"13900139002", "信息工程学院", "计算机应用技术", "2024级1班", "班主任", ""});
  return w.Take();
}

}  // namespace orvella::rosterkit
