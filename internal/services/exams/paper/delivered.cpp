/*
 * Turns stored delivery JSON back into items and strips the answer key from them. Reading is all
 * or nothing: one member of the wrong type empties the whole result. Stripping goes through the
 * parsed body and writes it anew, while scoring points are edited as plain JSON.
 * DeliveredItemsWithoutAnswerKey chains the two and hands the items to MarshalDeliveredItems.
 */
#include "internal/services/exams/paper/delivered.h"

#include <nlohmann/json.hpp>
#include <string>

#include "internal/services/exams/paper/delivery.h"
#include "pkg/text/text.h"

namespace orvella::exampaper {

namespace {

// Thrown on a wrongly typed member and caught in ParseDeliveredItems; it does not leave this unit.
struct Bad {};

template <class T>
void Take(const nlohmann::json& o, const char* key, T& out) {
  auto it = o.find(key);
  // An absent or null member leaves the item's default in place.
  if (it == o.end() || it->is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) throw Bad{};
  } else {
    // Only JSON integers pass: 4 is read, while 4.0 and "4" reject the list.
    if (!it->is_number_integer()) throw Bad{};
  }
  out = it->get<T>();
}

// A raw JSON member: kept as its text.
std::string Raw(const nlohmann::json& o, const char* key, const char* none) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return none;
  return it->dump();
}

// A time member in RFC 3339; absent or unreadable reads as the zero point.
repository::QuestionBankItem::TimePoint Time(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return text::TryParseRFC3339(it->get<std::string>())
      .value_or(repository::QuestionBankItem::TimePoint{});
}

}  // namespace

std::vector<repository::QuestionBankItem> ParseDeliveredItems(std::string_view raw) {
  std::vector<repository::QuestionBankItem> out;
  if (raw.empty()) return out;
  try {
    const nlohmann::json list = nlohmann::json::parse(raw);
    if (!list.is_array()) return {};
    for (const auto& v : list) {
      repository::QuestionBankItem item;
      // A null entry still yields an item with default values, so [null, {"id": 4}] gives two
      // items.
      if (!v.is_null()) {
        if (!v.is_object()) throw Bad{};
        Take(v, "id", item.id);
        Take(v, "bank_id", item.bank_id);
        Take(v, "question_type", item.question_type);
        Take(v, "title", item.title);
        Take(v, "answer_card_type", item.answer_card_type);
        Take(v, "sort_order", item.sort_order);
        item.body_json = Raw(v, "body_json", "{}");
        item.scoring_points = Raw(v, "scoring_points", "[]");
        item.created_at = Time(v, "created_at");
        item.updated_at = Time(v, "updated_at");
      }
      out.push_back(std::move(item));
    }
  } catch (const Bad&) {
    // Items already read are dropped too: [{"id": 1}, {"id": "x"}] gives none.
    // ResolveExamDeliveryItems then treats the seat as having no stored delivery.
    return {};
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return out;
}

namespace {

void HideBlankAnswers(std::vector<questionbankmedia::StemSegment>& segments) {
  for (auto& seg : segments) seg.answer.clear();
}

}  // namespace

void HideAnswerKey(questionbankmedia::Body& body) {
  HideBlankAnswers(body.title_segments);
  for (auto& q : body.card_questions) {
    // A null answer is left out when the body is written, so the terminal does not even see the
    // member.
    q.standard_answer = nullptr;
    q.explanation_segments.clear();
    HideBlankAnswers(q.stem_segments);
    HideBlankAnswers(q.hint_segments);
    HideBlankAnswers(q.description_segments);
    for (auto& o : q.options) HideBlankAnswers(o.content);
  }
}

std::string HideRubricDetails(const std::string& scoring_points) {
  nlohmann::ordered_json points = nlohmann::ordered_json::parse(scoring_points, nullptr, false);
  if (points.is_discarded() || !points.is_array()) return scoring_points;
  for (auto& p : points) {
    // Entries that are not objects stay in the list, keeping the position of the others.
    if (p.is_object()) p.erase("rubric_detail");
  }
  return points.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

repository::QuestionBankItem WithoutAnswerKey(repository::QuestionBankItem item) {
  questionbankmedia::Body body = questionbankmedia::ParseBody(item.body_json);
  HideAnswerKey(body);
  item.body_json = questionbankmedia::ToJSON(body).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  item.scoring_points = HideRubricDetails(item.scoring_points);
  return item;
}

std::string DeliveredItemsWithoutAnswerKey(const std::string& raw) {
  // Without this return, "null" would parse to no items and come back as "[]".
  if (raw.empty() || raw == "null") return raw;
  std::vector<repository::QuestionBankItem> items = ParseDeliveredItems(raw);
  for (auto& item : items) item = WithoutAnswerKey(std::move(item));
  return MarshalDeliveredItems(items);
}

}  // namespace orvella::exampaper
