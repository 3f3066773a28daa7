/*
 * Builds the reply JSON for question banks, their items, optical-mark settings, equipment links
 * and difficulty statistics. The ToJSON overloads and the two collection builders copy record
 * fields into fresh values and read no store. Columns that hold JSON as text go through RawJSON,
 * so they nest as real JSON and not as quoted strings. Optional fields of a bank or a statistic
 * are left out when unset.
 */
#include <nlohmann/json.hpp>

#include "internal/questionbankhandler/handler.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"
#include "pkg/text/text.h"

namespace orvella::questionbankhandler {

using web::ojson;

// Empty text and text that doesn't parse both come back as null, so one bad stored value can't
// fail the whole reply. For example, "[1,2]" gives a two-element array, while "[1," gives null.
ojson RawJSON(const std::string& raw) {
  if (raw.empty()) return nullptr;
  // The false turns parse exceptions off; a syntax error then yields a discarded value, which the
  // next line tests for.
  ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

ojson ToJSON(const repository::QuestionBank& b) {
  ojson j = ojson::object();
  j["id"] = b.id;
  j["name"] = b.name;
  j["paper_no"] = b.paper_no;
  j["subject"] = b.subject;
  j["grade_level"] = b.grade_level;
  j["summary"] = b.summary;
  j["record_duration_minutes"] = b.record_duration_minutes;
  j["pass_score"] = b.pass_score;
  // The test is on the optional and not on the number, so a target difficulty of 0 is still
  // written.
  if (b.target_difficulty) j["target_difficulty"] = *b.target_difficulty;
  j["exam_duration_minutes"] = b.exam_duration_minutes;
  if (b.publish_at) j["publish_at"] = text::FormatRFC3339Nano(*b.publish_at);
  // Left out only when the text is empty; text that doesn't parse still writes the key, with null.
  if (!b.compose_rules.empty()) j["compose_rules"] = RawJSON(b.compose_rules);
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

ojson ToJSON(const repository::QuestionBankItem& it) {
  ojson j = ojson::object();
  j["id"] = it.id;
  j["bank_id"] = it.bank_id;
  j["question_type"] = it.question_type;
  j["title"] = it.title;
  // Unlike a bank's compose_rules, this key is present even for empty text, as null.
  j["body_json"] = RawJSON(it.body_json);
  j["answer_card_type"] = it.answer_card_type;
  j["scoring_points"] = RawJSON(it.scoring_points);
  j["sort_order"] = it.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(it.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(it.updated_at);
  return j;
}

ojson ToJSON(const repository::QuestionBankOmrSettings& s) {
  return ojson{{"bank_id", s.bank_id},
               {"omr_enabled", s.omr_enabled},
               {"omr_layout_json", RawJSON(s.omr_layout_json)}};
}

ojson ToJSON(const repository::EquipmentLink& l) {
  return ojson{{"equipment_id", l.equipment_id}, {"name", l.name},
               {"code", l.code},                 {"subject", l.subject},
               {"category", l.category},         {"unit", l.unit},
               {"quantity", l.quantity},         {"sort_order", l.sort_order}};
}

// The flag matters only for an empty list, which becomes null when it is set and [] when it isn't.
ojson EquipmentJSON(const std::vector<repository::EquipmentLink>& links, bool null_when_empty) {
  if (links.empty() && null_when_empty) return nullptr;
  ojson out = ojson::array();
  for (const auto& l : links) out.push_back(ToJSON(l));
  return out;
}

// An object keyed by the map's own keys, and {} when there are no statistics. The map sorts its
// keys as text, so "10" is visited before "2".
ojson DifficultyStatsJSON(const std::map<std::string, repository::QuestionDifficultyStat>& stats) {
  ojson out = ojson::object();
  for (const auto& [card, s] : stats) {
    ojson j = ojson::object();
    j["bank_id"] = s.bank_id;
    j["card_question_id"] = s.card_question_id;
    j["answered_count"] = s.answered_count;
    j["wrong_count"] = s.wrong_count;
    j["correct_count"] = s.correct_count;
    if (s.difficulty_auto) j["difficulty_auto"] = *s.difficulty_auto;
    if (s.last_answered_at) j["last_answered_at"] = text::FormatRFC3339Nano(*s.last_answered_at);
    out[card] = std::move(j);
  }
  return out;
}

}  // namespace orvella::questionbankhandler
