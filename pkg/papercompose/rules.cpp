/*
 * Reads composition rules from JSON, normalises them and writes them back. RulesFromJSON walks the
 * known keys through the Read overloads, which share one lookup and one error function, so each
 * type mismatch throws std::invalid_argument naming the field's path. Absent and null keys leave
 * the default values of the struct in place. Reading does not normalise; that is a separate step,
 * which the engine and IsPoolRandom take themselves.
 */
#include "pkg/papercompose/rules.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "pkg/text/json_kind.h"

namespace orvella::papercompose {
namespace {

[[noreturn]] void Mismatch(const json& v, const std::string& path, std::string_view type) {
  std::string what(text::JSONKind(v));
  // For targets such as int, float64 or papercompose.TagRule, an offending number is quoted in the
  // message; for strings, booleans and lists only its kind is named.
  bool numeric_target = type != "string" && type != "bool" && type.substr(0, 2) != "[]" &&
                        type.substr(0, 1) != "*" && type != "object";
  if (v.is_number() && numeric_target) what += " " + v.dump();
  throw std::invalid_argument("json: cannot unmarshal " + what + " into field " + path +
                              " of type " + std::string(type));
}

// Folds A to Z only; all other bytes, including those of UTF-8 letters, must match exactly.
bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The value of a key: the exact key, else the first key equal without regard to ASCII case;
// null when absent or null.
const json* Find(const json& obj, std::string_view key) {
  // An exact key settles the matter even when its value is null: a differently cased key is then
  // not consulted.
  auto it = obj.find(key);
  const json* v = nullptr;
  if (it != obj.end()) {
    v = &*it;
  } else {
    // nlohmann::json iterates keys in sorted order, so with both "COUNT" and "Count" present and
    // no "count", "COUNT" is used whatever the order in the text.
    for (auto item = obj.begin(); item != obj.end(); ++item) {
      if (AsciiEqualFold(item.key(), key)) {
        v = &item.value();
        break;
      }
    }
  }
  // Treating null as absent is what lets the Read functions leave their output untouched.
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// At the root the path is empty and the key stands alone, with no leading dot.
std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Unsigned values are tested first because is_number_integer is also true for them. One above the
// int64 maximum, such as 9223372036854775808, falls through to the mismatch, and so does a
// fraction or a float written as 3.0.
int64_t ReadInt(const json& v, const std::string& path, std::string_view type = "int") {
  if (v.is_number_unsigned()) {
    uint64_t x = v.get<uint64_t>();
    if (x <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(x);
    }
  } else if (v.is_number_integer()) {
    return v.get<int64_t>();
  }
  Mismatch(v, path, type);
}

// Accepts whole numbers as well as fractions. As in the other overloads, `out` keeps its value
// when the key is absent or null.
void Read(const json& obj, const std::string& path, std::string_view key, double& out) {
  if (const json* v = Find(obj, key)) {
    if (!v->is_number()) Mismatch(*v, Join(path, key), "float64");
    out = v->get<double>();
  }
}

void Read(const json& obj, const std::string& path, std::string_view key, int64_t& out) {
  if (const json* v = Find(obj, key)) out = ReadInt(*v, Join(path, key));
}

void Read(const json& obj, const std::string& path, std::string_view key,
          std::optional<int64_t>& out) {
  if (const json* v = Find(obj, key)) out = ReadInt(*v, Join(path, key), "int64");
}

void Read(const json& obj, const std::string& path, std::string_view key, std::string& out) {
  if (const json* v = Find(obj, key)) {
    if (!v->is_string()) Mismatch(*v, Join(path, key), "string");
    out = v->get<std::string>();
  }
}

void Read(const json& obj, const std::string& path, std::string_view key, bool& out) {
  if (const json* v = Find(obj, key)) {
    if (!v->is_boolean()) Mismatch(*v, Join(path, key), "bool");
    out = v->get<bool>();
  }
}

void Read(const json& obj, const std::string& path, std::string_view key,
          std::optional<bool>& out) {
  if (const json* v = Find(obj, key)) {
    if (!v->is_boolean()) Mismatch(*v, Join(path, key), "bool");
    out = v->get<bool>();
  }
}

void Read(const json& obj, const std::string& path, std::string_view key,
          std::vector<int64_t>& out) {
  if (const json* v = Find(obj, key)) {
    std::string p = Join(path, key);
    if (!v->is_array()) Mismatch(*v, p, "[]int64");
    // A list that is present replaces the old contents instead of adding to them.
    out.clear();
    // A null element becomes 0 and keeps its place. Errors name the list's path without an index.
    for (const json& e : *v) out.push_back(e.is_null() ? 0 : ReadInt(e, p, "int64"));
  }
}

const json& Object(const json& v, const std::string& path, std::string_view type) {
  if (!v.is_object()) Mismatch(v, path, type);
  return v;
}

// A null element yields a default quota, not an error. Every element gets the list's path, so a
// bad count is reported as "type_quotas.count" whichever quota holds it.
TypeQuota QuotaFromJSON(const json& v, const std::string& path) {
  TypeQuota q;
  if (v.is_null()) return q;
  const json& o = Object(v, path, "papercompose.TypeQuota");
  Read(o, path, "question_type", q.question_type);
  Read(o, path, "count", q.count);
  Read(o, path, "score_each", q.score_each);
  return q;
}

TagRule TagRuleFromJSON(const json& v, const std::string& path) {
  TagRule r;
  if (v.is_null()) return r;
  const json& o = Object(v, path, "papercompose.TagRule");
  Read(o, path, "include_tags", r.include_tags);
  Read(o, path, "exclude_tags", r.exclude_tags);
  Read(o, path, "match", r.match);
  Read(o, path, "count", r.count);
  return r;
}

ojson Ints(const std::vector<int64_t>& ids) {
  ojson a = ojson::array();
  for (int64_t id : ids) a.push_back(id);
  return a;
}

}  // namespace

ojson Number(double v) {
  // Whole values are written without a fraction ("1", not "1.0").
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
    return static_cast<int64_t>(v);
  }
  return v;
}

void ComposeRules::Normalize() {
  // Written as a negation so that NaN is replaced too, along with zero and negative values.
  if (!(difficulty_tolerance > 0)) difficulty_tolerance = 0.1;
  if (target_difficulty < 0) target_difficulty = 0;
  if (target_difficulty > 1) target_difficulty = 1;
  for (TagRule& r : tag_rules) {
    if (r.match.empty()) r.match = "any";
  }
  // lock_items, when set, overwrites the delivery mode: true gives fixed and false gives pool
  // random, whatever the mode said.
  if (lock_items.has_value()) {
    delivery_mode = *lock_items ? kDeliveryFixed : kDeliveryPoolRandom;
  } else if (delivery_mode.empty()) {
    delivery_mode = kDeliveryFixed;
  }
}

// Changes the object: tolerance, target, match modes and delivery mode are all normalised as a
// side effect.
bool ComposeRules::IsPoolRandom() {
  Normalize();
  return delivery_mode == kDeliveryPoolRandom;
}

// `path_view` prefixes the field names in errors, for rules nested in a larger document. A null
// value gives default rules, and unknown keys are ignored.
ComposeRules RulesFromJSON(const json& value, std::string_view path_view) {
  const std::string path(path_view);
  ComposeRules r;
  if (value.is_null()) return r;
  const json& o = Object(value, path, "papercompose.ComposeRules");
  Read(o, path, "target_difficulty", r.target_difficulty);
  Read(o, path, "total_score", r.total_score);
  Read(o, path, "pass_score", r.pass_score);
  Read(o, path, "difficulty_tolerance", r.difficulty_tolerance);
  if (const json* v = Find(o, "type_quotas")) {
    std::string p = Join(path, "type_quotas");
    if (!v->is_array()) Mismatch(*v, p, "[]papercompose.TypeQuota");
    for (const json& e : *v) r.type_quotas.push_back(QuotaFromJSON(e, p));
  }
  if (const json* v = Find(o, "tag_rules")) {
    std::string p = Join(path, "tag_rules");
    if (!v->is_array()) Mismatch(*v, p, "[]papercompose.TagRule");
    for (const json& e : *v) r.tag_rules.push_back(TagRuleFromJSON(e, p));
  }
  Read(o, path, "delivery_mode", r.delivery_mode);
  Read(o, path, "lock_items", r.lock_items);
  Read(o, path, "shuffle_item_order", r.shuffle_item_order);
  Read(o, path, "shuffle_option_order", r.shuffle_option_order);
  Read(o, path, "grade_level", r.grade_level);
  Read(o, path, "grade", r.grade);
  Read(o, path, "term_volume", r.term_volume);
  Read(o, path, "textbook_id", r.textbook_id);
  return r;
}

ComposeRules ParseRules(std::string_view raw) {
  // Parses without exceptions, so malformed text reaches the check below as a discarded value. The
  // text "null" is valid JSON and gives default rules.
  json v = json::parse(raw.begin(), raw.end(), nullptr, false);
  if (v.is_discarded()) throw std::invalid_argument("invalid compose rules: not JSON");
  return RulesFromJSON(v, "");
}

ojson ToJSON(const TypeQuota& q) {
  return ojson{
      {"question_type", q.question_type}, {"count", q.count}, {"score_each", Number(q.score_each)}};
}

ojson ToJSON(const TagRule& r) {
  return ojson{{"include_tags", Ints(r.include_tags)},
               {"exclude_tags", Ints(r.exclude_tags)},
               {"match", r.match},
               {"count", r.count}};
}

// Empty texts, zero scores and unset optionals are left out; lists and shuffle flags are written
// even when empty or false.
ojson ToJSON(const ComposeRules& r) {
  ojson j;
  j["target_difficulty"] = Number(r.target_difficulty);
  if (r.total_score != 0) j["total_score"] = r.total_score;
  if (r.pass_score != 0) j["pass_score"] = r.pass_score;
  j["difficulty_tolerance"] = Number(r.difficulty_tolerance);
  ojson quotas = ojson::array();
  for (const TypeQuota& q : r.type_quotas) quotas.push_back(ToJSON(q));
  j["type_quotas"] = std::move(quotas);
  ojson rules = ojson::array();
  for (const TagRule& t : r.tag_rules) rules.push_back(ToJSON(t));
  j["tag_rules"] = std::move(rules);
  if (!r.delivery_mode.empty()) j["delivery_mode"] = r.delivery_mode;
  // A false is written as well: it forces pool random in Normalize, whereas a missing key leaves
  // delivery_mode in charge.
  if (r.lock_items.has_value()) j["lock_items"] = *r.lock_items;
  j["shuffle_item_order"] = r.shuffle_item_order;
  j["shuffle_option_order"] = r.shuffle_option_order;
  if (!r.grade_level.empty()) j["grade_level"] = r.grade_level;
  if (!r.grade.empty()) j["grade"] = r.grade;
  if (!r.term_volume.empty()) j["term_volume"] = r.term_volume;
  if (r.textbook_id.has_value()) j["textbook_id"] = *r.textbook_id;
  return j;
}

}  // namespace orvella::papercompose
