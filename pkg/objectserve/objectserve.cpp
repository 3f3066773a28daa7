#include "pkg/objectserve/objectserve.h"

#include <utility>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::objectserve {
namespace {

struct TypeRow {
  std::string_view ext;
  std::string_view type;
};

// Media and documents only; nothing a browser would run as a page or a script.
constexpr TypeRow kAllowed[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"avi", "video/x-msvideo"},
    {"flv", "video/x-flv"},
    {"ts", "video/mp2t"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/opus"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"txt", "text/plain; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"json", "application/json"},
    {"zip", "application/zip"},
};

// A character of an RFC 7230 token.
bool TokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool Token(std::string_view s) {
  if (s.empty() || s.size() > 127) return false;
  for (char c : s) {
    if (!TokenChar(c)) return false;
  }
  return true;
}

// "type/subtype", each a token, then any parameters in printable ASCII.
bool MediaType(std::string_view s) {
  if (s.size() > 255) return false;
  for (char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  std::string_view head = s.substr(0, s.find(';'));
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  const size_t slash = head.find('/');
  return slash != std::string_view::npos && Token(head.substr(0, slash)) &&
         Token(head.substr(slash + 1));
}

// Digits only, within 64 bits.
std::optional<int64_t> RangeNumber(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

constexpr size_t kMaxKeyExtensionChars = 10;

bool IsAsciiAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

bool IsKeyExtension(std::string_view ext) {
  if (ext.size() < 2 || ext.size() > kMaxKeyExtensionChars + 1 || ext[0] != '.') return false;
  for (char ch : ext.substr(1)) {
    if (!IsAsciiAlnum(ch)) return false;
  }
  return true;
}

std::string KeyExtension(std::string_view file_name, std::string_view none) {
  for (size_t i = file_name.size(); i > 0; --i) {
    const char ch = file_name[i - 1];
    if (ch == '/' || ch == '\\') break;
    if (ch == '.') {
      std::string_view ext = file_name.substr(i - 1);
      return IsKeyExtension(ext) ? std::string(ext) : std::string(".bin");
    }
  }
  return std::string(none);
}

std::optional<std::string> AllowedTypeOfKey(std::string_view object_key) {
  const size_t slash = object_key.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? object_key : object_key.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = text::ToLower(base.substr(dot + 1));
  for (const TypeRow& row : kAllowed) {
    if (row.ext == ext) return std::string(row.type);
  }
  return std::nullopt;
}

ServedType ServedTypeOfKey(std::string_view object_key) {
  if (std::optional<std::string> t = AllowedTypeOfKey(object_key)) return {std::move(*t), false};
  return {kOctetStream, true};
}

std::string UploadContentType(std::string_view declared, std::string_view object_key) {
  const std::string d = text::TrimSpace(declared);
  if (MediaType(d)) return d;
  if (std::optional<std::string> t = AllowedTypeOfKey(object_key)) {
    // Parameters ("; charset=utf-8") are the replies' business, not the upload's.
    const size_t semi = t->find(';');
    return semi == std::string::npos ? *t : t->substr(0, semi);
  }
  return kOctetStream;
}

ByteRange ParseByteRange(std::string_view header, int64_t size) {
  ByteRange out;
  const std::string h = text::TrimSpace(header);
  if (h.empty()) return out;
  constexpr std::string_view kUnit = "bytes=";
  if (h.size() < kUnit.size() || text::ToLower(h.substr(0, kUnit.size())) != kUnit) {
    out.kind = ByteRange::kInvalid;
    return out;
  }
  struct Spec {
    std::optional<int64_t> first, last;
  };
  std::vector<Spec> specs;
  std::string_view rest = std::string_view(h).substr(kUnit.size());
  while (true) {
    const size_t comma = rest.find(',');
    const std::string part = text::TrimSpace(rest.substr(0, comma));
    if (!part.empty()) {
      const size_t dash = part.find('-');
      if (dash == std::string::npos) {
        out.kind = ByteRange::kInvalid;
        return out;
      }
      const std::string first = text::TrimSpace(part.substr(0, dash));
      const std::string last = text::TrimSpace(part.substr(dash + 1));
      Spec spec;
      if (!first.empty()) spec.first = RangeNumber(first);
      if (!last.empty()) spec.last = RangeNumber(last);
      const bool bad = (first.empty() && last.empty()) || (!first.empty() && !spec.first) ||
                       (!last.empty() && !spec.last) ||
                       (spec.first && spec.last && *spec.first > *spec.last);
      if (bad) {
        out.kind = ByteRange::kInvalid;
        return out;
      }
      specs.push_back(spec);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (specs.empty()) {
    out.kind = ByteRange::kInvalid;
    return out;
  }
  // Several ranges are answered with the whole object, as a server may always do; so is any
  // range of an empty object.
  if (specs.size() > 1 || size <= 0) return out;
  const Spec& s = specs[0];
  if (!s.first) {
    // The last n bytes.
    int64_t n = *s.last;
    if (n == 0) {
      out.kind = ByteRange::kUnsatisfiable;
      return out;
    }
    if (n > size) n = size;
    out.kind = ByteRange::kPart;
    out.start = size - n;
    out.length = n;
    return out;
  }
  if (*s.first >= size) {
    out.kind = ByteRange::kUnsatisfiable;
    return out;
  }
  const int64_t last = s.last && *s.last < size ? *s.last : size - 1;
  out.kind = ByteRange::kPart;
  out.start = *s.first;
  out.length = last - *s.first + 1;
  return out;
}

}  // namespace orvella::objectserve
