/*
 * Builds the JSON replies for items, answer-sheet settings, equipment and difficulty statistics.
 * Columns that hold JSON as text go through RawJSON, so clients get nested values instead of
 * quoted strings.
 */
#include <nlohmann/json.hpp>

#include "internal/features/questionbanks/banks/handler.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::features::questionbanks::banks {

using web::ojson;

ojson RawJSON(const std::string& raw) {
  if (raw.empty()) return nullptr;
  // The false turns exceptions off: a broken text gives a discarded value, so one bad column shows
  // as null and does not fail the whole reply.
  ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

ojson ToJSON(const repository::QuestionBankItem& it) {
  ojson j = ojson::object();
  j["id"] = it.id;
  j["bank_id"] = it.bank_id;
  j["question_type"] = it.question_type;
  j["title"] = it.title;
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

ojson EquipmentJSON(const std::vector<repository::EquipmentLink>& links, bool null_when_empty) {
  // Get asks for [] while the replies after an update or an import ask for null, so clients see
  // both forms for a bank without equipment.
  if (links.empty() && null_when_empty) return nullptr;
  ojson out = ojson::array();
  for (const auto& l : links) out.push_back(ToJSON(l));
  return out;
}

ojson DifficultyStatsJSON(const std::map<std::string, repository::QuestionDifficultyStat>& stats) {
  ojson out = ojson::object();
  for (const auto& [card, s] : stats) {
    ojson j = ojson::object();
    j["bank_id"] = s.bank_id;
    // The id comes from the map key and appears twice in the reply, as the member name and inside
    // the row.
    j["card_question_id"] = card;
    j["answered_count"] = s.answered_count;
    j["wrong_count"] = s.wrong_count;
    j["correct_count"] = s.correct_count;
    web::PutOpt(j, "difficulty_auto", s.difficulty_auto);
    // The key is left out when no time is recorded, not sent as null.
    if (s.last_answered_at) j["last_answered_at"] = text::FormatRFC3339Nano(*s.last_answered_at);
    out[card] = std::move(j);
  }
  return out;
}

}  // namespace orvella::features::questionbanks::banks
