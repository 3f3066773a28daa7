// Helpers shared by the engine's own sources. Not for handlers.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::web {

struct Response;
struct Request;

namespace detail {

// Percent-decoding that reports a malformed escape instead of keeping it.
std::optional<std::string> TryUrlDecode(std::string_view s, bool plus_as_space);

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string HttpDate(std::time_t t);
// Accepts the three date forms HTTP allows; nullopt when none fits.
std::optional<std::time_t> ParseHttpDate(std::string_view s);

// Content type of a body from its first bytes (at most 512 are looked at).
std::string DetectContentType(std::string_view data);

// Reason phrase of a status code ("Moved Permanently"); empty when unknown.
std::string_view StatusText(int status);

// Lexical path cleaning: collapses "//", removes "." and resolves ".." segments.
std::string CleanPath(std::string_view p);

// Escapes a decoded path for use in a Location header.
std::string EscapePath(std::string_view p);

// Redirect with an absolute or relative location, resolved against the request path
// (relative locations are made absolute, then cleaned with the trailing slash kept).
void WriteRedirect(const Request& req, Response& res, int status, std::string_view location);

// Plain-text error as a static file server answers it ("404 page not found\n").
void WriteTextError(Response& res, int status, std::string_view text);

bool IsValidUtf8(std::string_view s, bool allow_truncated_tail);

// ASCII case-insensitive equality (header names, tokens of header values).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace detail
}  // namespace orvella::web
