/*
 * Builds the reply object of a bank in one pass over its record. Absent optionals and an empty
 * experiment name are skipped, and the stored composition text is parsed so that it nests as JSON
 * and not as a quoted string. The bank's items are not written here.
 */
#include "internal/repository/questionbanks/question_bank_json.h"

#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// A stored JSON document as a value; null when empty or unreadable.
ojson BankDocument(const std::string& raw) {
  if (raw.empty()) return nullptr;
  // With exceptions turned off, malformed text gives a discarded value to test for, so one
  // unreadable document cannot fail the whole reply.
  ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

}  // namespace

ojson ToJSON(const QuestionBank& b) {
  // An ordered object keeps insertion order, so moving an assignment below changes the key order
  // of the reply.
  ojson j = ojson::object();
  j["id"] = b.id;
  j["name"] = b.name;
  j["paper_no"] = b.paper_no;
  j["subject"] = b.subject;
  j["grade_level"] = b.grade_level;
  j["summary"] = b.summary;
  j["record_duration_minutes"] = b.record_duration_minutes;
  j["pass_score"] = b.pass_score;
  if (b.target_difficulty) j["target_difficulty"] = *b.target_difficulty;
  j["exam_duration_minutes"] = b.exam_duration_minutes;
  if (b.publish_at) j["publish_at"] = text::FormatRFC3339Nano(*b.publish_at);
  // Empty text leaves the key out, while unreadable text still writes it, with null.
  if (!b.compose_rules.empty()) j["compose_rules"] = BankDocument(b.compose_rules);
  j["status"] = b.status;
  j["eyepiece_enabled"] = b.eyepiece_enabled;
  if (b.enabled_at) j["enabled_at"] = text::FormatRFC3339Nano(*b.enabled_at);
  if (b.disabled_at) j["disabled_at"] = text::FormatRFC3339Nano(*b.disabled_at);
  if (b.experiment_id) j["experiment_id"] = *b.experiment_id;
  if (!b.experiment_name.empty()) j["experiment_name"] = b.experiment_name;
  j["item_count"] = b.item_count;
  j["total_score"] = b.total_score;
  if (b.created_by) j["created_by"] = *b.created_by;
  j["created_at"] = text::FormatRFC3339Nano(b.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(b.updated_at);
  return j;
}

}  // namespace orvella::repository
