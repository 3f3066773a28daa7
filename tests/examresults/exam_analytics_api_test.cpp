// The analytics of an exam task over HTTP: the report over the sheets of every slot's session,
// its home-school and tag filters, the CSV download, the refusals and the push upward.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Rows are written with SQL: finished exam sessions holding handed-in sheets and marked
// submissions are states no single store function writes.
class ExamAnalyticsApi : public ServerSuite {
 protected:
  // Seeds one finished task with two slots, five terminals and four handed-in sheets, and every
  // total asserted below derives from these rows. Order matters: Session, Candidate and SeatID
  // read lab_ or the slot ids, Sheet needs the item ids for its answer keys, and Link needs the
  // tags and banks. Changing one answer or score here shifts expected values in several tests at
  // once.
  void SetUp() override {
    DeleteRows({"question_tag_links", "question_tags", "exam_checkins", "exam_candidates",
                "exam_slots", "exam_groups", "exam_tasks", "session_exam_answers", "submissions",
                "session_devices", "sessions", "question_bank_items", "question_banks", "seats",
                "labs"});
    task_ = SeedExamTask(Db(), "finished");
    // The comma in the name is deliberate: the CSV test expects this title to come back in quotes,
    // while the JSON carries it unchanged.
    Db().Exec(
        "UPDATE exam_tasks SET name = '期末,实操', subject = '物理', grade_level = '初二'"
        " WHERE id = $1",
        task_);
    lab_ = SeedExamLab(Db(), 3);
    const int64_t group = SeedExamGroup(Db(), task_, "一组", lab_);
    // Two slots of one room: their seat numbers repeat.
    const int64_t slot1 = SeedExamSlot(Db(), task_, group, 1);
    const int64_t slot2 = SeedExamSlot(Db(), task_, group, 2);
    // Three terminals here and two in the next session make the total_seats of 5. The lab has
    // three seats, so terminal "03" exists in this session only, which
    // DeliveredItemsAndMissingPapers later relies on.
    s1_ = Session(slot1, 3);
    s2_ = Session(slot2, 2);
    // A candidate is tied to a sheet by slot and seat number together. Seat "01" is 甲 in the first
    // slot and 丙 in the second, so matching on the seat alone would credit sheets to the wrong
    // home school. The leading space in " 二中" is there to be trimmed by the report and by the
    // filter.
    Candidate(task_, group, slot1, "甲", "01", "一中");
    Candidate(task_, group, slot1, "乙", "02", " 二中");
    Candidate(task_, group, slot2, "丙", "01", "");
    Candidate(task_, group, slot2, "丁", "02", "一中");

    bank_a_ = Bank("甲卷", "P-A");
    // Both of these questions can be marked. Against the key ["A","C"] neither ["A","B"] nor ["A"]
    // counts as right, so q2 ends with no correct answer at all, the lowest rate in the report.
    item_a1_ = Item(bank_a_, R"({"card_questions":[)"
                             R"({"id":"q1","type":"single_choice","title":"电阻的单位",)"
                             R"("options":[{"id":"A","text":"欧姆"},{"id":"B","text":"伏特"},)"
                             R"({"id":"C","text":"安培"}],"standard_answer":"A",)"
                             R"("scoring_point_id":"sp1","difficulty_level":"easy"},)"
                             R"({"id":"q2","type":"multi_choice","title":"导体",)"
                             R"("options":[{"id":"A","text":"铜"},{"id":"B","text":"玻璃"},)"
                             R"({"id":"C","text":"铝"}],"standard_answer":["A","C"],)"
                             R"("scoring_point_id":"sp2"}]})");
    // q3 has a standard answer but no scoring point, so it counts in the objective totals and not
    // under scoring_points. q4 has no standard answer and gets no verdict, so it shows up only in
    // the paper's own question list.
    item_a2_ = Item(bank_a_, R"({"card_questions":[)"
                             R"({"id":"q3","type":"fill_blank","title":"常见导体",)"
                             R"("standard_answer":"铜"},)"
                             R"({"id":"q4","type":"essay","title":"实验反思"}]})");
    bank_b_ = Bank("乙卷", "P-B");
    // The question id q1 and the scoring point sp1 repeat those of the first paper. The item id in
    // the key keeps the two questions apart, whereas sp1 is expected to merge them.
    item_b1_ = Item(bank_b_, R"({"card_questions":[)"
                             R"({"id":"q1","type":"single_choice","title":"电压的单位",)"
                             R"("options":[{"id":"A","text":"欧姆"},{"id":"B","text":"伏特"}],)"
                             R"("standard_answer":"B","scoring_point_id":"sp1"}]})");
    electric_ = Tag("电学");
    chemistry_ = Tag("化学");
    // Links name a bank and a question id, not an item. 电学 therefore spans q1 of both papers and
    // 化学 covers q3 of the first paper only.
    Link(electric_, bank_a_, "q1");
    Link(electric_, bank_b_, "q1");
    Link(chemistry_, bank_a_, "q3");

    // Correct answers per sheet are 2 of 3, 0 of 3, 1 of 1 and 1 of 3, in the order written, which
    // gives 4 of 10. The scores 90, 55 and 75 average 220 / 3 = 73.3.
    Sheet(s1_, "01", bank_a_, {{A1("q1"), "A"}, {A1("q2"), {"A", "B"}}, {A2("q3"), "铜"}}, 90);
    Sheet(s1_, "02", bank_a_, {{A1("q1"), "C"}, {A1("q2"), {"A"}}, {A2("q3"), "铁"}}, 55);
    Sheet(s2_, "01", bank_b_, {{key(item_b1_, "q1"), "B"}}, -1);  // no submission
    // Answers q1 with the option's text instead of its key "A", and is expected to be marked right
    // and counted under option A. q2 is left out: it still counts in the objective total, as a
    // wrong answer.
    Sheet(s2_, "02", bank_a_, {{A1("q1"), "欧姆"}, {A2("q3"), "铁"}}, 75);
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
        " VALUES ($1, $2, 'dev-03', 'draft')",
        s1_, SeatID("03"));  // not handed in
  }

  // Creates a finished session, hangs it on the slot and registers its terminals as dev-01, dev-02
  // and so on. lab_ must already be set, and terminals must not exceed the seats of the lab, since
  // SeatID looks each one up.
  int64_t Session(int64_t slot, int terminals) {
    const int64_t s = Db().QueryRow(
                              "INSERT INTO sessions (session_type, status, title, lab_id)"
                              " VALUES ('exam', 'finished', '场次', $1) RETURNING id",
                              lab_)[0]
                          .as<int64_t>();
    // The session row itself names no task. The slot's session_id is what leads from the task to
    // this session and its sheets.
    Db().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, s);
    for (int i = 1; i <= terminals; ++i) {
      const std::string no = "0" + std::to_string(i);
      Db().Exec(
          "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)"
          " VALUES ($1, $2, $3, $4)",
          s, "dev-" + no, SeatID(no), no);
    }
    return s;
  }
  // Seeds the candidate through the shared helper, then writes the home school with a separate
  // update, exactly as given, so untrimmed and blank names reach the table.
  void Candidate(int64_t task, int64_t group, int64_t slot, const std::string& name,
                 const std::string& seat, const std::string& home_school) {
    const int64_t id =
        SeedExamCandidate(Db(), task, group,
                          {.student_no = "S-" + name, .seat_no = seat, .slot = slot, .name = name});
    Db().Exec("UPDATE exam_candidates SET home_school_name = $2 WHERE id = $1", id, home_school);
  }
  // Reads the first row without checking that there is one, so the number must belong to a seat of
  // lab_.
  int64_t SeatID(const std::string& no) {
    return Db()
        .QueryRow("SELECT id FROM seats WHERE lab_id = $1 AND seat_no = $2", lab_, no)[0]
        .as<int64_t>();
  }
  int64_t Bank(const std::string& name, const std::string& paper_no) {
    return Db()
        .QueryRow(
            "INSERT INTO question_banks (name, paper_no, subject) VALUES ($1, $2, '物理')"
            " RETURNING id",
            name, paper_no)[0]
        .as<int64_t>();
  }
  int64_t Item(int64_t bank, const std::string& body) {
    return Db()
        .QueryRow(
            "INSERT INTO question_bank_items (bank_id, question_type, title, body_json)"
            " VALUES ($1, 'objective', '题', $2::jsonb) RETURNING id",
            bank, body)[0]
        .as<int64_t>();
  }
  int64_t Tag(const std::string& name) {
    return Db()
        .QueryRow("INSERT INTO question_tags (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  void Link(int64_t tag, int64_t bank, const std::string& question) {
    Db().Exec(
        "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id)"
        " VALUES ($1, $2, $3)",
        tag, bank, question);
  }
  // Builds the "item:question" key used both in the stored answers and in the report, for example
  // "12:q1" for question q1 of item 12. Question ids are unique only within an item, so the prefix
  // is needed.
  static std::string key(int64_t item, const std::string& q) {
    return std::to_string(item) + ":" + q;
  }
  std::string A1(const std::string& q) const { return key(item_a1_, q); }
  std::string A2(const std::string& q) const { return key(item_a2_, q); }
  // A handed-in sheet of the seat's terminal, and its submission's score when not negative.
  void Sheet(int64_t session, const std::string& seat, int64_t bank, const json& answers,
             int score) {
    // The answers argument is written as a braced list of pairs. nlohmann::json turns a list whose
    // elements are all two-element lists starting with a string into an object, so it is stored as
    // key to answer.
    const json envelope = {{"version", 1}, {"answers", answers}};
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
        " answers_json, status, submitted_at) VALUES ($1, $2, $3, $4, $5::jsonb,"
        " 'submitted', now())",
        session, SeatID(seat), "dev-" + seat, bank, envelope.dump());
    // A negative score leaves the sheet without a submission: it counts as examined and in the
    // objective totals, but not in the average, the distribution or the pass counts.
    if (score < 0) return;
    // Session id and device id together identify the terminal, as on the sheet. The device name
    // alone would not do, because dev-01 and dev-02 occur in both sessions.
    Db().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score)"
        " VALUES ($1, $2, $3, 'reviewed', $4)",
        session, "dev-" + seat, seat, score);
  }
  std::string Path(const std::string& rest) const {
    return "/api/v1/exam-tasks/" + std::to_string(task_) + rest;
  }
  // The keys of a list of questions, in order.
  static std::vector<std::string> Keys(const json& list) {
    std::vector<std::string> out;
    for (const auto& q : list) out.push_back(q["key"]);
    return out;
  }

  int64_t task_ = 0, lab_ = 0, s1_ = 0, s2_ = 0;
  int64_t bank_a_ = 0, bank_b_ = 0, item_a1_ = 0, item_a2_ = 0, item_b1_ = 0;
  int64_t electric_ = 0, chemistry_ = 0;
};

