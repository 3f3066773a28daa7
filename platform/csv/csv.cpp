/*
 * Parses CSV text into rows, writes rows as CSV, and matches header cells to known columns. Reader
 * takes one physical line at a time, splits it into fields and reads further lines while an
 * enclosed field is open; each finished field goes through AsWritten, which undoes the marks that
 * Writer::WriteField adds. Both sides decide by IsFormulaText, so a change to it affects writing
 * and reading together and must keep the round trip intact.
 */
#include "platform/csv/csv.h"

#include <fmt/format.h>

#include <algorithm>

#include "pkg/text/text.h"

namespace orvella::csv {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";
constexpr std::string_view kNUL = "NUL character in field";

// First characters of a text field that an export prefixes with a single quote.
constexpr std::string_view kFormulaStart = "=+-@\t\r";

// Whether the writer puts a single quote before the field: text (not a number) starting with one
// of kFormulaStart, after any single quotes of its own (so that "'=x" comes back as it was, not
// as "=x").
bool IsFormulaText(std::string_view field) {
  // For a field of nothing but single quotes the search gives npos; the minimum turns that into
  // the full length, and the empty rest is not formula text.
  field.remove_prefix(std::min(field.find_first_not_of('\''), field.size()));
  return !field.empty() && kFormulaStart.find(field.front()) != std::string_view::npos &&
         !IsDecimalNumber(field);
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Listed(const TextColumns& text, std::size_t i) {
  return std::find(text.begin(), text.end(), i) != text.end();
}

// An identifier's text form: ="<digits>".
bool IsTextForm(std::string_view field) {
  // Four characters is the shortest form, ="7", so the opening and closing quotes are never the
  // same character. In ="0012345", 10 long, the digits are the 7 from position 2.
  return field.size() > 3 && field.substr(0, 2) == "=\"" && field.back() == '"' &&
         IsDigits(field.substr(2, field.size() - 3));
}

// A field as an export wrote it, back as it was: the one single quote put before formula text
// is dropped ("'-3" was never written by an export and stays), an identifier's text form gives
// its digits. Text that was such a form itself was written with the quote before it, and keeps
// the form.
std::string AsWritten(std::string field) {
  // The test looks at what follows the first quote: "'=x" becomes "=x" and "''=x" becomes "'=x",
  // while "'-3" stays because -3 is a number. The else matters: a quoted '="12" loses its quote
  // and must not go on to become 12.
  if (!field.empty() && field.front() == '\'' && IsFormulaText(std::string_view(field).substr(1))) {
    field.erase(0, 1);
  } else if (IsTextForm(field)) {
    field = field.substr(2, field.size() - 3);
  }
  return field;
}

// Bytes of Unicode white space at the start of s.
std::size_t LeadingSpace(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size()) {
    text::DecodedRune r = text::DecodeRune(s.substr(n));
    if (!text::IsSpace(r.rune)) break;
    n += r.width;
  }
  return n;
}

// Length of the line ending ("\n") at the end of s.
std::size_t EndingLength(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

}  // namespace

ParseError::ParseError(std::size_t line, std::size_t column, const std::string& reason)
    : std::runtime_error(
          fmt::format("parse error on line {}, column {}: {}", line, column, reason)),
      line_(line),
      column_(column) {}

Reader::Reader(std::string_view data, ReadOptions options) : data_(data), options_(options) {
  if (options_.strip_bom && data_.substr(0, kBOM.size()) == kBOM) data_.remove_prefix(kBOM.size());
}

std::optional<Row> Reader::Next() {
  std::string line;
  std::size_t line_no = 0;
  // Reads the next physical line into `line`, always ending in "\n" (CR LF becomes LF).
  auto read_line = [&]() -> bool {
    if (pos_ >= data_.size()) return false;
    std::size_t nl = data_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      line.assign(data_.substr(pos_));
      line.push_back('\n');
      pos_ = data_.size();
    } else {
      line.assign(data_.substr(pos_, nl + 1 - pos_));
      pos_ = nl + 1;
    }
    // This runs for lines inside an enclosed field too, so a CR LF within a field is read as LF. A
    // CR that ends the data without an LF is dropped as well.
    if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
    line_no = line_++;
    // No stored text may hold a NUL (the database cuts a text there): the file is refused.
    if (std::size_t nul = line.find('\0'); nul != std::string::npos) {
      throw ParseError(line_no, nul + 1, std::string(kNUL));
    }
    return true;
  };

