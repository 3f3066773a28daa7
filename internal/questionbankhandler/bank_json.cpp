/*
 * Turns a stored question bank into its JSON reply, writing plain fields unconditionally and
 * leaving out the keys of optional values that are unset.
 */
#include <nlohmann/json.hpp>

#include "internal/questionbankhandler/handler.h"
#include "pkg/text/text.h"

namespace orvella::questionbankhandler {

web::ojson ToJSON(const repository::QuestionBank& b) {
  auto time = [](std::chrono::system_clock::time_point t) { return text::FormatRFC3339Nano(t); };
  web::ojson j = web::ojson::object();
  j["id"] = b.id;
  j["name"] = b.name;
  j["paper_no"] = b.paper_no;
  j["subject"] = b.subject;
  j["grade_level"] = b.grade_level;
  j["summary"] = b.summary;
  j["record_duration_minutes"] = b.record_duration_minutes;
  j["pass_score"] = b.pass_score;
  // Left out when unset, not sent as null, so clients must test for the key. The other optional
  // fields below follow the same rule.
  if (b.target_difficulty) j["target_difficulty"] = *b.target_difficulty;
  j["exam_duration_minutes"] = b.exam_duration_minutes;
  if (b.publish_at) j["publish_at"] = time(*b.publish_at);
  if (!b.compose_rules.empty()) {
    // The rules are stored as text and sent as a JSON value. Parsing with exceptions off yields a
    // discarded value for malformed text, so the key is dropped and the rest of the bank is still
    // answered.
    web::ojson rules = web::ojson::parse(b.compose_rules, nullptr, false);
    if (!rules.is_discarded()) j["compose_rules"] = std::move(rules);
  }
  j["status"] = b.status;
  j["eyepiece_enabled"] = b.eyepiece_enabled;
  if (b.enabled_at) j["enabled_at"] = time(*b.enabled_at);
  if (b.disabled_at) j["disabled_at"] = time(*b.disabled_at);
  if (b.experiment_id) j["experiment_id"] = *b.experiment_id;
  if (!b.experiment_name.empty()) j["experiment_name"] = b.experiment_name;
  j["item_count"] = b.item_count;
  j["total_score"] = b.total_score;
  if (b.created_by) j["created_by"] = *b.created_by;
  j["created_at"] = time(b.created_at);
  j["updated_at"] = time(b.updated_at);
  return j;
}

}  // namespace orvella::questionbankhandler
