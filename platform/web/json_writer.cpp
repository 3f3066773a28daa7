#include "platform/web/json_writer.h"

#include <cmath>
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
    default:
      out += j.dump(-1, ' ', false, J::error_handler_t::replace);
      return;
  }
}

template <class J>
std::string WriteAll(const J& j) {
  std::string out;
  Write(out, j);
  return out;
}

}  // namespace

std::string DumpJSON(const nlohmann::ordered_json& j) { return WriteAll(j); }
std::string DumpJSON(const nlohmann::json& j) { return WriteAll(j); }

}  // namespace orvella::web