  // Lines that were just CR LF have become "\n" by now and are skipped too. A line of blanks is
  // not skipped: it gives a row with one field.
  do {
    if (!read_line()) return std::nullopt;
  } while (line == "\n");
  // Set before the fields are parsed, since an enclosed field may read more lines and move line_no
  // on.
  row_line_ = line_no;

  Row row;
  std::string_view rest = line;
  std::size_t col = 1;  // column of rest.front() within the current line
  while (true) {
    if (options_.trim_leading_space) {
      std::size_t n = LeadingSpace(rest);
      rest.remove_prefix(n);
      col += n;
    }
    if (rest.empty() || rest.front() != '"') {
      std::size_t comma = rest.find(',');
      // After a trailing comma rest is just "\n": no comma is found, the ending is cut off, and
      // "a," gives two fields, the second empty.
      std::string_view field = comma == std::string_view::npos
                                   ? rest.substr(0, rest.size() - EndingLength(rest))
                                   : rest.substr(0, comma);
      if (std::size_t q = field.find('"'); q != std::string_view::npos) {
        throw ParseError(line_no, col + q, std::string(kBareQuote));
      }
      row.push_back(AsWritten(std::string(field)));
      if (comma == std::string_view::npos) return row;
      rest.remove_prefix(comma + 1);
      col += comma + 1;
      continue;
    }

    // An enclosed field, possibly over several lines.
    std::size_t quote_line = line_no;
    // Kept so that a quote still open at the end of the data is reported where it was opened.
    std::size_t quote_col = col;
    rest.remove_prefix(1);
    col += 1;
    std::string field;
    while (true) {
      std::size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        field.append(rest.substr(0, q));
        rest.remove_prefix(q + 1);
        col += q + 1;
        if (!rest.empty() && rest.front() == '"') {
          field.push_back('"');
          rest.remove_prefix(1);
          col += 1;
        } else if (!rest.empty() && rest.front() == ',') {
          rest.remove_prefix(1);
          col += 1;
          row.push_back(AsWritten(std::move(field)));
          break;  // next field
        } else if (rest.size() == EndingLength(rest)) {
          row.push_back(AsWritten(std::move(field)));
          return row;
        } else {
          // col has already moved past the quote, so the quote itself is at col - 1: for "a"b with
          // its quotes, col is 4 and the error names column 3.
          throw ParseError(line_no, col - 1, std::string(kQuote));
        }
      } else {
        field.append(rest);
        if (!read_line()) throw ParseError(quote_line, quote_col, std::string(kQuote));
        // rest was a view into line, whose content read_line has replaced, so it must be set again
        // before use.
        rest = line;
        col = 1;
      }
    }
  }
}

std::vector<Row> ReadAll(std::string_view data, const ReadOptions& options) {
  Reader reader(data, options);
  std::vector<Row> rows;
  while (std::optional<Row> row = reader.Next()) rows.push_back(std::move(*row));
  return rows;
}

std::vector<NumberedRow> ReadAllNumbered(std::string_view data, const ReadOptions& options) {
  Reader reader(data, options);
  std::vector<NumberedRow> rows;
  while (std::optional<Row> row = reader.Next()) {
    rows.push_back({reader.RowLine(), std::move(*row)});
  }
  return rows;
}

// Names are compared exactly, without the trimming and lower-casing that MatchHeader applies. A
// name that occurs twice in the header gives both positions.
TextColumns ColumnsNamed(const Row& header, std::initializer_list<std::string_view> names) {
  TextColumns out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (std::find(names.begin(), names.end(), header[i]) != names.end()) out.push_back(i);
  }
  return out;
}