TEST_F(ExamAnalyticsApi, ReportOverEverySlotsSheets) {
  HttpResult r = Get(Path("/analytics"));
  ASSERT_EQ(r.status, 200) << r.body;
  // A const json must not be indexed with a key it lacks, which is why fields expected to be
  // absent are tested with contains() and not by comparing them with null.
  const json a = r.Json();
  EXPECT_EQ(a["scope"], "exam_task");
  EXPECT_EQ(a["exam_task_id"], task_);
  EXPECT_FALSE(a.contains("upper_exam_task_id"));
  EXPECT_FALSE(a.contains("session_id"));
  EXPECT_EQ(a["title"], "期末,实操");
  EXPECT_EQ(a["subject"], "物理");
  EXPECT_EQ(a["grade_level"], "初二");
  // five terminals over both sessions; four sheets, each counted once
  EXPECT_EQ(a["total_seats"], 5);
  EXPECT_EQ(a["examined_count"], 4);
  EXPECT_EQ(a["absent_count"], 1);
  EXPECT_EQ(a["objective_total"], 10);
  EXPECT_EQ(a["objective_correct"], 4);
  EXPECT_EQ(a["objective_correct_rate"], 40);
  EXPECT_EQ(a["submissions_reviewed"], 3);
  EXPECT_EQ(a["avg_score"], 73.3);
  EXPECT_EQ(a["max_score"], 90);
  EXPECT_EQ(a["min_score"], 55);
  EXPECT_EQ(a["max_total_score"], 100);
  // With the line at 60, the scores 90 and 75 pass and 55 fails. The sheet without a submission is
  // in neither count, so pass and fail add up to 3 and not to the 4 examined.
  EXPECT_EQ(a["pass_line"], 60);
  EXPECT_EQ(a["pass_count"], 2);
  EXPECT_EQ(a["fail_count"], 1);
  EXPECT_EQ(a["score_distribution"],
            json::parse(R"([{"label":"0-19","count":0},{"label":"20-39","count":0},)"
                        R"({"label":"40-59","count":1},{"label":"60-79","count":1},)"
                        R"({"label":"80+","count":1}])"));

  ASSERT_EQ(a["papers"].size(), 2u);
  const json& pa = a["papers"][0];
  EXPECT_EQ(pa["question_bank_id"], bank_a_);
  EXPECT_EQ(pa["paper_no"], "P-A");
  EXPECT_EQ(pa["name"], "甲卷");
  EXPECT_EQ(pa["subject"], "物理");
  // Three of the four sheets used this paper, with three markable questions each: 9 in all, of
  // which 2 + 0 + 1 were right, hence 33.3.
  EXPECT_EQ(pa["examined_count"], 3);
  EXPECT_EQ(pa["objective_total"], 9);
  EXPECT_EQ(pa["objective_correct"], 3);
  EXPECT_EQ(pa["objective_correct_rate"], 33.3);
  // every question of the paper, the essay with zero counts; the weak ones answered only
  std::vector<std::string> paper_keys = {A1("q1"), A1("q2"), A2("q3"), A2("q4")};
  // Keys are ordered as strings, so an item 10 would come before an item 9. The expected list is
  // sorted the same way because the ids come from the database and their digit counts are not
  // fixed.
  std::sort(paper_keys.begin(), paper_keys.end());
  EXPECT_EQ(Keys(pa["questions"]), paper_keys);
  // Weakest first: q2 at 0, q3 at 33.3, q1 at 66.7. The essay has no answers and stays out.
  EXPECT_EQ(Keys(pa["weak_questions"]), (std::vector<std::string>{A1("q2"), A2("q3"), A1("q1")}));
  for (const auto& q : pa["questions"]) {
    if (q["key"] != A2("q4")) continue;
    EXPECT_EQ(q["type"], "essay");
    EXPECT_EQ(q["answered_count"], 0);
    EXPECT_EQ(q["correct_rate"], 0);
    EXPECT_FALSE(q.contains("tags")) << q;  // a paper's questions carry no tags
  }
  EXPECT_EQ(a["papers"][1]["question_bank_id"], bank_b_);
  EXPECT_EQ(a["papers"][1]["objective_correct_rate"], 100);

  // report-level questions: those with a verdict, ascending key
  std::vector<std::string> keys = {A1("q1"), A1("q2"), A2("q3"), key(item_b1_, "q1")};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(Keys(a["questions"]), keys);
  // Starts as null and becomes an object on the first keyed assignment, so single questions can be
  // checked without depending on their position in the list.
  json by_key;
  for (const auto& q : a["questions"]) by_key[q["key"].get<std::string>()] = q;
  // Compares the whole object, so an added, renamed or missing field fails here. The two
  // selections of A are the answers "A" and "欧姆". Options are listed by falling selected_count,
  // which puts C with one choice ahead of B with none.
  EXPECT_EQ(
      by_key[A1("q1")],
      json::parse(R"({"key":")" + A1("q1") + R"(","item_id":)" + std::to_string(item_a1_) +
                  R"(,"question_id":"q1","type":"single_choice","title":"电阻的单位",)"
                  R"("scoring_point_id":"sp1","tags":["电学"],"tag_ids":[)" +
                  std::to_string(electric_) +
                  R"(],"answered_count":3,"correct_count":2,"wrong_count":1,)"
                  R"("skipped_count":0,"correct_rate":66.7,"error_rate":33.3,)"
                  R"("difficulty_level":"easy","option_stats":[)"
                  R"({"option_key":"A","label":"欧姆","selected_count":2,"is_correct":true},)"
                  R"({"option_key":"C","label":"安培","selected_count":1,"is_correct":false},)"
                  R"({"option_key":"B","label":"伏特","selected_count":0,"is_correct":false}]})"))
      << by_key[A1("q1")];
  EXPECT_EQ(by_key[A1("q2")]["correct_rate"], 0);
  EXPECT_EQ(
      by_key[A1("q2")]["option_stats"],
      json::parse(R"([{"option_key":"A","label":"铜","selected_count":2,"is_correct":true},)"
                  R"({"option_key":"B","label":"玻璃","selected_count":1,"is_correct":false},)"
                  R"({"option_key":"C","label":"铝","selected_count":0,"is_correct":true}])"));
  // A fill-in answer stored as a plain string is reported under the blank name b1. The count of 2
  // joins the equal wrong answers from seat 02 of each session.
  EXPECT_EQ(by_key[A2("q3")]["common_wrong_answers"],
            json::parse(R"([{"answer":"b1=铁","count":2}])"));
  EXPECT_FALSE(by_key[A2("q3")].contains("option_stats"));
  EXPECT_EQ(Keys(a["weak_questions"]),
            (std::vector<std::string>{A1("q2"), A2("q3"), A1("q1"), key(item_b1_, "q1")}));
  // 电学 adds q1 of both papers: 2 of 3 plus 1 of 1 is 3 of 4, or 75. 化学 comes first with its lower
  // rate, although its tag was inserted second.
  EXPECT_EQ(a["tag_stats"],
            json::parse(R"([{"tag_id":)" + std::to_string(chemistry_) +
                        R"(,"tag_name":"化学","question_count":1,"answered_count":3,)"
                        R"("correct_count":1,"wrong_count":2,"correct_rate":33.3},)"
                        R"({"tag_id":)" +
                        std::to_string(electric_) +
                        R"(,"tag_name":"电学","question_count":2,"answered_count":4,)"
                        R"("correct_count":3,"wrong_count":1,"correct_rate":75}])"));
  // one scoring point over both papers
  EXPECT_EQ(a["scoring_points"],
            json::parse(R"([{"scoring_point_id":"sp2","title":"导体","objective_total":3,)"
                        R"("correct_count":0,"wrong_count":3,"correct_rate":0},)"
                        R"({"scoring_point_id":"sp1","title":"电阻的单位","objective_total":4,)"
                        R"("correct_count":3,"wrong_count":1,"correct_rate":75}])"));
  // 一中 joins 甲 and 丁 across the two slots: 2 of 3 and 1 of 3 right give 3 of 6, or 50, and the
  // scores 90 and 75 average 82.5. 丙 has no submission, so that group shows an average and pass
  // rate of 0 beside an objective rate of 100.
  EXPECT_EQ(a["home_school_breakdown"],
            json::parse(R"([{"home_school_name":"一中","examined_count":2,)"
                        R"("objective_correct_rate":50,"avg_score":82.5,"pass_rate":100},)"
                        R"({"home_school_name":"二中","examined_count":1,)"
                        R"("objective_correct_rate":0,"avg_score":55,"pass_rate":0},)"
                        R"({"home_school_name":"未填写","examined_count":1,)"
                        R"("objective_correct_rate":100,"avg_score":0,"pass_rate":0}])"));
  EXPECT_FALSE(a.contains("filter_home_school_name"));
  EXPECT_FALSE(a.contains("school_breakdown"));
}

