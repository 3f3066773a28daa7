// CSV reading and writing (RFC 4180) for every import and export of the server.
//
//   auto rows = csv::ReadAll(bytes, {.trim_leading_space = true});   // throws csv::ParseError
//   csv::Writer w;
//   w.WriteRow({"username", "display_name"});
//   ctx.SetHeader("Content-Disposition", csv::AttachmentDisposition("users.csv"));
//   ctx.Data(200, csv::kContentType, w.Take());
//
// Reading: fields are separated by commas; a field may be enclosed in double quotes, where a
// doubled quote stands for one quote and line breaks are part of the field. A quote inside a field
// that is not enclosed, and a lone quote inside an enclosed field, are syntax errors, and so is a
// NUL byte anywhere (no stored text may hold one). Lines may end in CR LF or LF; empty lines are
// skipped; rows may have any number of fields. A leading UTF-8 byte-order mark is dropped. The
// single quote an export puts before formula text (see WriteOptions) is dropped again, and an
// identifier in its text form (see TextColumns) is given back as its digits, so an exported file
// imports as the data it was made from. Writing never writes a byte-order mark.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::csv {

inline constexpr std::string_view kContentType = "text/csv; charset=utf-8";
inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

using Row = std::vector<std::string>;

// A syntax error; what() names the line and column (both from 1; the column counts bytes), e.g.
// `parse error on line 3, column 7: bare " in non-quoted field`.
class ParseError : public std::runtime_error {
 public:
  ParseError(std::size_t line, std::size_t column, const std::string& reason);
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

 private:
  std::size_t line_;
  std::size_t column_;
};

struct ReadOptions {
  // Drop blanks (space, tab and Unicode white space) at the start of each field.
  bool trim_leading_space = false;
  // Drop a leading UTF-8 byte-order mark.
  bool strip_bom = true;
};

// Every row of data. Throws ParseError.
std::vector<Row> ReadAll(std::string_view data, const ReadOptions& options = {});

// A row with the line of the file it starts on (from 1, a header and blank lines counted).
struct NumberedRow {
  std::size_t line = 0;
  Row fields;
};
// Every row of data with its line. Throws ParseError.
std::vector<NumberedRow> ReadAllNumbered(std::string_view data, const ReadOptions& options = {});

// Reads rows one at a time from text held by the caller.
class Reader {
 public:
  explicit Reader(std::string_view data, ReadOptions options = {});
  // The next row, or nullopt at the end. Throws ParseError.
  std::optional<Row> Next();
  // Line (from 1) on which the last row returned started.
  std::size_t RowLine() const { return row_line_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t row_line_ = 0;
  ReadOptions options_;
};

struct WriteOptions {
  // Line ending of every row.
  bool crlf = true;
  // Prefix a text field starting with "=", "+", "-", "@", tab or CR with a single quote, so that
  // a spreadsheet shows it as text instead of running it as a formula. A field that is a plain
  // decimal number ("-3", "+1.5", "-2e3") stays a number. Text that is such text after single
  // quotes of its own ("'=x") gets one more, so that the reader's drop gives it back whole. On for
  // every export.
  bool neutralize_formulas = true;
};

// The positions (from 0) of a row's identifier fields: ID-card, student, seat, paper, admission
// ticket and registration numbers. A spreadsheet opening the file reads a field of digits as a
// number, which drops leading zeros ("0012345" shows 12345) and cuts more than 15 digits
// ("110101200801011234" shows 1.10101200801011E+17). There such a field of ASCII digits only is
// written as ="0012345": a formula of nothing but that quoted text, which a spreadsheet shows as
// the text. Only digits take the form, so no field's own content becomes a formula by it;
// identifiers with letters ("ZK2025001", "11010120080202234X") stay as they are, text to a
// spreadsheet already. The reader gives the digits back.
using TextColumns = std::vector<std::size_t>;

// The positions of the cells of `header` that equal one of `names`, in the header's order.
TextColumns ColumnsNamed(const Row& header, std::initializer_list<std::string_view> names);

// Builds CSV text in memory.
class Writer {
 public:
  explicit Writer(WriteOptions options = {}) : options_(options) {}
  void WriteRow(const Row& fields, const TextColumns& text = {});
  void WriteRow(std::initializer_list<std::string_view> fields, const TextColumns& text = {});
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void WriteField(std::string_view field, bool identifier);
  WriteOptions options_;
  std::string out_;
};

// Whether a field is a plain decimal number: optional sign, digits with an optional fraction,
// optional exponent.
bool IsDecimalNumber(std::string_view s);

// One field as written: enclosed in quotes (inner quotes doubled) when it holds a comma, a
// semicolon (spreadsheets split on both by default), a quote, CR or LF, or begins with a space or
// tab.
std::string FormatField(std::string_view field);

// The value of a "Content-Disposition" header for a download named filename:
// `attachment; filename="<name>"`. Quotes and backslashes are escaped and control characters
// become "_"; a name with characters beyond ASCII also gets an RFC 5987 "filename*=UTF-8''..."
// form, and each of those characters becomes "_" in the quoted form.
std::string AttachmentDisposition(std::string_view filename);

// ---- Header recognition -------------------------------------------------------------------------

// A column that an import knows: its English key and the other names a header may use for it
// (Chinese titles, short forms).
struct Column {
  std::string key;
  std::vector<std::string> aliases;
};

// How a header cell is compared with keys and aliases: a leading byte-order mark dropped, Unicode
// blanks trimmed, lower-cased.
std::string NormalizeHeaderCell(std::string_view cell);

// Whether cell names the column (by its key or one of its aliases).
bool CellNames(std::string_view cell, const Column& column);

// The position of each column within a header row, in the order of `columns`; -1 for a column the
// row does not name. When a column is named twice, the first cell counts.
struct HeaderMap {
  std::vector<int> index;
  int matched = 0;  // columns found
  // The field of `row` for column i, or "" when the column is absent or the row is short.
  std::string_view Field(const Row& row, std::size_t i) const;
};
HeaderMap MatchHeader(const Row& header, const std::vector<Column>& columns);

}  // namespace orvella::csv
