/*
 * Turns a score into the status that is written back to a curriculum node. The rules are read from
 * the stored setting, decoded, narrowed to a subject by ForSubject and then applied by
 * BumpStatusForScore; ResolveSubmissionBumpStatus runs that whole path. Decoding is strict and
 * throws on a wrong type, while GetLearningMasteryRules turns such an error into the default
 * rules, so a bad setting does not stop a write-back. Nothing is cached between calls.
 */
#include "internal/repository/learning/mastery_rules.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::repository {
namespace {

using json = nlohmann::json;

// Stands in for a general mastered threshold of 0 or below, on reading and on saving alike, so
// that both sides agree.
constexpr double kDefaultMasteredMin = 60;

// The key must be present, so callers ask Given first. `where` is the path in front of the key,
// giving for example "by_subject.math.mastered_min_score: number expected".
double Number(const json& obj, const char* key, const std::string& where) {
  const json& v = obj.at(key);
  if (!v.is_number()) throw MasteryRulesDecodeError(where + key + ": number expected");
  return v.get<double>();
}

bool Boolean(const json& obj, const char* key, const std::string& where) {
  const json& v = obj.at(key);
  if (!v.is_boolean()) throw MasteryRulesDecodeError(where + key + ": boolean expected");
  return v.get<bool>();
}

// An explicit null counts as absent. The contains test must come first, because indexing a const
// object needs an existing key.
bool Given(const json& obj, const char* key) { return obj.contains(key) && !obj[key].is_null(); }

}  // namespace

// Works on a copy, so the general rules stay as they were. The lookup key is normalised first: "
// Math " finds the override stored under "math".
LearningMasteryRules LearningMasteryRules::ForSubject(std::string_view subject) const {
  LearningMasteryRules out = *this;
  const std::string key = text::ToLower(text::TrimSpace(subject));
  if (key.empty() || by_subject.empty()) return out;
  auto it = by_subject.find(key);
  if (it == by_subject.end()) return out;
  const LearningMasteryRuleOverride& o = it->second;
  // An override of 0 or below leaves the general threshold in force; for the practiced threshold 0
  // is a real value and is taken over.
  if (o.mastered_min_score && *o.mastered_min_score > 0) {
    out.mastered_min_score = *o.mastered_min_score;
  }
  if (o.practiced_min_score) out.practiced_min_score = *o.practiced_min_score;
  if (o.auto_master_on_pass) out.auto_master_on_pass = *o.auto_master_on_pass;
  return out;
}

LearningMasteryRules DefaultLearningMasteryRules() {
  LearningMasteryRules r;
  r.by_subject["english"].mastered_min_score = 70;
  r.by_subject["math"].mastered_min_score = 70;
  return r;
}

// Parsing is told not to throw, so broken text arrives as a discarded value and leaves as the same
// error type as a wrong shape.
LearningMasteryRules DecodeLearningMasteryRules(std::string_view json_text) {
  const json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded()) throw MasteryRulesDecodeError("invalid JSON");
  if (!j.is_object()) throw MasteryRulesDecodeError("a JSON object expected");
  LearningMasteryRules r;
  // Absent keys do not keep the struct's initial values: "{}" decodes to 0, 0 and off, not 60, 0
  // and on. GetLearningMasteryRules later lifts the 0 to 60, but the switch stays off.
  r.mastered_min_score = Given(j, "mastered_min_score") ? Number(j, "mastered_min_score", "") : 0;
  r.practiced_min_score =
      Given(j, "practiced_min_score") ? Number(j, "practiced_min_score", "") : 0;
  r.auto_master_on_pass =
      Given(j, "auto_master_on_pass") ? Boolean(j, "auto_master_on_pass", "") : false;
  if (Given(j, "by_subject")) {
    const json& subjects = j["by_subject"];
    if (!subjects.is_object()) throw MasteryRulesDecodeError("by_subject: object expected");
    for (const auto& [key, v] : subjects.items()) {
      const std::string where = "by_subject." + key + ".";
      if (!v.is_object()) throw MasteryRulesDecodeError("by_subject." + key + ": object expected");
      // Fields not given stay unset, which ForSubject reads as "use the general rule".
      LearningMasteryRuleOverride o;
      if (Given(v, "mastered_min_score"))
        o.mastered_min_score = Number(v, "mastered_min_score", where);
      if (Given(v, "practiced_min_score")) {
        o.practiced_min_score = Number(v, "practiced_min_score", where);
      }
      if (Given(v, "auto_master_on_pass")) {
        o.auto_master_on_pass = Boolean(v, "auto_master_on_pass", where);
      }
      r.by_subject[key] = o;
    }
  }
  return r;
}

