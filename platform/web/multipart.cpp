/*
 * Splits a multipart/form-data body held in memory into its parts and picks out the ones a caller
 * wants. One forward scan does the parsing and passes each finished part to a callback, whose
 * return value decides whether the scan goes on. The lookups by form name stop at the first match,
 * while the full listing runs to the closing delimiter. Import requests choose between such a
 * lookup and the raw body by Content-Type.
 */
#include "platform/web/multipart.h"

#include <functional>
#include <stdexcept>

#include "pkg/text/header_params.h"

namespace orvella::web {

bool IsMultipartForm(std::string_view content_type) {
  std::string media =
      text::AsciiLower(text::TrimHeaderBlanks(content_type.substr(0, content_type.find(';'))));
  return media == "multipart/form-data";
}

namespace {

// Hands each part to `take` in order until it returns true (or the parts end).
void ForEachPart(std::string_view content_type, std::string_view body,
                 const std::function<bool(FormPart&)>& take) {
  std::optional<std::string> boundary = text::HeaderParam(content_type, "boundary");
  // An empty boundary would make the delimiter a bare "--", which ordinary content can hold, so it
  // is refused like a missing one.
  if (!boundary || boundary->empty())
    throw MultipartError("no multipart boundary param in Content-Type");
  const std::string delimiter = "--" + *boundary;

  // The first delimiter line; anything before it is preamble.
  size_t pos = 0;
  // A delimiter counts at the very start of the body or after a line feed. In the second case pos
  // skips that line feed, so both cases enter the loop with pos on the first dash.
  if (body.substr(0, delimiter.size()) != delimiter) {
    size_t at = body.find("\n" + delimiter);
    if (at == std::string_view::npos) throw MultipartError("multipart: NextPart: EOF");
    pos = at + 1;
  }
  while (true) {
    pos += delimiter.size();
    // Text after the closing delimiter is never looked at.
    if (body.substr(pos, 2) == "--") return;  // closing delimiter
    size_t eol = body.find('\n', pos);
    if (eol == std::string_view::npos) throw MultipartError("multipart: NextPart: EOF");
    pos = eol + 1;

    // Part headers up to an empty line.
    FormPart part;
    while (true) {
      eol = body.find('\n', pos);
      if (eol == std::string_view::npos) throw MultipartError("multipart: NextPart: EOF");
      std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The CR is cut first so that a blank line ending in CRLF also ends the headers.
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        throw MultipartError("multipart: NextPart: malformed MIME header line");
      }
      const std::string header = text::AsciiLower(text::TrimHeaderBlanks(line.substr(0, colon)));
      if (header == "content-disposition") {
        part.name = text::HeaderParam(line.substr(colon + 1), "name");
        part.filename = text::HeaderParam(line.substr(colon + 1), "filename");
      } else if (header == "content-type") {
        part.content_type = std::string(text::TrimHeaderBlanks(line.substr(colon + 1)));
      }
    }

    // The content runs to the line break before the next delimiter.
    size_t next = body.find("\n" + delimiter, pos);
    if (next == std::string_view::npos) throw MultipartError("multipart: NextPart: EOF");
    // The line break before a delimiter belongs to the delimiter, not to the content: "a\r\n--b"
    // gives "a", and a bare "\n" works too.
    size_t end = next > pos && body[next - 1] == '\r' ? next - 1 : next;
    part.content = std::string(body.substr(pos, end - pos));
    // The callback may move out of part, which is built afresh on each round.
    if (take(part)) return;
    pos = next + 1;
  }
}

}  // namespace

// The callback always returns false, so a break in the form at any point throws and no partial
// list is returned.
std::vector<FormPart> MultipartFormParts(std::string_view content_type, std::string_view body) {
  std::vector<FormPart> parts;
  ForEachPart(content_type, body, [&](FormPart& p) {
    parts.push_back(std::move(p));
    return false;
  });
  return parts;
}

// Reading ends at the match, so an error in a later part goes unnoticed. The matching part itself
// must still be ended by a delimiter.
std::optional<std::string> MultipartFormFile(std::string_view content_type, std::string_view body,
                                             std::string_view field) {
  std::optional<std::string> found;
  ForEachPart(content_type, body, [&](FormPart& p) {
    if (!p.name || *p.name != field) return false;
    found = std::move(p.content);
    return true;
  });
  return found;
}

std::optional<FormPart> MultipartFormPart(std::string_view content_type, std::string_view body,
                                          std::string_view field) {
  std::optional<FormPart> found;
  ForEachPart(content_type, body, [&](FormPart& p) {
    if (!p.name || *p.name != field) return false;
    found = std::move(p);
    return true;
  });
  return found;
}

// A file part that is present but empty is returned as an empty string, whereas an empty raw body
// throws.
std::string ImportFileOrBody(std::string_view content_type, std::string_view body,
                             std::string_view field) {
  if (IsMultipartForm(content_type)) {
    std::optional<std::string> file = MultipartFormFile(content_type, body, field);
    // A form without the file field leaves no raw body to fall back on.
    if (!file) throw MultipartError("empty csv body");
    return std::move(*file);
  }
  if (body.empty()) throw MultipartError("empty csv body");
  return std::string(body);
}

}  // namespace orvella::web
