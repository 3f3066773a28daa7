#include "pkg/objectkey/objectkey.h"

namespace orvella::objectkey {

namespace {

constexpr size_t kMaxExtensionChars = 10;

bool IsControl(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return u < 0x20 || u == 0x7f;
}

bool IsAsciiAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

bool Safe(std::string_view key) {
  if (key.empty()) return false;
  for (char ch : key) {
    if (ch == '\\' || IsControl(ch)) return false;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('/', start);
    const std::string_view seg =
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool Under(std::string_view key, std::string_view prefix) {
  return key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix && Safe(key);
}

std::string Extension(std::string_view file_name, std::string_view none, std::string_view bad) {
  for (size_t i = file_name.size(); i > 0; --i) {
    const char ch = file_name[i - 1];
    if (ch == '/' || ch == '\\') break;
    if (ch != '.') continue;
    const std::string_view ext = file_name.substr(i - 1);
    if (ext.size() < 2 || ext.size() > kMaxExtensionChars + 1) return std::string(bad);
    for (char c : ext.substr(1)) {
      if (!IsAsciiAlnum(c)) return std::string(bad);
    }
    return std::string(ext);
  }
  return std::string(none);
}

std::string Extension(std::string_view file_name, std::string_view fallback) {
  return Extension(file_name, fallback, fallback);
}

}  // namespace orvella::objectkey