std::string FormatField(std::string_view field) {
  // Enclosing a field that starts with a blank also protects that blank from trim_leading_space,
  // which drops blanks before the opening quote but not after it.
  bool quote = field.find_first_of(",;\"\r\n") != std::string_view::npos ||
               (!field.empty() && (field.front() == ' ' || field.front() == '\t'));
  if (!quote) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void Writer::WriteField(std::string_view field, bool identifier) {
  // The form holds quotes itself, so FormatField encloses it and doubles them: 0012345 is written
  // as "=""0012345""". The reader first undoes the quoting and then AsWritten takes out the
  // digits. An identifier with other characters falls through and is treated as ordinary text.
  if (identifier && IsDigits(field)) {
    out_.append(FormatField("=\"" + std::string(field) + "\""));
    return;
  }
  if (options_.neutralize_formulas && IsFormulaText(field)) {
    out_.append(FormatField("'" + std::string(field)));
    return;
  }
  out_.append(FormatField(field));
}

bool IsDecimalNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" are numbers, but "."
  // and "-" are not. An exponent needs digits of its own: "-2e3" passes, "2e" does not.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

void Writer::WriteRow(const Row& fields, const TextColumns& text) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out_.push_back(',');
    WriteField(fields[i], Listed(text, i));
  }
  out_.append(options_.crlf ? "\r\n" : "\n");
}

void Writer::WriteRow(std::initializer_list<std::string_view> fields, const TextColumns& text) {
  std::size_t i = 0;
  for (std::string_view f : fields) {
    if (i > 0) out_.push_back(',');
    WriteField(f, Listed(text, i++));
  }
  out_.append(options_.crlf ? "\r\n" : "\n");
}

std::string AttachmentDisposition(std::string_view filename) {
  std::string quoted;
  std::string encoded;
  bool ascii = true;
  for (std::size_t i = 0; i < filename.size();) {
    text::DecodedRune r = text::DecodeRune(filename.substr(i));
    std::string_view bytes = filename.substr(i, r.width);
    i += r.width;
    // The quoted form gets one "_" per character, not per byte, and the other form is built from
    // the raw bytes: "é.csv" gives "_.csv" and "%C3%A9.csv". Control characters are replaced or
    // percent-encoded, so a line break in the name cannot end the header.
    if (r.rune >= 0x80 || (r.rune == text::kRuneError && r.width == 1)) {
      ascii = false;
      quoted.push_back('_');
    } else if (r.rune < 0x20 || r.rune == 0x7f) {
      quoted.push_back('_');
    } else {
      if (r.rune == '"' || r.rune == '\\') quoted.push_back('\\');
      quoted.push_back(static_cast<char>(r.rune));
    }
    // The unsigned type keeps bytes from 0x80 up positive, so each is written as two hexadecimal
    // digits. "%", "'" and "*" are missing from the plain set and are therefore encoded.
    for (unsigned char c : bytes) {
      bool plain =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
      if (plain) {
        encoded.push_back(static_cast<char>(c));
      } else {
        encoded.append(fmt::format("%{:02X}", c));
      }
    }
  }
  std::string out = "attachment; filename=\"" + quoted + "\"";
  if (!ascii) out += "; filename*=UTF-8''" + encoded;
  return out;
}

std::string NormalizeHeaderCell(std::string_view cell) {
  if (cell.substr(0, kBOM.size()) == kBOM) cell.remove_prefix(kBOM.size());
  return text::ToLower(text::TrimSpace(cell));
}

bool CellNames(std::string_view cell, const Column& column) {
  std::string c = NormalizeHeaderCell(cell);
  // Without this a blank header cell would match a column whose key or alias is blank.
  if (c.empty()) return false;
  if (c == NormalizeHeaderCell(column.key)) return true;
  for (const std::string& alias : column.aliases) {
    if (c == NormalizeHeaderCell(alias)) return true;
  }
  return false;
}

// For the header "Name,ID" and columns with the keys id and name, index becomes {1, 0} and matched
// 2. The search starts afresh for each column, so one cell may serve two columns that share a
// name.
HeaderMap MatchHeader(const Row& header, const std::vector<Column>& columns) {
  HeaderMap map;
  map.index.assign(columns.size(), -1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    for (std::size_t j = 0; j < header.size(); ++j) {
      if (CellNames(header[j], columns[i])) {
        map.index[i] = static_cast<int>(j);
        ++map.matched;
        break;
      }
    }
  }
  return map;
}

std::string_view HeaderMap::Field(const Row& row, std::size_t i) const {
  // The view returned points into row, which must outlive it. An absent column and an empty field
  // give the same result, so a caller that must tell them apart has to look at index.
  if (i >= index.size() || index[i] < 0) return {};
  std::size_t j = static_cast<std::size_t>(index[i]);
  return j < row.size() ? std::string_view(row[j]) : std::string_view();
}

}  // namespace orvella::csv
