#include "pkg/objectserve/objectserve.h"

#include <utility>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::objectserve {
namespace {

struct TypeRow {
  std::string_view ext;  // empty: a type only ever declared, never an extension's
  std::string_view type;
  unsigned kinds;  // the MediaKind an upload takes it as; 0: served, never uploaded
};

// Media and documents only; nothing a browser would run as a page or a script.
constexpr TypeRow kAllowed[] = {
    {"png", "image/png", kImage},
    {"jpg", "image/jpeg", kImage},
    {"jpeg", "image/jpeg", kImage},
    {"gif", "image/gif", kImage},
    {"webp", "image/webp", kImage},
    {"bmp", "image/bmp", kImage},
    {"mp4", "video/mp4", kVideo},
    {"m4v", "video/mp4", kVideo},
    {"mov", "video/quicktime", kVideo},
    {"webm", "video/webm", kVideo},
    {"mkv", "video/x-matroska", kVideo},
    {"avi", "video/x-msvideo", kVideo},
    {"flv", "video/x-flv", kVideo},
    {"ts", "video/mp2t", kVideo},
    {"mp3", "audio/mpeg", kAudio},
    {"m4a", "audio/mp4", kAudio},
    {"aac", "audio/aac", kAudio},
    {"wav", "audio/wav", kAudio},
    {"ogg", "audio/ogg", kAudio},
    {"oga", "audio/ogg", kAudio},
    {"opus", "audio/opus", kAudio},
    {"", "audio/webm", kAudio},  // what browsers record sound as
    {"pdf", "application/pdf", kPdf},
    {"doc", "application/msword", kOffice},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", kOffice},
    {"xls", "application/vnd.ms-excel", kOffice},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", kOffice},
    {"ppt", "application/vnd.ms-powerpoint", kOffice},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", kOffice},
    {"txt", "text/plain; charset=utf-8", 0},
    {"csv", "text/csv; charset=utf-8", 0},
    {"json", "application/json", 0},
    {"zip", "application/zip", 0},
};

// Names clients use for a type of the table.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"image/jpg", "image/jpeg"},  {"image/pjpeg", "image/jpeg"}, {"audio/mp3", "audio/mpeg"},
    {"audio/x-wav", "audio/wav"}, {"audio/wave", "audio/wav"},   {"audio/x-m4a", "audio/mp4"},
    {"video/x-m4v", "video/mp4"},
};

// The row of a key's extension, compared without regard to case.
const TypeRow* RowOfKey(std::string_view object_key) {
  const size_t slash = object_key.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? object_key : object_key.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string ext = text::ToLower(base.substr(dot + 1));
  for (const TypeRow& row : kAllowed) {
    if (!row.ext.empty() && row.ext == ext) return &row;
  }
  return nullptr;
}

// The table's type of a declared one, read without regard to case, blanks and parameters, when
// it is of one of `kinds`.
std::optional<std::string_view> DeclaredType(std::string_view declared, unsigned kinds) {
  std::string d = text::ToLower(text::TrimSpace(declared.substr(0, declared.find(';'))));
  for (const auto& [alias, type] : kAliases) {
    if (d == alias) d = type;
  }
  for (const TypeRow& row : kAllowed) {
    if ((row.kinds & kinds) != 0 && row.type == d) return row.type;
  }
  return std::nullopt;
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
  if (const TypeRow* row = RowOfKey(object_key)) return std::string(row->type);
  return std::nullopt;
}

ServedType ServedTypeOfKey(std::string_view object_key) {
  if (std::optional<std::string> t = AllowedTypeOfKey(object_key)) return {std::move(*t), false};
  return {kOctetStream, true};
}

std::optional<std::string> UploadSlotType(std::string_view declared, std::string_view object_key,
                                          unsigned kinds) {
  if (std::optional<std::string_view> t = DeclaredType(declared, kinds)) return std::string(*t);
  const TypeRow* row = RowOfKey(object_key);
  if (row != nullptr && (row->kinds & kinds) != 0) return std::string(row->type);
  return std::nullopt;
}

std::string AnyFileSlotType(std::string_view declared, std::string_view object_key) {
  return UploadSlotType(declared, object_key, kAnyMedia).value_or(kOctetStream);
}

std::vector<std::pair<std::string, std::string>> PlayLinkQuery(std::string_view object_key) {
  const TypeRow* row = RowOfKey(object_key);
  if (row != nullptr && row->kinds != 0) return {};
  return {{"response-content-disposition", "attachment"}};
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
