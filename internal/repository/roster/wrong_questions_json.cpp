/*
 * Builds the JSON object a wrong question is sent as, adding keys in the order clients see them,
 * since ordered_json keeps insertion order. Plain fields are assigned directly, while optional
 * ones go through helpers that leave the key out when there is no value.
 */
#include "internal/repository/roster/wrong_questions_json.h"

#include <optional>
#include <string>

#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {
using ojson = nlohmann::ordered_json;

ojson ToJSON(const repository::WrongQuestion& q) {
  ojson j = ojson::object();
  j["id"] = q.id;
  j["student_identity_id"] = q.student_identity_id;
  j["subject"] = q.subject;
  web::PutOpt(j, "question_bank_id", q.question_bank_id);
  web::PutNonEmpty(j, "question_bank_name", q.question_bank_name);
  j["item_id"] = q.item_id;
  j["question_id"] = q.question_id;
  j["question_type"] = q.question_type;
  j["title"] = q.title;
  // An absent answer is passed on as empty text, so this key stays present, unlike the optional
  // IDs around it.
  j["user_answer_json"] = web::StoredJSON(q.user_answer_json.value_or(""));
  j["standard_answer_json"] = web::StoredJSON(q.standard_answer_json.value_or(""));
  web::PutOpt(j, "last_session_id", q.last_session_id);
  web::PutOpt(j, "last_exam_task_id", q.last_exam_task_id);
  web::PutNonEmpty(j, "last_exam_task_name", q.last_exam_task_name);
  j["wrong_count"] = q.wrong_count;
  j["first_wrong_at"] = text::FormatRFC3339(q.first_wrong_at);
  j["last_wrong_at"] = text::FormatRFC3339(q.last_wrong_at);
  web::PutTime(j, "mastered_at", q.mastered_at);
  return j;
}

}  // namespace orvella::repository
