/*
 * Turns an import request into clean rows in two steps: the CSV bytes are taken from the request,
 * then parsed, stripped of header and blank records and brought to a fixed width. Failures of the
 * upload, the encoding or the syntax become one exception type, so a handler can tell a refused
 * file from other errors. Path id parsing and logged error replies are shared here too.
 */
#include "internal/orghandler/common.h"

#include <optional>

#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/multipart.h"

namespace orvella::orghandler::detail {

// Text that does not parse cannot be told apart from "0", so callers have to treat 0 as no id.
int64_t ParseIntOrZero(std::string_view s) { return text::ParseInt64(s).value_or(0); }

int64_t PathID(const web::Context& c, const std::string& name) {
  return ParseIntOrZero(c.Param(name));
}

std::string ReadImportCSV(const web::Request& req) {
  try {
    return web::ImportFileOrBody(req.Header("Content-Type"), req.body);
  } catch (const std::exception& e) {
    throw CsvBodyError(e.what());
  }
}

std::vector<std::vector<std::string>> ParseImportRows(
    std::string_view data, const std::vector<std::string_view>& header_names, size_t width) {
  if (!text::ValidUTF8(data)) throw CsvBodyError("csv must be utf-8");
  std::vector<csv::Row> records;
  try {
    records = csv::ReadAll(data, {.trim_leading_space = true, .strip_bom = true});
  } catch (const csv::ParseError& e) {
    throw CsvBodyError(e.what());
  }
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < records.size(); ++i) {
    const csv::Row& r = records[i];
    // Only the very first record can be a header; the same words further down are kept as data.
    if (i == 0 && !r.empty()) {
      const std::string first = text::ToLower(text::TrimSpace(r[0]));
      bool header = false;
      for (std::string_view name : header_names) header = header || first == name;
      if (header) continue;
    }
    // A record of one blank field is dropped, but ",," has three fields and stays as a row of
    // empty strings.
    if (r.empty() || (r.size() == 1 && text::TrimSpace(r[0]).empty())) continue;
    std::vector<std::string> row(width);
    // With width 3, "a, b" becomes {"a", "b", ""}, and a fourth field would be ignored. Callers
    // can index up to width - 1 without checking.
    for (size_t f = 0; f < width && f < r.size(); ++f) row[f] = text::TrimSpace(r[f]);
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw CsvBodyError("no data rows");
  return rows;
}

void FailWith(web::Context& c, int status, std::string_view reply, const std::exception& e) {
  log::Error("org request failed", {{"path", c.req().path},
                                    {"error", std::string(reply)},
                                    {"cause", pg::ErrorMessage(e)}});
  c.Error(status, reply);
}

}  // namespace orvella::orghandler::detail
