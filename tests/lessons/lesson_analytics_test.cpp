// The exam analytics of an exam session over HTTP: the report's figures, its filters and
// refusals, and the CSV download.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class LessonAnalytics : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"question_tag_links", "question_tags", "session_exam_answers", "submissions",
                "session_devices", "sessions", "question_bank_items", "question_banks", "seats",
                "labs"});
    lab_ = SeedLab(Store(), "化学一室");
    bank_ = Db().QueryRow(
                    "INSERT INTO question_banks (name, paper_no, subject) VALUES"
                    " ('期末卷', 'P-1', '物理') RETURNING id")[0]
                .as<int64_t>();
    item_ = Db().QueryRow(
                    "INSERT INTO question_bank_items (bank_id, question_type, title, body_json)"
                    " VALUES ($1, 'objective', '单位', $2::jsonb) RETURNING id",
                    bank_,
                    std::string(R"({"card_questions":[{"id":"q1","type":"single_choice",)"
                                R"("title":"电阻的单位","options":[{"id":"A","text":"欧姆"},)"
                                R"({"id":"B","text":"伏特"},{"id":"C","text":"安培"}],)"
                                R"("standard_answer":"A","scoring_point_id":"sp1"}]})"))[0]
                .as<int64_t>();
  }
  // A finished session without a planned length (which the lifecycle refuses an exam), and
  // below its seats' rows, written straight as the analytics read them.
  int64_t Session(const std::string& type) {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id) VALUES"
            " ($1, 'finished', '期末实操', $2) RETURNING id",
            type, lab_)[0]
        .as<int64_t>();
  }
  // A seat with a terminal in the session; a submitted sheet answering `answer` when not empty,
  // with the submission's score when not negative.
  void Seat(int64_t session, const std::string& no, const std::string& answer, int score) {
    const int64_t seat = SeedSeat(Store(), lab_, no);
    const std::string dev = "dev-" + no;
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)"
        " VALUES ($1, $2, $3, $4)",
        session, dev, seat, no);
    if (answer.empty()) return;
    json answers = {{"version", 1}, {"answers", {{std::to_string(item_) + ":q1", answer}}}};
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
        " answers_json, status, submitted_at) VALUES ($1, $2, $3, $4, $5::jsonb,"
        " 'submitted', now())",
        session, seat, dev, bank_, answers.dump());
    if (score >= 0) {
      Db().Exec(
          "INSERT INTO submissions (session_id, device_id, seat_no, status, score)"
          " VALUES ($1, $2, $3, 'submitted', $4)",
          session, dev, no, score);
    }
  }

  int64_t lab_ = 0;
  int64_t bank_ = 0;
  int64_t item_ = 0;
};

TEST_F(LessonAnalytics, ReportOfAnExamSession) {
  const int64_t id = Session("exam");
  Seat(id, "01", "A", 80);
  Seat(id, "02", "B", 50);
  Seat(id, "03", "", -1);  // a terminal that handed nothing in

  HttpResult r = Get(LessonPath(id, "/exam-analytics"));
  ASSERT_EQ(r.status, 200) << r.body;
  json a = r.Json();
  EXPECT_EQ(a["scope"], "session");
  EXPECT_EQ(a["session_id"], id);
  EXPECT_EQ(a["title"], "期末实操");
  EXPECT_EQ(a["total_seats"], 3);
  EXPECT_EQ(a["examined_count"], 2);
  EXPECT_EQ(a["absent_count"], 1);
  EXPECT_EQ(a["objective_total"], 2);
  EXPECT_EQ(a["objective_correct"], 1);
  EXPECT_EQ(a["objective_correct_rate"], 50);
  EXPECT_EQ(a["submissions_reviewed"], 2);
  EXPECT_EQ(a["avg_score"], 65);
  EXPECT_EQ(a["max_score"], 80);
  EXPECT_EQ(a["min_score"], 50);
  EXPECT_EQ(a["pass_count"], 1);
  EXPECT_EQ(a["fail_count"], 1);
  EXPECT_EQ(a["score_distribution"][2], (json{{"label", "40-59"}, {"count", 1}}));
  ASSERT_EQ(a["papers"].size(), 1u);
  EXPECT_EQ(a["papers"][0]["question_bank_id"], bank_);
  EXPECT_EQ(a["papers"][0]["paper_no"], "P-1");
  EXPECT_EQ(a["papers"][0]["examined_count"], 2);
  ASSERT_EQ(a["questions"].size(), 1u) << a;
  const json& q = a["questions"][0];
  EXPECT_EQ(q["key"], std::to_string(item_) + ":q1");
  EXPECT_EQ(q["answered_count"], 2);
  EXPECT_EQ(q["correct_rate"], 50);
  EXPECT_EQ(q["error_rate"], 50);
  EXPECT_EQ(
      q["option_stats"],
      (json::array(
          {{{"option_key", "A"}, {"label", "欧姆"}, {"selected_count", 1}, {"is_correct", true}},
           {{"option_key", "B"}, {"label", "伏特"}, {"selected_count", 1}, {"is_correct", false}},
           {{"option_key", "C"},
            {"label", "安培"},
            {"selected_count", 0},
            {"is_correct", false}}})));
  EXPECT_EQ(a["scoring_points"][0]["scoring_point_id"], "sp1");
  EXPECT_EQ(a["weak_questions"].size(), 1u);
  EXPECT_EQ(a["tag_stats"], json::array());
  EXPECT_EQ(a["home_school_breakdown"][0]["home_school_name"], "未填写");
  EXPECT_FALSE(a.contains("filter_home_school_name"));
}

