#include "internal/services/sync/downlink/wire_read.h"

#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::synckit {
namespace {

using nlohmann::json;

const json& EmptyList() {
  static const json kEmpty = json::array();
  return kEmpty;
}

[[noreturn]] void Unfit(std::string_view key) {
  throw WireShapeError("wrong type of " + std::string(key));
}

}  // namespace

WireRecord::WireRecord(const json& j) : j_(j) {
  if (!j.is_object() && !j.is_null()) throw WireShapeError("not an object");
}

const json* WireRecord::Find(std::string_view key) const {
  if (!j_.is_object()) return nullptr;
  auto it = j_.find(key);
  if (it == j_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string WireRecord::Text(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return "";
  if (!v->is_string()) Unfit(key);
  return v->get<std::string>();
}

int64_t WireRecord::Int(std::string_view key) const { return OptInt(key).value_or(0); }

std::optional<int64_t> WireRecord::OptInt(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) Unfit(key);
    return static_cast<int64_t>(v->get<uint64_t>());
  }
  if (!v->is_number_integer()) Unfit(key);
  return v->get<int64_t>();
}

double WireRecord::Float(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return 0;
  if (!v->is_number()) Unfit(key);
  return v->get<double>();
}

bool WireRecord::Bool(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) Unfit(key);
  return v->get<bool>();
}

std::optional<std::chrono::system_clock::time_point> WireRecord::Time(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) Unfit(key);
  auto t = text::TryParseRFC3339(v->get<std::string>());
  if (!t) Unfit(key);
  return t;
}

std::string WireRecord::Raw(std::string_view key) const {
  const json* v = Find(key);
  return v == nullptr ? std::string() : v->dump();
}

const json& WireRecord::List(std::string_view key) const {
  const json* v = Find(key);
  if (v == nullptr) return EmptyList();
  if (!v->is_array()) Unfit(key);
  return *v;
}

json ParseWireJSON(std::string_view text) {
  if (web::JSONHoldsNUL(text)) return json(json::value_t::discarded);
  bool too_deep = false;
  json doc = json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > static_cast<int>(web::kMaxJSONDepth)) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return json(json::value_t::discarded);
  return doc;
}

}  // namespace orvella::synckit