nlohmann::ordered_json ToJSON(const LearningMasteryRules& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mastered_min_score"] = r.mastered_min_score;
  j["practiced_min_score"] = r.practiced_min_score;
  j["auto_master_on_pass"] = r.auto_master_on_pass;
  if (!r.by_subject.empty()) {
    nlohmann::ordered_json subjects = nlohmann::ordered_json::object();
    for (const auto& [key, o] : r.by_subject) {
      nlohmann::ordered_json v = nlohmann::ordered_json::object();
      if (o.mastered_min_score) v["mastered_min_score"] = *o.mastered_min_score;
      if (o.practiced_min_score) v["practiced_min_score"] = *o.practiced_min_score;
      if (o.auto_master_on_pass) v["auto_master_on_pass"] = *o.auto_master_on_pass;
      subjects[key] = std::move(v);
    }
    j["by_subject"] = std::move(subjects);
  }
  return j;
}

// A failed read, a blank value and an undecodable one each give the default record, with its
// "english" and "math" overrides. A record that decodes is used as it is and gains no default
// overrides.
LearningMasteryRules GetLearningMasteryRules(Store& store) {
  std::string raw;
  try {
    raw = GetConfig(store, kLearningMasteryRulesKey);
  } catch (const std::exception& e) {
    SkipStep("read mastery rules", e);  // not set (no row), or not readable
    return DefaultLearningMasteryRules();
  }
  if (text::TrimSpace(raw).empty()) return DefaultLearningMasteryRules();
  LearningMasteryRules r;
  try {
    r = DecodeLearningMasteryRules(raw);
  } catch (const MasteryRulesDecodeError& e) {
    // A stored value of another shape: the defaults, and the log says why.
    log::Warn("stored mastery rules unreadable", {{"error", std::string(e.what())}});
    return DefaultLearningMasteryRules();
  }
  if (r.mastered_min_score <= 0) r.mastered_min_score = kDefaultMasteredMin;
  return r;
}

// Takes the rules by value, so the correction of the threshold does not reach the caller's record.
void SaveLearningMasteryRules(Store& store, LearningMasteryRules rules) {
  if (rules.mastered_min_score <= 0) rules.mastered_min_score = kDefaultMasteredMin;
  SetConfig(store, kLearningMasteryRulesKey, ToJSON(rules).dump());
}

// Expects rules already narrowed by ForSubject. Under the defaults a 65 in math gives "practiced",
// as 65 is below 70, while in a subject without an override it reaches 60 and gives "mastered".
// With the switch off, even 100 gets no further than "practiced".
std::string BumpStatusForScore(const LearningMasteryRules& r, std::optional<int64_t> score) {
  if (!score) return "practiced";
  const double v = static_cast<double>(*score);
  if (r.auto_master_on_pass && v >= r.mastered_min_score) return "mastered";
  if (v >= r.practiced_min_score) return "practiced";
  return "learning";
}

std::string ResolveSubmissionBumpStatus(Store& store, std::optional<int64_t> score,
                                        std::string_view subject) {
  return BumpStatusForScore(GetLearningMasteryRules(store).ForSubject(subject), score);
}

}  // namespace orvella::repository