TEST_F(LessonAnalytics, FiltersAndRefusals) {
  const int64_t id = Session("exam");
  Seat(id, "01", "A", 80);
  const int64_t tag =
      Db().QueryRow("INSERT INTO question_tags (name) VALUES ('电学') RETURNING id")[0]
          .as<int64_t>();
  Db().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id) VALUES ($1, $2, 'q1')",
      tag, bank_);

  // Tags: numbers above 0 between commas are kept, the rest skipped.
  json a =
      Get(LessonPath(id, "/exam-analytics?tag_ids=x,%20" + std::to_string(tag) + "%20,0")).Json();
  ASSERT_EQ(a["questions"].size(), 1u) << a;
  EXPECT_EQ(a["questions"][0]["tag_ids"], json::array({tag}));
  EXPECT_EQ(a["tag_stats"][0]["tag_name"], "电学");
  a = Get(LessonPath(id, "/exam-analytics?tag_ids=" + std::to_string(tag + 100))).Json();
  EXPECT_EQ(a["questions"], json::array());
  EXPECT_EQ(a["weak_questions"], json::array());
  EXPECT_EQ(a["tag_stats"], json::array());
  EXPECT_EQ(a["examined_count"], 1);

  // Home schools: blanks filter nothing; "未填写" keeps the sheets without one.
  a = Get(LessonPath(id, "/exam-analytics?home_school_name=%20%20")).Json();
  EXPECT_FALSE(a.contains("filter_home_school_name"));
  a = Get(LessonPath(id, "/exam-analytics?home_school_name=%E6%9C%AA%E5%A1%AB%E5%86%99")).Json();
  EXPECT_EQ(a["filter_home_school_name"], "未填写");
  EXPECT_EQ(a["examined_count"], 1);
  a = Get(LessonPath(id, "/exam-analytics?home_school_name=other")).Json();
  EXPECT_EQ(a["examined_count"], 0);
  EXPECT_EQ(a["home_school_breakdown"].size(), 1u);

  const int64_t lesson = Session("lesson");
  HttpResult r = Get(LessonPath(lesson, "/exam-analytics"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "not an exam session");
  r = Get(LessonPath(424242, "/exam-analytics"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // The CSV of a lesson session is built all the same; a missing session fails the export.
  r = Get(LessonPath(lesson, "/exam-analytics/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_analytics_session_" + std::to_string(lesson) + ".csv\"");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  r = Get(LessonPath(424242, "/exam-analytics/export.csv"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "export failed");

  r = Get(LessonPath(id, "/exam-analytics/export.csv"));
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("overview,examined_count,1\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("paper_" + std::to_string(bank_) + ",paper_no,P-1\n"), std::string::npos);
}

}  // namespace
}  // namespace orvella::testing
