#include "platform/web/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::web {
namespace {

// True when the text can be copied between quotes as it stands: valid UTF-8 without a quote,
// backslash or control character.
bool Plain(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return text::ValidUTF8(s);
}

template <class J>
void AppendString(std::string& out, const std::string& s) {
  if (Plain(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += J(s).dump(-1, ' ', false, J::error_handler_t::replace);
}

// Integers in decimal, as the library's own dump writes them.
template <class N>
void AppendNumber(std::string& out, N n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

template <class J>
void Write(std::string& out, const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        AppendString<J>(out, it.key());
        out += ':';
        Write(out, it.value());
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += ',';
        first = false;
        Write(out, v);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      AppendString<J>(out, j.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_float: {
      const double f = j.template get<double>();
      out += std::isfinite(f) ? text::FormatFloatJSON(f) : "null";
      return;
    }
    case nlohmann::json::value_t::number_integer:
      AppendNumber(out, j.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      AppendNumber(out, j.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::boolean:
      out += j.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::null:
      out += "null";
      return;
    default:
      out += j.dump(-1, ' ', false, J::error_handler_t::replace);
      return;
  }
}

template <class J>
std::string WriteAll(const J& j) {
  std::string out;
  out.reserve(256);
  Write(out, j);
  return out;
}

}  // namespace

std::string DumpJSON(const nlohmann::ordered_json& j) { return WriteAll(j); }
std::string DumpJSON(const nlohmann::json& j) { return WriteAll(j); }

}  // namespace orvella::web
