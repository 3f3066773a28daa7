// What the CSV imports and exports of exam planning share: reading the uploaded file, splitting it
// into rows with an optional header, the import reply and the attachment of an export.
//
// Reading rules common to every exam CSV: the text must be valid UTF-8 as a whole ("csv must be
// utf-8"); a byte-order mark is kept as part of the first cell; fields are separated by commas,
// blanks at the start of a field are dropped, quoting is strict RFC 4180 (a malformed record fails
// the file with the reader's message); records may have any number of fields. A header cell is
// trimmed and lower-cased, then recognised by a column's key or one of its aliases; when two cells
// name one column the rightmost wins; unknown cells are ignored.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ExamImportResult;
}

namespace orvella::examkit {

// An upload or file refused as a whole; what() is the 400 reply's error text.
class CsvFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CSV bytes of an import request: the multipart file field "file" (an empty file, or a form
// without that field: "empty csv body"), else the raw body as it is, also when empty. A body
// above `max_bytes` is refused before anything is parsed: "csv too large".
std::string ReadUploadCSV(const web::Request& req, std::size_t max_bytes);

// One column of a format: its key (also its English header) and its other header names.
struct CsvColumn {
  std::string_view key;
  std::vector<std::string_view> aliases;
  // Whether a first record naming this column is a header row.
  bool marks_header = false;
};

// A record of the file: the line it starts on (from 1, the header and blank lines counted) and
// its cells.
struct ParsedRow {
  int line = 0;
  std::vector<std::string> cells;
};

struct ParsedCSV {
  bool has_header = false;
  // Without a header: every non-blank record, its cells trimmed, as long as it is.
  // With a header: every non-blank record after it, one trimmed cell per column of the format
  // (in the format's order; "" where the header lacks the column or the record is short).
  std::vector<ParsedRow> rows;
};

// Splits the file into rows by the rules above. A record with no fields, or one blank field, is
// skipped. Throws CsvFileError ("csv must be utf-8", the reader's message). No rows is not an
// error here: the caller drops its own empty rows first, then answers "no data rows".
ParsedCSV ParseExamCSV(std::string_view data, const std::vector<CsvColumn>& columns);

// The column a header cell names, or -1.
int HeaderColumn(std::string_view cell, const std::vector<CsvColumn>& columns);

// A header-less record read by position: cut or padded to `width` cells.
std::vector<std::string> Positional(std::vector<std::string> record, std::size_t width);

// Whether the query value "replace" asks for a replacement: exactly "1" or "true".
bool ReplaceRequested(const web::Context& c);

// The reply of every exam import: {"imported", "failed", "errors" (left out when empty)}; 200 when
// a row was imported or none failed, else 400 with the same body.
void ReplyImportResult(web::Context& c, const repository::ExamImportResult& r);

// Sends rows as a CSV attachment named `file_name`: content type "text/csv; charset=utf-8",
// every row ending in a line feed, fields quoted where RFC 4180 needs it, the identifiers of the
// `text` columns in the form a spreadsheet opens as text (csv::TextColumns).
void SendCSV(web::Context& c, std::string_view file_name,
             const std::vector<std::vector<std::string>>& rows, const csv::TextColumns& text = {});
// The same for CSV text already written.
void SendCSVText(web::Context& c, std::string_view file_name, std::string text);

}  // namespace orvella::examkit
