// Parameters of MIME header values such as `form-data; name="file"; filename="a.csv"` or
// `attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.docx`: reading one by name, and the RFC 8187
// form of a parameter's value ("charset'language'percent-encoded bytes").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvella::text {

// Header syntax is ASCII: s without its leading and trailing spaces and tabs, and s with its
// ASCII letters lower-cased (names and tokens compare without ASCII case).
std::string_view TrimHeaderBlanks(std::string_view s);
std::string AsciiLower(std::string_view s);

// The value of the parameter `key` (its name compared without ASCII case) of a header value
// whose parameters follow its first ";", a quoted value unquoted (backslash escapes taken); the
// first one of that name; nothing when absent. A ";" inside quotes belongs to the value.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view key);

// An RFC 8187 extended value as UTF-8: the charset "UTF-8" or "ISO-8859-1" (any letter case),
// the language ignored, "%XX" escapes decoded. Nothing for another charset, a malformed value or
// bytes that are not valid UTF-8.
std::optional<std::string> DecodeExtValue(std::string_view value);

}  // namespace orvella::text
