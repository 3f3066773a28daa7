#include "pkg/seatorder/seatorder.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "pkg/text/text.h"

namespace orvella::seatorder {

namespace {

// The seat number without its leading zeros, read as a decimal integer; none when nothing is
// left or the rest is not such a number.
std::optional<int64_t> SeatValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '0') ++i;
  std::string_view rest = s.substr(i);
  if (rest.empty()) return std::nullopt;
  // ParseInt64 takes an optional sign and digits only; from_chars refuses blanks.
  return text::ParseInt64(rest);
}

}  // namespace

int Compare(std::string_view a, std::string_view b) {
  const std::optional<int64_t> va = SeatValue(a);
  const std::optional<int64_t> vb = SeatValue(b);
  if (va && vb && *va != *vb) return *va < *vb ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A merge sort of our own: Compare is not a strict weak order over every mixture of seat
// numbers (9, 10 and 1A), and the library's sorts may then read past the range; this one only
// ever reads inside it, whatever the comparisons say.
void Sort(std::vector<std::string>& seats) {
  const size_t n = seats.size();
  if (n < 2) return;
  std::vector<std::string> buf(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Stable: the right run's seat goes first only when it is strictly smaller.
        if (Less(seats[j], seats[i])) {
          buf[k++] = std::move(seats[j++]);
        } else {
          buf[k++] = std::move(seats[i++]);
        }
      }
      while (i < mid) buf[k++] = std::move(seats[i++]);
      while (j < hi) buf[k++] = std::move(seats[j++]);
    }
    seats.swap(buf);
  }
}

}  // namespace orvella::seatorder
