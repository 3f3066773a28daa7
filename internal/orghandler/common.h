// Helpers shared by the organisation handlers' source files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::orghandler::detail {

// An import file refused as a whole; what() is the reply's error text.
class CsvBodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CSV bytes of an import request: the multipart file field "file", else the raw body.
// Throws CsvBodyError: the multipart failure's text, or "empty csv body".
std::string ReadImportCSV(const web::Request& req);

// The records of an import file that are left after an optional header (its first field, trimmed
// and lower-cased, is one of `header_names`) and blank records, each cut or padded to `width`
// trimmed fields. A leading byte-order mark is dropped. Throws CsvBodyError: "csv must be utf-8",
// the reader's syntax error, "no data rows", "too many rows: at most <kMaxImportRows>".
std::vector<std::vector<std::string>> ParseImportRows(
    std::string_view data, const std::vector<std::string_view>& header_names, size_t width);

// Data rows of one roster import file at most.
inline constexpr size_t kMaxImportRows = 5000;

}  // namespace orvella::orghandler::detail