TEST_F(ExamAnalyticsApi, HomeSchoolAndTagFilters) {
  struct Case {
    std::string query;
    int examined;
    std::vector<int64_t> papers;
    const char* filter;  // "" when none is applied
  };
  // The values are percent-encoded UTF-8. They cover a name needing trimming on both the stored
  // and the requested side, the label for candidates without a school, a name shared by two slots,
  // a blank value that applies no filter, and a school nobody belongs to.
  const std::vector<Case> cases = {
      {"?home_school_name=%20%E4%BA%8C%E4%B8%AD%20", 1, {bank_a_}, "二中"},  // " 二中 "
      {"?home_school_name=%E6%9C%AA%E5%A1%AB%E5%86%99", 1, {bank_b_}, "未填写"},
      {"?home_school_name=%E4%B8%80%E4%B8%AD", 2, {bank_a_}, "一中"},
      {"?home_school_name=%20%20", 4, {bank_a_, bank_b_}, ""},
      {"?home_school_name=%E4%B8%89%E4%B8%AD", 0, {}, "三中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const json a = Get(Path("/analytics" + c.query)).Json();
    EXPECT_EQ(a["examined_count"], c.examined);
    // The filter narrows the sheets but not the seats: total stays 5, so for 二中 with one sheet the
    // other four seats all count as absent.
    EXPECT_EQ(a["absent_count"], 5 - c.examined);
    std::vector<int64_t> papers;
    for (const auto& p : a["papers"]) papers.push_back(p["question_bank_id"]);
    EXPECT_EQ(papers, c.papers);
    if (*c.filter) {
      EXPECT_EQ(a["filter_home_school_name"], c.filter);
    } else {
      EXPECT_FALSE(a.contains("filter_home_school_name"));
    }
    EXPECT_EQ(a["home_school_breakdown"].size(), 3u);  // always over every sheet
  }
  // When no sheet matches, some lists are null and others are empty arrays, and max_score is left
  // out entirely. These shapes differ on purpose in the assertions, so a client-visible change
  // from one to the other fails here.
  const json none = Get(Path("/analytics?home_school_name=%E4%B8%89%E4%B8%AD")).Json();
  EXPECT_TRUE(none["papers"].is_null());
  EXPECT_TRUE(none["questions"].is_null());
  EXPECT_TRUE(none["score_distribution"].is_null());
  EXPECT_TRUE(none["scoring_points"].is_null());
  EXPECT_EQ(none["weak_questions"], json::array());
  EXPECT_EQ(none["tag_stats"], json::array());
  EXPECT_EQ(none["max_total_score"], 0);
  EXPECT_FALSE(none.contains("max_score"));

  // Tags: the entries that are numbers above 0; the question lists narrow, nothing else does.
  const std::string chem = std::to_string(chemistry_);
  // Only the 化学 id survives from this list. The junk entries are dropped one by one and do not
  // reject the request.
  json a = Get(Path("/analytics?tag_ids=x," + chem + ",-1,0")).Json();
  EXPECT_EQ(Keys(a["questions"]), std::vector<std::string>{A2("q3")});
  EXPECT_EQ(Keys(a["weak_questions"]), std::vector<std::string>{A2("q3")});
  ASSERT_EQ(a["tag_stats"].size(), 1u);
  EXPECT_EQ(a["tag_stats"][0]["tag_name"], "化学");
  EXPECT_EQ(a["examined_count"], 4);
  EXPECT_EQ(a["objective_total"], 10);
  EXPECT_EQ(a["papers"].size(), 2u);
  EXPECT_EQ(a["scoring_points"].size(), 2u);
  // Ids are positive, so this sum is larger than either tag's id and matches no tag. An unknown
  // but valid number still filters, and empties the lists, unlike a value with no usable number in
  // it.
  a = Get(Path("/analytics?tag_ids=" + std::to_string(chemistry_ + electric_ + 100))).Json();
  EXPECT_EQ(a["questions"], json::array());
  EXPECT_EQ(a["weak_questions"], json::array());
  EXPECT_EQ(a["tag_stats"], json::array());
  EXPECT_EQ(a["objective_correct"], 4);
  a = Get(Path("/analytics?tag_ids=x")).Json();  // no number: no tag filter
  EXPECT_EQ(a["questions"].size(), 4u);
}

TEST_F(ExamAnalyticsApi, CsvDownload) {
  HttpResult r = Get(Path("/analytics/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_analytics_task_" + std::to_string(task_) + ".csv\"");
  std::vector<std::string> keys = {A1("q1"), A1("q2"), A2("q3"), key(item_b1_, "q1")};
  std::sort(keys.begin(), keys.end());
  // Rates carry one decimal even when whole, so 0 is written 0.0. q2 shows answered=3 although one
  // of the three sheets left it out, since that sheet counts as a wrong answer.
  const std::map<std::string, std::string> values = {
      {A1("q1"), "电阻的单位|rate=66.7|correct=2|wrong=1|answered=3"},
      {A1("q2"), "导体|rate=0.0|correct=0|wrong=3|answered=3"},
      {A2("q3"), "常见导体|rate=33.3|correct=1|wrong=2|answered=3"},
      {key(item_b1_, "q1"), "电压的单位|rate=100.0|correct=1|wrong=0|answered=1"}};
  std::string questions;
  for (const auto& k : keys) questions += "question," + k + "," + values.at(k) + "\n";
  const std::string a = "paper_" + std::to_string(bank_a_);
  const std::string b = "paper_" + std::to_string(bank_b_);
  // Matching the entire body fixes the order of the sections and of the rows in them, along with
  // the line endings. Questions follow key order, while weak questions and scoring points follow
  // rising rate.
  EXPECT_EQ(r.body,
            "section,key,value\n"
            "overview,scope,exam_task\n"
            "overview,title,\"期末,实操\"\n"
            "overview,exam_task_id," +
                std::to_string(task_) +
                "\n"
                "overview,total_seats,5\n"
                "overview,examined_count,4\n"
                "overview,absent_count,1\n"
                "overview,objective_correct_rate,40.0\n"
                "overview,submissions_reviewed,3\n"
                "overview,avg_score,73.3\n"
                "overview,pass_count,2\n"
                "overview,fail_count,1\n"
                "score_distribution,0-19,0\n"
                "score_distribution,20-39,0\n"
                "score_distribution,40-59,1\n"
                "score_distribution,60-79,1\n"
                "score_distribution,80+,1\n" +
                a + ",paper_no,P-A\n" + a + ",name,甲卷\n" + a + ",examined,3\n" + a +
                ",objective_correct_rate,33.3\n" + b + ",paper_no,P-B\n" + b + ",name,乙卷\n" + b +
                ",examined,1\n" + b + ",objective_correct_rate,100.0\n" + questions +
                "weak_question," + A1("q2") +
                ",导体|rate=0.0\n"
                "weak_question," +
                A2("q3") +
                ",常见导体|rate=33.3\n"
                "weak_question," +
                A1("q1") +
                ",电阻的单位|rate=66.7\n"
                "weak_question," +
                key(item_b1_, "q1") +
                ",电压的单位|rate=100.0\n"
                "scoring_point,sp2,rate=0.0|correct=0|wrong=3\n"
                "scoring_point,sp1,rate=75.0|correct=3|wrong=1\n"
                "home_school,一中,examined=2|obj_rate=50.0|avg=82.5|pass=100.0\n"
                "home_school,二中,examined=1|obj_rate=0.0|avg=55.0|pass=0.0\n"
                "home_school,未填写,examined=1|obj_rate=100.0|avg=0.0|pass=0.0\n");

  // The filters apply as in the JSON; the home-school filter closes the file.
  r = Get(Path("/analytics/export.csv?home_school_name=%E6%9C%AA%E5%A1%AB%E5%86%99&tag_ids=" +
               std::to_string(chemistry_)));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("overview,examined_count,1\n"), std::string::npos) << r.body;
  // The searched text is also the end of "weak_question,", so this one check covers both kinds of
  // row.
  EXPECT_EQ(r.body.find("question,"), std::string::npos) << r.body;  // bank B has no 化学
  // The only sheet left is the one without a submission, so there are no scores to distribute and
  // the average is written as 0.0.
  EXPECT_EQ(r.body.find("score_distribution,"), std::string::npos);
  EXPECT_NE(r.body.find("overview,avg_score,0.0\n"), std::string::npos);
  const std::string tail =
      "home_school,未填写,examined=1|obj_rate=100.0|avg=0.0|pass=0.0\n"
      "overview,filter_home_school_name,未填写\n";
  ASSERT_GE(r.body.size(), tail.size());
  // Compares the last bytes of the body, so a row added after the filter line would fail. The size
  // check before it keeps the subtraction from wrapping around.
  EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail);
}

