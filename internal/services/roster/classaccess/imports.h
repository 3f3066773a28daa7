// The roster's import files: the CSV bytes of an import request, its data rows, and the sample
// files the students' and the teacher assignments' imports offer. The import endpoints of the
// roster features use these, so every import reads its file the same way.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::rosterkit {

// An import file refused as a whole; what() is the reply's error text.
class CsvBodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CSV bytes of an import request: the multipart file field "file", else the raw body.
// Throws CsvBodyError: the multipart failure's text, or "empty csv body".
std::string ReadImportCSV(const web::Request& req);

// A record of an import file: the line it starts on (from 1, the header and blank lines counted)
// and its fields.
struct ImportRow {
  int line = 0;
  std::vector<std::string> fields;
};

// The records of an import file that are left after an optional header (its first field, trimmed
// and lower-cased, is one of `header_names`) and blank records, each cut or padded to `width`
// trimmed fields. A leading byte-order mark is dropped. Throws CsvBodyError: "csv must be utf-8",
// the reader's syntax error, "no data rows", "too many rows: at most <kMaxImportRows>".
std::vector<ImportRow> ParseImportRows(std::string_view data,
                                       const std::vector<std::string_view>& header_names,
                                       size_t width);

// Data rows of one roster import file at most.
inline constexpr size_t kMaxImportRows = 5000;

// The student import template and the teacher assignment import template (CR LF lines, no BOM),
// each of which imports as it stands.
std::string StudentImportTemplateCSV();
std::string TeacherAssignmentImportTemplateCSV();

}  // namespace orvella::rosterkit
