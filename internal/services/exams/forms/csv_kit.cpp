/*
 * Carries exam CSV both ways: request body to text, text to rows in a format's column order, and
 * rows back to an attachment. ReadUploadCSV yields the text that ParseExamCSV splits, and
 * HeaderColumn decides for each cell of the first record which column it names. Errors of the
 * multipart and CSV readers are rethrown as CsvFileError, so a bad file surfaces as one type.
 * Nothing is kept between calls.
 */
#include "internal/services/exams/forms/csv_kit.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "internal/repository/examplanning/exam_import.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/multipart.h"

namespace orvella::examkit {

std::string ReadUploadCSV(const web::Request& req, std::size_t max_bytes) {
  // The limit counts the whole body, so for a form the boundaries and part headers use up some of
  // `max_bytes` too.
  if (req.body.size() > max_bytes) throw CsvFileError("csv too large");
  const std::string content_type = req.Header("Content-Type");
  if (!web::IsMultipartForm(content_type)) return std::string(req.body);
  std::optional<std::string> file;
  try {
    file = web::MultipartFormFile(content_type, req.body, "file");
  } catch (const web::MultipartError& e) {
    throw CsvFileError(e.what());
  }
  // A form without the file leaves nothing to read: its raw text is no CSV.
  if (!file || file->empty()) throw CsvFileError("empty csv body");
  return std::move(*file);
}

int HeaderColumn(std::string_view cell, const std::vector<CsvColumn>& columns) {
  const std::string name = text::ToLower(text::TrimSpace(cell));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The cell is lower-cased but the key and aliases are not, so they must be written in lower
    // case to match. If two columns share a name, the earlier one gets the cell.
    if (name == columns[i].key) return static_cast<int>(i);
    for (std::string_view alias : columns[i].aliases) {
      if (name == alias) return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<std::string> Positional(std::vector<std::string> record, std::size_t width) {
  record.resize(width);
  return record;
}

ParsedCSV ParseExamCSV(std::string_view data, const std::vector<CsvColumn>& columns) {
  if (!text::ValidUTF8(data)) throw CsvFileError("csv must be utf-8");
  std::vector<csv::NumberedRow> records;
  try {
    // With the mark kept, a first cell of mark plus "group_name" names no column; the file still
    // has a header if another cell, such as "seat_no", marks one.
    records = csv::ReadAllNumbered(data, {.trim_leading_space = true, .strip_bom = false});
  } catch (const csv::ParseError& e) {
    throw CsvFileError(e.what());
  }
  ParsedCSV out;
  std::vector<int> position(columns.size(), -1);
  std::size_t first = 0;
  if (!records.empty()) {
    const csv::Row& head = records[0].fields;
    for (std::size_t i = 0; i < head.size(); ++i) {
      const int col = HeaderColumn(head[i], columns);
      if (col < 0) continue;
      position[static_cast<std::size_t>(col)] = static_cast<int>(i);  // the rightmost wins
      // One marking cell is enough. Positions noted from a record that turns out to be data do no
      // harm, as they are read only when has_header is set.
      out.has_header = out.has_header || columns[static_cast<std::size_t>(col)].marks_header;
    }
    if (out.has_header) first = 1;
  }
  for (std::size_t r = first; r < records.size(); ++r) {
    const csv::Row& rec = records[r].fields;
    // A line holding just "," has two blank fields, so it is kept as a row.
    if (rec.empty() || (rec.size() == 1 && text::TrimSpace(rec[0]).empty())) continue;
    ParsedRow row{.line = static_cast<int>(records[r].line)};
    if (out.has_header) {
      row.cells.resize(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const int at = position[c];
        // With columns group_name, seat_no and the header "seat_no,group_name", position is {1,
        // 0}. The record "01" has no field 1, so its cells become {"", "01"}.
        if (at >= 0 && static_cast<std::size_t>(at) < rec.size()) {
          row.cells[c] = text::TrimSpace(rec[static_cast<std::size_t>(at)]);
        }
      }
    } else {
      row.cells.reserve(rec.size());
      for (const std::string& cell : rec) row.cells.push_back(text::TrimSpace(cell));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

bool ReplaceRequested(const web::Context& c) {
  const std::string v = c.Query("replace");
  return v == "1" || v == "true";
}

void ReplyImportResult(web::Context& c, const repository::ExamImportResult& r) {
  web::ojson body = web::ojson::object();
  body["imported"] = r.imported;
  body["failed"] = r.failed;
  if (!r.errors.empty()) body["errors"] = r.errors;
  // 3 imported and 2 failed gives 200, 0 and 2 gives 400, and 0 and 0 gives 200.
  c.JSON(r.imported > 0 || r.failed == 0 ? 200 : 400, body);
}

void SendCSV(web::Context& c, std::string_view file_name,
             const std::vector<std::vector<std::string>>& rows, const csv::TextColumns& text) {
  csv::Writer w({.crlf = false});
  for (const auto& row : rows) w.WriteRow(row, text);
  SendCSVText(c, file_name, w.Take());
}

void SendCSVText(web::Context& c, std::string_view file_name, std::string text) {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(file_name));
  c.Data(200, csv::kContentType, std::move(text));
}

}  // namespace orvella::examkit
