// The seat order of the lesson features (teaching groups, their seat lists and automatic
// grouping): seat numbers that read as whole numbers compare by value, all others as text.
// Seat numbers are never rewritten here (unlike text::NormalizeSeatNo): 7 and 07 stay different.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella::seatorder {

// Negative when `a` comes first, positive when `b` does, 0 when the texts are equal. Each seat
// number is stripped of its leading "0" characters and read as a decimal integer (an optional
// "+" or "-", then digits, within 64 bits); when both read and their values differ the smaller
// value comes first; otherwise (one does not read, or equal values) the unstripped texts compare
// byte by byte. So 2 < 10, 07 < 8, and 007 < 07 < 7; "3-2" or "A10" compare as text.
int Compare(std::string_view a, std::string_view b);

// Compare(a, b) < 0, for sorting.
inline bool Less(std::string_view a, std::string_view b) { return Compare(a, b) < 0; }

// Sorts the seat numbers with Compare (stable).
void Sort(std::vector<std::string>& seats);

}  // namespace orvella::seatorder
