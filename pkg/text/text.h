// Shared text rules of the server: quoting, number and time formats, Unicode-aware trimming,
// lengths and cuts, case mapping and the seat-number and ID-card normalisations. Every package
// uses these instead of writing its own.
//
// UTF-8 is decoded the strict way everywhere in this package: a byte that does not start a
// well-formed sequence (overlong forms, surrogates, values above U+10FFFF, truncated sequences)
// counts as one character of its own, U+FFFD.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::text {

inline constexpr char32_t kRuneError = U'\uFFFD';

// ---- UTF-8 -------------------------------------------------------------------------------------

struct DecodedRune {
  char32_t rune;      // kRuneError for a malformed byte
  std::size_t width;  // bytes consumed: 1 to 4; 0 only for empty input
};

// The characters of s (a malformed byte as kRuneError) and back.
std::u32string ToRunes(std::string_view s);
std::string FromRunes(std::u32string_view runes);
// Decodes the first character of s.
DecodedRune DecodeRune(std::string_view s);
// Decodes the last character of s.
DecodedRune DecodeLastRune(std::string_view s);
// Appends the UTF-8 form of r; invalid code points (surrogates, above U+10FFFF) append U+FFFD.
void AppendRune(std::string& out, char32_t r);

bool ValidUTF8(std::string_view s);
// Number of characters; every malformed byte counts as one.
std::size_t RuneCount(std::string_view s);
// The first n characters of s (all of s when it has no more than n).
std::string TruncateRunes(std::string_view s, std::size_t n);
// The longest prefix of s of at most max_bytes bytes that does not split a character.
std::string TruncateBytesAtRune(std::string_view s, std::size_t max_bytes);

// ---- Quoting -----------------------------------------------------------------------------------

// s in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \" for those characters,
// printable characters as they are, other characters as \xNN, \uNNNN or \UNNNNNNNN, and each
// malformed byte as \xNN.
std::string Quote(std::string_view s);

// A decimal integer as strconv.ParseInt(s, 10, 64) reads it: an optional sign, then digits, within
// 64 bits and nothing else; nothing otherwise.
std::optional<std::int64_t> ParseInt64(std::string_view s);

// ---- Numbers -----------------------------------------------------------------------------------

// The default text of a real number: the shortest decimal that reads back to the same value,
// written with an exponent ("1e+06", "2.5e-05", "1.23456789e+08") when the decimal exponent is
// below -4 or at least 6, else plainly ("0.1", "123456", "7.5"). Infinities are "+Inf" and
// "-Inf", not-a-number is "NaN", negative zero is "-0".
std::string FormatFloat(double f);
// The general format with the shortest precision; the same text as FormatFloat.
std::string FormatFloatG(double f);
// A real number as JSON writes it: the shortest decimal, with an exponent only below 1e-6 or
// from 1e21 up ("1e+21", "1e-7", "0.000001", "100000000000000000000"). Throws
// std::invalid_argument ("json: unsupported value: NaN") for a non-finite value.
std::string FormatFloatJSON(double f);

// ---- Times -------------------------------------------------------------------------------------

using TimePoint = std::chrono::system_clock::time_point;

// RFC 3339 without fractions of a second, e.g. "2026-12-17T10:22:56Z". The offset is given in
// seconds east of UTC (28800 for +08:00); offset 0 writes "Z". Fractions are truncated.
std::string FormatRFC3339(TimePoint t, int offset_seconds = 0);
// RFC 3339 with the fraction of a second, trailing zeros removed and no fraction at all when it
// is zero, e.g. "2026-12-17T10:22:56.1234Z".
std::string FormatRFC3339Nano(TimePoint t, int offset_seconds = 0);
// The same texts in UTC, appended to `out` (no string of their own).
void AppendRFC3339(std::string& out, TimePoint t);
void AppendRFC3339Nano(std::string& out, TimePoint t);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)". Throws std::invalid_argument naming
// the value when it is not such a time.
TimePoint ParseRFC3339(std::string_view s);
std::optional<TimePoint> TryParseRFC3339(std::string_view s);

// ---- Strings -----------------------------------------------------------------------------------

// True for the Unicode white space characters: U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsSpace(char32_t r);
// s without leading and trailing Unicode white space.
std::string TrimSpace(std::string_view s);
// Simple (one-to-one) Unicode case mapping of every character; malformed bytes become U+FFFD
// unless s is plain ASCII.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Equality under simple Unicode case folding ("Straße" != "STRASSE", "K" == "\u212A").
bool EqualFold(std::string_view a, std::string_view b);
// The pieces of s between occurrences of sep; an empty sep splits into single characters; an
// empty s gives one empty piece (no pieces when sep is empty too).
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// ---- Identifiers -------------------------------------------------------------------------------

// Seat numbers: trimmed; a number of ASCII digits only that fits a signed 64-bit integer is
// rewritten as its value with at least two digits ("7" and "007" give "07", "0" gives "00",
// "0100" gives "100"); anything else stays as trimmed.
std::string NormalizeSeatNo(std::string_view s);
// A list of target seat numbers as the lesson features take it: each entry trimmed, empty
// entries and repeats dropped, first-seen order kept; nothing else is rewritten (no padding).
std::vector<std::string> NormalizeSeatNos(const std::vector<std::string>& seats);
// ID-card numbers: trimmed, upper-cased, and only the digits 0-9 and the letter X kept.
std::string NormalizeIDCardNo(std::string_view s);
// Whether s is written as an ID-card number: apart from white space and hyphens (separators),
// 17 digits and then a digit or "X" (or "x"), or 15 digits. A spreadsheet's number format such
// as "1.1010120080101E+017" is not one.
bool IsIDCardNo(std::string_view s);

}  // namespace orvella::text
