// How stored objects are handed out from this server's own origin: the content type a reply may
// state for an object (taken from its key's extension within an allow-list of media and document
// types, never from what the uploader declared), the content type signed into an upload slot,
// and the one reader of a "Range" request header that every object route shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::objectserve {

inline constexpr char kOctetStream[] = "application/octet-stream";

// The extension an uploaded file gives its object key: from the name's last "." met before any
// "/" or "\" scanning backwards, letter case kept, when that is "." and 1 to 10 ASCII letters or
// digits; ".bin" for any other extension (a newline, U+202E, 300 characters); `none` when the
// name has no extension. Every upload slot that keeps the client's extension takes it from here.
std::string KeyExtension(std::string_view file_name, std::string_view none = ".bin");
// "." and 1 to 10 ASCII letters or digits: an extension KeyExtension may give (".bin" included).
bool IsKeyExtension(std::string_view ext);

// The allow-listed type of a key's extension (".PNG" as ".png"): pictures, audio, video and
// documents that browsers show without running them; nothing for any other extension (".html",
// ".svg", ".js", none at all).
std::optional<std::string> AllowedTypeOfKey(std::string_view object_key);

// What an object reply states: the allow-listed type, else application/octet-stream as an
// attachment ("Content-Disposition: attachment").
struct ServedType {
  std::string content_type;
  bool attachment = false;
};
ServedType ServedTypeOfKey(std::string_view object_key);

// The content type signed into a presigned PUT: the type the uploader declared when it is a
// well-formed media type (trimmed; parameters kept), else the allow-listed type of the key, else
// application/octet-stream. The uploader must send exactly this Content-Type with its PUT.
std::string UploadContentType(std::string_view declared, std::string_view object_key);

// A "Range" request header read against an object's size. Only a single range is honoured.
struct ByteRange {
  enum Kind {
    kWhole,          // no header, several ranges, or an empty object: the whole object
    kPart,           // one satisfiable range: [start, start + length)
    kInvalid,        // not a byte-range header ("bytes=+1-2", "bytes=9-3", "lines=0-1")
    kUnsatisfiable,  // a single range that overlaps nothing of the object
  };
  Kind kind = kWhole;
  int64_t start = 0;
  int64_t length = 0;
};
// The unit is matched without regard to case; blanks around the header, the ranges and their
// numbers are ignored; numbers are decimal digits only (no sign).
ByteRange ParseByteRange(std::string_view header, int64_t size);

}  // namespace orvella::objectserve
