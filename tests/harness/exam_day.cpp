/*
 * Implements the suite's shared helpers: database reads as text, checked creation replies, calls
 * made with a terminal's headers, and a one-question paper inserted by SQL.
 */
#include "tests/harness/exam_day.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"

namespace orvella::testing {

using nlohmann::json;

std::string ExamDaySuite::Text(const std::string& sql, int64_t id) {
  // The query becomes a scalar subquery, so it must select one column and at most one row. The
  // cast lets one helper read numbers, times and text alike.
  pg::Result r = Db().Query("SELECT (" + sql + ")::text", id);
  return r.empty() || r[0][0].is_null() ? "<none>" : r[0][0].as<std::string>();
}

std::string ExamDaySuite::SessionStatus(int64_t session) {
  return Text("SELECT status FROM sessions WHERE id = $1", session);
}

int64_t ExamDaySuite::Created(const HttpResult& r) {
  EXPECT_EQ(r.status, 201) << r.body;
  // An error reply is not parsed for an ID; the test goes on with 0 after the recorded failure.
  return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
}

HttpResult ExamDaySuite::AsTerminal(const std::string& method, const std::string& path,
                                    const std::string& device, const json& body) {
  // Only a null body is sent empty; an empty object still goes out as "{}".
  return Srv().Do(method, path, body.is_null() ? "" : body.dump(), TerminalHeaders(device));
}

OneQuestionPaper ExamDaySuite::Paper() {
  OneQuestionPaper p;
  p.bank = Db().QueryRow(
                   "INSERT INTO question_banks (name, subject, status)"
                   " VALUES ('期末考卷', 'physics', 'enabled') RETURNING id")[0]
               .as<int64_t>();
  const json body = {
      {"card_questions",
       json::array({{{"id", "q1"},
                     {"type", "single_choice"},
                     {"title", "电流的单位"},
                     {"options", json::array({"安培", "伏特", "欧姆"})},
                     {"standard_answer", "o1"},
                     {"explanation_segments", json::array({{{"text", "安培是电流的单位"}}})}}})}};
  // The item needs the bank's ID, and Answer() needs the item's: item 12 with choice "o1" gives
  // {"12:q1": "o1"}.
  p.item = Db().QueryRow(
                   "INSERT INTO question_bank_items (bank_id, title, body_json, sort_order)"
                   " VALUES ($1, '第1题', $2::jsonb, 1) RETURNING id",
                   p.bank, body.dump())[0]
               .as<int64_t>();
  return p;
}

}  // namespace orvella::testing
