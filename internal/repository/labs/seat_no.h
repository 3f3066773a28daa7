// Seat numbers: the one rule by which every part of the server stores a seat number or compares
// one that comes from outside with a stored one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::repository {

// Trimmed of Unicode white space; a number of ASCII digits only that fits a signed 64-bit
// integer becomes its value with at least two digits ("7" and "007" give "07", "0" gives "00",
// "0100" gives "100"); any other text ("A1", "+5", "１２", a run of twenty nines) stays as
// trimmed.
std::string NormalizeSeatNo(std::string_view s);

// The value of a seat number that is ASCII digits only and fits a signed 64-bit integer; nothing
// for any other text. Seat numbers with equal values name the same seat ("1" finds "01").
std::optional<int64_t> SeatNoValue(std::string_view s);

}  // namespace orvella::repository
