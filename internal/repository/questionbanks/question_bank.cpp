#include "internal/repository/questionbanks/question_bank.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

QuestionBank GetQuestionBank(Store& store, int64_t bank_id) {
  static const std::string kBank =
      "SELECT b.id, b.name, COALESCE(b.paper_no, ''), b.subject, COALESCE(b.grade_level, ''),"
      " COALESCE(b.summary, ''), b.record_duration_minutes, COALESCE(b.pass_score, 60),"
      " b.target_difficulty, COALESCE(b.exam_duration_minutes, 90), " +
      pg::Micros("b.publish_at") +
      ", COALESCE(b.compose_rules, '{}'::jsonb)::text, b.status, b.eyepiece_enabled, " +
      pg::Micros("b.enabled_at") + ", " + pg::Micros("b.disabled_at") +
      ", b.experiment_id, COALESCE(e.name, ''),"
      " (SELECT count(*) FROM question_bank_items i WHERE i.bank_id = b.id),"
      " question_bank_total_score(b.id), b.created_by, " +
      pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") +
      " FROM question_banks b LEFT JOIN experiments e ON e.id = b.experiment_id WHERE b.id = $1";
  pqxx::result rows = store.pool.Query(kBank, bank_id);
  if (rows.empty()) throw QuestionBankNotFound();
  const pqxx::row r = rows[0];
  QuestionBank b;
  b.id = r[0].as<int64_t>();
  b.name = r[1].as<std::string>();
  b.paper_no = r[2].as<std::string>();
  b.subject = r[3].as<std::string>();
  b.grade_level = r[4].as<std::string>();
  b.summary = r[5].as<std::string>();
  b.record_duration_minutes = r[6].as<int>();
  b.pass_score = r[7].as<int>();
  b.target_difficulty = pg::OptFloat(r[8]);
  b.exam_duration_minutes = r[9].as<int>();
  b.publish_at = pg::OptTime(r[10]);
  b.compose_rules = r[11].as<std::string>();
  b.status = r[12].as<std::string>();
  b.eyepiece_enabled = r[13].as<bool>();
  b.enabled_at = pg::OptTime(r[14]);
  b.disabled_at = pg::OptTime(r[15]);
  b.experiment_id = pg::OptInt(r[16]);
  b.experiment_name = r[17].as<std::string>();
  b.item_count = r[18].as<int64_t>();
  b.total_score = r[19].as<int64_t>();
  b.created_by = pg::OptInt(r[20]);
  b.created_at = pg::Time(r[21]);
  b.updated_at = pg::Time(r[22]);

  static const std::string kItems =
      "SELECT id, bank_id, question_type, title, body_json::text, answer_card_type,"
      " scoring_points::text, sort_order, " +
      pg::Micros("created_at") +
      " FROM question_bank_items WHERE bank_id = $1 ORDER BY sort_order, id";
  pqxx::result items = store.pool.Query(kItems, bank_id);
  b.items.reserve(items.size());
  for (const auto& row : items) {
    QuestionBankItem it;
    it.id = row[0].as<int64_t>();
    it.bank_id = row[1].as<int64_t>();
    it.question_type = row[2].as<std::string>();
    it.title = row[3].as<std::string>();
    it.body_json = row[4].as<std::string>();
    it.answer_card_type = row[5].as<std::string>();
    it.scoring_points = row[6].as<std::string>();
    it.sort_order = row[7].as<int>();
    it.created_at = pg::Time(row[8]);
    it.updated_at = it.created_at;
    b.items.push_back(std::move(it));
  }
  return b;
}

QuestionBank GetQuestionBankHeader(Store& store, int64_t bank_id) {
  static const std::string kHeader =
      "SELECT b.id, b.name, COALESCE(b.paper_no, ''), b.subject, COALESCE(b.grade_level, ''),"
      " COALESCE(b.summary, ''), b.record_duration_minutes, b.status, b.eyepiece_enabled,"
      " b.experiment_id, COALESCE(e.name, ''), b.created_by, " +
      pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") +
      " FROM question_banks b LEFT JOIN experiments e ON e.id = b.experiment_id WHERE b.id = $1";
  pqxx::result rows = store.pool.Query(kHeader, bank_id);
  if (rows.empty()) throw QuestionBankNotFound();
  const pqxx::row r = rows[0];
  QuestionBank b;
  b.id = r[0].as<int64_t>();
  b.name = r[1].as<std::string>();
  b.paper_no = r[2].as<std::string>();
  b.subject = r[3].as<std::string>();
  b.grade_level = r[4].as<std::string>();
  b.summary = r[5].as<std::string>();
  b.record_duration_minutes = r[6].as<int>();
  b.status = r[7].as<std::string>();
  b.eyepiece_enabled = r[8].as<bool>();
  b.experiment_id = pg::OptInt(r[9]);
  b.experiment_name = r[10].as<std::string>();
  b.created_by = pg::OptInt(r[11]);
  b.created_at = pg::Time(r[12]);
  b.updated_at = pg::Time(r[13]);
  return b;
}

}  // namespace orvella::repository