// A sheet is marked against the items delivered to its seat (an item the paper no longer holds
// included), while its home-school line marks it against the paper's own items; a sheet without
// a paper counts as examined and in the scores only.
TEST_F(ExamAnalyticsApi, DeliveredItemsAndMissingPapers) {
  // The delivered list holds the paper's first item and an item 999999 that is in no bank. It
  // leaves out the second item, so q3 is not marked for this seat: its sheet adds q1, q2 and q9,
  // three questions with two right.
  const json delivered = json::array(
      {{{"id", item_a1_},
        {"bank_id", bank_a_},
        {"title", "题"},
        {"body_json", json::parse(Db().QueryRow("SELECT body_json::text FROM question_bank_items"
                                                " WHERE id = $1",
                                                item_a1_)[0]
                                      .as<std::string>())}},
       {{"id", 999999},
        {"title", "抽到的题"},
        {"body_json",
         json::parse(R"({"card_questions":[{"id":"q9","type":"single_choice","title":"换卷题",)"
                     R"("options":[{"id":"A","text":"是"},{"id":"B","text":"否"}],)"
                     R"("standard_answer":"A"}]})")}}});
  const json answers = {{"version", 1}, {"answers", {{A1("q1"), "A"}, {"999999:q9", "A"}}}};
  // Turns the draft from SetUp into a handed-in sheet. Seat 03 has no candidate in this slot, so
  // the sheet falls under 未填写, and it gets no submission.
  Db().Exec(
      "UPDATE session_exam_answers SET status = 'submitted', question_bank_id = $2,"
      " answers_json = $3::jsonb, delivered_items_json = $4::jsonb"
      " WHERE session_id = $1 AND device_id = 'dev-03'",
      s1_, bank_a_, answers.dump(), delivered.dump());
  // The second session has only two terminals, so this sheet's device is not among the registered
  // ones. Its score of 100 still enters the averages.
  Sheet(s2_, "03", bank_a_, {{A1("q1"), "A"}}, 100);
  Db().Exec(
      "UPDATE session_exam_answers SET question_bank_id = NULL"
      " WHERE session_id = $1 AND device_id = 'dev-03'",
      s2_);  // a sheet without a paper

  const json a = Get(Path("/analytics")).Json();
  EXPECT_EQ(a["examined_count"], 6);
  EXPECT_EQ(a["total_seats"], 5);
  // Six sheets over five terminals would give -1, and the count is expected to stop at 0.
  EXPECT_EQ(a["absent_count"], 0);
  // The ten earlier marks plus three from the delivered items make 13, and 4 + 2 are right. The
  // sheet without a paper adds nothing here, but its score lifts the average to (90 + 55 + 75 +
  // 100) / 4 = 80.
  EXPECT_EQ(a["objective_total"], 13);
  EXPECT_EQ(a["objective_correct"], 6);
  EXPECT_EQ(a["submissions_reviewed"], 4);
  EXPECT_EQ(a["avg_score"], 80);
  EXPECT_EQ(a["max_score"], 100);
  ASSERT_EQ(a["papers"].size(), 2u);
  const json& pa = a["papers"][0];
  EXPECT_EQ(pa["examined_count"], 4);
  EXPECT_EQ(pa["objective_total"], 12);
  EXPECT_EQ(pa["objective_correct"], 5);
  const std::vector<std::string> paper_keys = Keys(pa["questions"]);
  EXPECT_NE(std::find(paper_keys.begin(), paper_keys.end(), "999999:q9"), paper_keys.end());
  // Stays null if the question is missing, and the checks below then fail with the printed list
  // instead of stopping the test.
  json drawn;
  for (const auto& q : a["questions"]) {
    if (q["key"] == "999999:q9") drawn = q;
  }
  EXPECT_EQ(drawn["answered_count"], 1) << a["questions"];
  EXPECT_EQ(drawn["title"], "换卷题");
  // against the paper's items: q1 right, q2 and q3 unanswered, the drawn item not there
  EXPECT_EQ(a["home_school_breakdown"][2],
            json::parse(R"({"home_school_name":"未填写","examined_count":3,)"
                        R"("objective_correct_rate":50,"avg_score":100,"pass_rate":100})"));
}

