// How stored objects are handed out: the content type a reply of this server's own origin may
// state for an object (taken from its key's extension within an allow-list of media and document
// types, never from what the uploader declared), the content type signed into an upload slot and
// the media kinds each upload takes, the response parameters of download links, and the one
// reader of a "Range" request header that every object route shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The kinds of media an upload takes, as a set of bits.
enum MediaKind : unsigned {
  kImage = 1u << 0,
  kVideo = 1u << 1,
  kAudio = 1u << 2,
  kPdf = 1u << 3,
  kOffice = 1u << 4,  // Word, Excel and PowerPoint documents
};
inline constexpr unsigned kAnyMedia = kImage | kVideo | kAudio | kPdf | kOffice;
// What an upload start answers (400) for a file of a kind it does not take.
inline constexpr char kUnsupportedType[] = "unsupported content type";

// The content type an upload slot signs into its presigned PUT and tells its client as
// "content_type" (the uploader must send exactly this Content-Type): the declared type when it is
// of one of `kinds` (read without regard to case, blanks and parameters, given in its usual
// form: " Image/JPG " is "image/jpeg"), else the type of the object key's extension when that is
// of one of `kinds`; nothing when neither is, and the upload is refused.
std::optional<std::string> UploadSlotType(std::string_view declared, std::string_view object_key,
                                          unsigned kinds);
// The type of a slot that takes any file: UploadSlotType of every media kind, else
// application/octet-stream (a file of no media kind is signed as a plain download).
std::string AnyFileSlotType(std::string_view declared, std::string_view object_key);
// UploadSlotType, or throws Refusal(kUnsupportedType) when the upload does not take the file.
template <class Refusal>
std::string UploadSlotTypeOrRefuse(std::string_view declared, std::string_view object_key,
                                   unsigned kinds) {
  std::optional<std::string> type = UploadSlotType(declared, object_key, kinds);
  if (!type) throw Refusal(kUnsupportedType);
  return std::move(*type);
}

// The response parameters a download link of the object store is signed with: none for a key
// whose extension is of a media kind uploads take; "response-content-disposition=attachment" for
// any other key, so that the store hands such an object to a browser as a file to save, never as
// a page to show.
std::vector<std::pair<std::string, std::string>> PlayLinkQuery(std::string_view object_key);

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
