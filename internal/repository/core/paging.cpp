/*
 * Turns the page and page_size texts into numbers, brings them into range and works out what a
 * reply reports. PageFromQuery lets negative and huge values through, so its result has to pass
 * Normalize before an offset is computed from it.
 */
#include "internal/repository/core/paging.h"

#include <climits>

namespace orvella::repository {
namespace {

// An optionally signed decimal integer; 0 for anything else.
// Values beyond the range of int are clamped.
int ParsePageNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return 0;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    // Digits stop being added once v exceeds INT_MAX, so v cannot overflow however long the input
    // is; the loop still runs on, because a later non-digit makes the whole value 0.
    if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

PageReq PageFromQuery(std::optional<std::string_view> page,
                      std::optional<std::string_view> page_size) {
  if (!page && !page_size) return {0, 0};
  return {ParsePageNumber(page.value_or("1")), ParsePageNumber(page_size.value_or("20"))};
}

PageReq Normalize(PageReq req) {
  if (req.Unpaged()) return {0, 0};
  if (req.page < 1) req.page = 1;
  if (req.page_size < 1) req.page_size = kDefaultPageSize;
  if (req.page_size > kMaxPageSize) req.page_size = kMaxPageSize;
  return req;
}

PageReq ReportedPage(PageReq req, size_t rows) {
  if (!req.Unpaged()) return req;
  int size = rows == 0 ? kDefaultPageSize : static_cast<int>(std::min<size_t>(rows, INT_MAX));
  return {1, size};
}

}  // namespace orvella::repository
