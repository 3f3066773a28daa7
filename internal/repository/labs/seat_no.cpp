#include "internal/repository/labs/seat_no.h"

#include "pkg/text/text.h"

namespace orvella::repository {

std::string NormalizeSeatNo(std::string_view s) { return text::NormalizeSeatNo(s); }

std::optional<int64_t> SeatNoValue(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return text::ParseInt64(s);
}

}  // namespace orvella::repository
