#include "platform/web/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

// True when the text can be copied between quotes as it stands: valid UTF-8 without a quote,
// backslash or control character.
bool Plain(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return text::ValidUTF8(s);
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
        detail::AppendJSONString(out, it.key());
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
      detail::AppendJSONString(out, j.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_float:
      detail::AppendJSONDouble(out, j.template get<double>());
      return;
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

namespace detail {

void AppendJSONString(std::string& out, std::string_view s) {
  if (Plain(s)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(s)).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

void AppendJSONInt(std::string& out, int64_t v) { AppendNumber(out, v); }
void AppendJSONUint(std::string& out, uint64_t v) { AppendNumber(out, v); }

void AppendJSONDouble(std::string& out, double v) {
  out += std::isfinite(v) ? text::FormatFloatJSON(v) : "null";
}

void AppendJSONTree(std::string& out, const nlohmann::ordered_json& j) { Write(out, j); }
void AppendJSONTree(std::string& out, const nlohmann::json& j) { Write(out, j); }

std::string FormatTime(TimePoint t) { return text::FormatRFC3339(t); }

}  // namespace detail

std::string DumpJSON(const nlohmann::ordered_json& j) { return WriteAll(j); }
std::string DumpJSON(const nlohmann::json& j) { return WriteAll(j); }

void ReplyJSON(Context& c, int status, std::string body) {
  c.Data(status, "application/json; charset=utf-8", std::move(body));
}

}  // namespace orvella::web
