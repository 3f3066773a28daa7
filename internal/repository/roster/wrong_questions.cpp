#include "internal/repository/roster/wrong_questions.h"

#include <utility>

#include "internal/repository/core/query_builder.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

const std::string& SelectSQL() {
  static const std::string kSQL =
      "SELECT w.id, w.student_identity_id, w.subject, w.question_bank_id,"
      " COALESCE(qb.name, ''), w.item_id, w.question_id, w.question_type, w.title,"
      " w.user_answer_json::text, w.standard_answer_json::text, w.last_session_id,"
      " w.last_exam_task_id, COALESCE(t.name, ''), w.wrong_count, " +
      SqlRFC3339("w.first_wrong_at") + ", " + SqlRFC3339("w.last_wrong_at") + ", " +
      SqlRFC3339("w.mastered_at") +
      " FROM student_wrong_questions w"
      " LEFT JOIN question_banks qb ON qb.id = w.question_bank_id"
      " LEFT JOIN exam_tasks t ON t.id = w.last_exam_task_id";
  return kSQL;
}

nlohmann::ordered_json RawJSON(const pqxx::field& f) {
  if (f.is_null()) return nullptr;
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(f.c_str(), nullptr, false);
  return j.is_discarded() ? nlohmann::ordered_json(nullptr) : j;
}

nlohmann::ordered_json RowJSON(const pqxx::row& r) {
  nlohmann::ordered_json j;
  j["id"] = r[0].as<int64_t>();
  j["student_identity_id"] = r[1].as<int64_t>();
  j["subject"] = r[2].as<std::string>();
  if (!r[3].is_null()) j["question_bank_id"] = r[3].as<int64_t>();
  if (std::string name = r[4].as<std::string>(); !name.empty()) j["question_bank_name"] = name;
  j["item_id"] = r[5].as<int64_t>();
  j["question_id"] = r[6].as<std::string>();
  j["question_type"] = r[7].as<std::string>();
  j["title"] = r[8].as<std::string>();
  j["user_answer_json"] = RawJSON(r[9]);
  j["standard_answer_json"] = RawJSON(r[10]);
  if (!r[11].is_null()) j["last_session_id"] = r[11].as<int64_t>();
  if (!r[12].is_null()) j["last_exam_task_id"] = r[12].as<int64_t>();
  if (std::string name = r[13].as<std::string>(); !name.empty()) j["last_exam_task_name"] = name;
  j["wrong_count"] = r[14].as<int64_t>();
  j["first_wrong_at"] = r[15].as<std::string>();
  j["last_wrong_at"] = r[16].as<std::string>();
  if (!r[17].is_null()) j["mastered_at"] = r[17].as<std::string>();
  return j;
}

}  // namespace

nlohmann::ordered_json ListStudentWrongQuestions(Store& store, int64_t student_identity_id,
                                                 const std::string& subject,
                                                 bool include_mastered) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (student_identity_id <= 0) return out;
  pqxx::result rows = store.pool.Query(
      SelectSQL() +
          " WHERE w.student_identity_id = $1 AND ($2 = '' OR w.subject = $2)"
          "  AND ($3 OR w.mastered_at IS NULL)"
          " ORDER BY w.last_wrong_at DESC, w.id DESC",
      student_identity_id, subject, include_mastered);
  for (const pqxx::row& r : rows) out.push_back(RowJSON(r));
  return out;
}

std::vector<std::string> ListStudentWrongQuestionSubjects(Store& store,
                                                          int64_t student_identity_id) {
  std::vector<std::string> out;
  if (student_identity_id <= 0) return out;
  pqxx::result rows = store.pool.Query(
      "SELECT DISTINCT subject FROM student_wrong_questions"
      " WHERE student_identity_id = $1 AND subject <> '' ORDER BY subject",
      student_identity_id);
  for (const pqxx::row& r : rows) out.push_back(r[0].as<std::string>());
  return out;
}

nlohmann::ordered_json GetStudentWrongQuestion(Store& store, int64_t student_identity_id,
                                               int64_t id) {
  pqxx::result rows = store.pool.Query(
      SelectSQL() + " WHERE w.id = $1 AND w.student_identity_id = $2", id, student_identity_id);
  if (rows.empty()) throw NotFound();
  return RowJSON(rows[0]);
}

nlohmann::ordered_json SetStudentWrongQuestionMastered(Store& store, int64_t student_identity_id,
                                                       int64_t id, bool mastered) {
  store.pool.Exec(
      "UPDATE student_wrong_questions"
      " SET mastered_at = CASE WHEN $3 THEN now() END, updated_at = now()"
      " WHERE id = $1 AND student_identity_id = $2",
      id, student_identity_id, mastered);
  return GetStudentWrongQuestion(store, student_identity_id, id);
}

std::optional<nlohmann::ordered_json> LookupCardQuestion(Store& store,
                                                         std::optional<int64_t> question_bank_id,
                                                         int64_t item_id,
                                                         const std::string& question_id) {
  if (question_id.empty() || item_id == 0) return std::nullopt;
  pqxx::result rows;
  if (item_id < 0) {
    rows = store.pool.Query("SELECT body_json::text FROM question_pool_items WHERE id = $1",
                            -item_id);
    if (rows.empty()) throw NotFound();
  } else {
    rows = store.pool.Query(
        "SELECT body_json::text FROM question_bank_items"
        " WHERE id = $1 AND ($2::bigint IS NULL OR bank_id = $2)",
        item_id, question_bank_id);
    if (rows.empty()) return std::nullopt;
  }
  nlohmann::ordered_json body = RawJSON(rows[0][0]);
  if (!body.is_object()) return std::nullopt;
  auto list = body.find("card_questions");
  if (list == body.end() || !list->is_array()) return std::nullopt;
  for (const auto& q : *list) {
    if (!q.is_object()) continue;
    auto id = q.find("id");
    if (id != q.end() && id->is_string() && id->get<std::string>() == question_id) return q;
  }
  if (list->size() == 1 && list->front().is_object()) return list->front();
  return std::nullopt;
}

}  // namespace orvella::repository