TEST_F(ExamAnalyticsApi, RefusalsAndThePush) {
  struct Case {
    std::string method, path;
    int status;
    std::string error;
  };
  // An unknown id and a malformed one get the same answer. The report and the CSV differ in status
  // and message for the same cause, and the push gives its sync error even for a task that does
  // not exist.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/exam-tasks/987654/analytics", 404, "not found"},
      {"GET", "/api/v1/exam-tasks/abc/analytics", 404, "not found"},
      {"GET", "/api/v1/exam-tasks/987654/analytics/export.csv", 500, "export failed"},
      {"GET", "/api/v1/exam-tasks/abc/analytics/export.csv", 500, "export failed"},
      // the node's sync is switched off
      {"POST", Path("/push-analytics"), 400, "sync not enabled"},
      {"POST", "/api/v1/exam-tasks/987654/push-analytics", 400, "sync not enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    HttpResult r = c.method == "GET" ? Get(c.path) : Post(c.path, json::object());
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }

  // Exam staff read; only exam managers push.
  const auto proctor = SeedStaff("analytics-proctor", "proctor");
  EXPECT_EQ(Get(Path("/analytics"), proctor).status, 200);
  EXPECT_EQ(Get(Path("/analytics/export.csv"), proctor).status, 200);
  // The role is checked before the sync setting: a proctor gets 403 where a permitted caller gets
  // 400.
  EXPECT_EQ(Post(Path("/push-analytics"), json::object(), proctor).status, 403);
  EXPECT_EQ(Get(Path("/analytics"), teacher_).status, 403);
  const auto exam_staff = SeedStaff("analytics-staff", "exam_staff");
  // With sync off, the 400 is the sign that exam_staff passed the role check.
  HttpResult r = Post(Path("/push-analytics"), json::object(), exam_staff);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "sync not enabled");
}

}  // namespace
}  // namespace orvella::testing
