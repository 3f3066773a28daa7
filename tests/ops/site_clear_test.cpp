// The site content clear over HTTP: the confirmation and the choice of kinds, one subject's
// experiments and their media, a table an older schema lacks, and a failed step undoing the
// steps before it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Seeds rows and media objects, posts a clear to this address, then checks both the answer and
// what is left in the database and the bucket. The fixture sets the id sequences once, before the
// first test, and its helpers insert the rows and return the ids that the checks look up
// afterwards. Rows of a second subject serve as the control: they have to outlive a clear of the
// first. Rows can stay behind from one test to the next, so the expected counts are read from the
// tables or tied to a subject one test has to itself.
constexpr char kClear[] = "/api/v1/ops/content-pack/clear";

class SiteClear : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    s3::Client s3c(TestS3Config());
    try {
      if (!s3c.BucketExists("videos")) s3c.MakeBucket("videos");
    } catch (const s3::Error&) {
      // made by another suite meanwhile
    }
    // IDs far from other suites', so that their media folders in the shared bucket never meet.
    std::mt19937_64 rng(std::random_device{}());
    // The base lies between 3000000000 and 3999999999, above the 32-bit limit of 2147483647, so
    // ids have to stay int64_t all the way through.
    const int64_t base = 3000000000 + static_cast<int64_t>(rng() % 1000000000);
    // With two arguments setval marks the value as used: the next experiment gets base + 1. This
    // has to run before the first insert of the suite.
    Db().Exec("SELECT setval('experiments_id_seq', $1)", base);
    Db().Exec("SELECT setval('question_banks_id_seq', $1)", base);
  }

 protected:
  static int64_t Experiment(const std::string& subject) {
    return SeedExperiment(Store(), {.name = "实验-" + subject, .subject = subject});
  }
  static int64_t Paper(const std::string& subject) {
    return Db()
        .QueryRow("INSERT INTO question_banks (name, subject) VALUES ($1, $2) RETURNING id",
                  "卷-" + subject, subject)[0]
        .as<int64_t>();
  }
  // The text runs as it stands, without parameters, so callers join in nothing but integer ids
  // they got from their own inserts.
  static int64_t Count(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
};

TEST_F(SiteClear, RefusesWithoutTheConfirmationOrAKind) {
  const int64_t e = Experiment("physics");
  struct Refusal {
    std::string body;
    std::string error;
  };
  // Part of the phrase is refused like a missing one, and a flag that is a string instead of a
  // boolean spoils the whole body even with the right phrase. The last case has to name all nine
  // kinds as false, because a flag left out is no refusal: the biology clear further down sends
  // none and still deletes experiments, papers and tags.
  const std::vector<Refusal> refusals = {
      {R"({"confirm":"清空"})", "请在 confirm 中输入「清空站点内容」以确认清空"},
      {R"({})", "请在 confirm 中输入「清空站点内容」以确认清空"},
      {R"({"confirm":"清空站点内容","include_experiments":"yes"})", "invalid body"},
      {R"(not json)", "invalid body"},
      {R"({"confirm":"清空站点内容","include_experiments":false,"include_question_banks":false,)"
       R"("include_review_templates":false,"include_lesson_plans":false,"include_question_pool":false,)"
       R"("include_question_tags":false,"include_semesters":false,"include_exam_bundles":false,)"
       R"("include_equipment":false})",
       "请至少选择一类要清空的内容"},
  };
  for (const Refusal& f : refusals) {
    // Sent raw because one of the bodies is not JSON at all.
    HttpResult r = SendRaw("POST", kClear, f.body, "application/json");
    EXPECT_EQ(r.status, 400) << f.body;
    EXPECT_EQ(r.body, json({{"error", f.error}}).dump()) << f.body;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM experiments WHERE id = " + std::to_string(e)), 1);
  // The right phrase is not enough: the teacher's login is turned away with 403, where the
  // refusals above got 400.
  EXPECT_EQ(Post(kClear, {{"confirm", "清空站点内容"}}, teacher_).status, 403);
}

TEST_F(SiteClear, OneSubjectsExperimentsWithTheirSessionsAndMedia) {
  // Two experiments to be cleared and one of another subject that has to stay, each with a media
  // folder of its own.
  const int64_t a = Experiment("physics"), b = Experiment("physics"),
                keep = Experiment("chemistry");
  Classroom room = MakeClassroom({.name = "清空室",
                                  .seat_nos = {"01"},
                                  .prefix = "siteclr",
                                  .experiment_id = a,
                                  .experiment = std::nullopt});
  s3::Client s3c(TestS3Config());
  for (int64_t id : {a, b, keep}) {
    s3c.PutObject("videos", "experiments/" + std::to_string(id) + "/demo.mp4", "v");
  }
  // A key one folder deeper, so that the purge has to go below the first level of the experiment's
  // folder.
  s3c.PutObject("videos", "experiments/" + std::to_string(a) + "/sub/cover.png", "p");
  // Read just before the clear, since the subject may hold more than a and b, such as the
  // experiment the refusal test leaves behind.
  const int64_t physics = Count("SELECT count(*) FROM experiments WHERE subject = 'physics'");
  ASSERT_GE(physics, 2);

  // Spaces around the phrase are accepted, and the Chinese subject name has to find rows stored as
  // "physics".
  HttpResult r = Post(kClear, {{"confirm", "  清空站点内容  "},
                               {"subject", "物理"},
                               {"include_experiments", true},
                               {"include_question_banks", false},
                               {"include_review_templates", false},
                               {"include_lesson_plans", false},
                               {"include_question_pool", false},
                               {"include_question_tags", false},
                               {"include_semesters", false},
                               {"include_exam_bundles", false},
                               {"include_equipment", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole answer is compared, so a count for a kind switched off would fail. Three objects go:
  // demo.mp4 and sub/cover.png of a, and demo.mp4 of b. The one detached session is the
  // classroom's, which was opened on a.
  EXPECT_EQ(r.Json(), json({{"ok", true},
                            {"result",
                             {{"deleted", {{"experiments", physics}}},
                              {"detached", {{"sessions.experiment_id", 1}}},
                              {"minio_deleted", 3}}}}));
  EXPECT_EQ(Count("SELECT count(*) FROM experiments WHERE id IN (" + std::to_string(a) + ", " +
                  std::to_string(b) + ")"),
            0);
  EXPECT_EQ(Count("SELECT count(*) FROM experiments WHERE id = " + std::to_string(keep)), 1);
  // The session itself outlives its experiment; just the reference is set to null.
  EXPECT_TRUE(
      Db().QueryRow("SELECT experiment_id IS NULL FROM sessions WHERE id = $1", room.session)[0]
          .as<bool>());
  s3::ListOptions all;
  // The closing slash matters: a prefix is matched as text, so without it a longer id starting
  // with the same digits would match too.
  all.prefix = "experiments/" + std::to_string(keep) + "/";
  all.recursive = true;
  EXPECT_EQ(s3c.ListObjects("videos", all).size(), 1u);
  all.prefix = "experiments/" + std::to_string(a) + "/";
  EXPECT_EQ(s3c.ListObjects("videos", all).size(), 0u);
  // The bucket is shared with other suites, so the object that outlived the clear is removed by
  // hand.
  s3c.RemoveObject("videos", "experiments/" + std::to_string(keep) + "/demo.mp4");
}

// Semesters and exam bundles belong to no subject: a clear of one subject keeps them unless their
// flags are sent; a clear of every subject takes them unless their flags say no. (The kinds with
// media stay off: a clear of every subject would purge their folders in the shared bucket.)
TEST_F(SiteClear, SemestersAndBundlesGoWithOneSubjectOnlyWhenAskedFor) {
  const json kept = {{"semesters", 1}, {"bundles", 1}};
  const json gone = {{"semesters", 0}, {"bundles", 0}};
  // The third case shows that the two flags act separately. A subject of blanks counts as none, so
  // "  " clears both tables just as the empty body does.
  const struct {
    json body;
    json left;
  } cases[] = {
      {{{"subject", "chemistry"}}, kept},
      {{{"subject", "化学"}, {"include_semesters", true}, {"include_exam_bundles", true}}, gone},
      {{{"subject", "chemistry"}, {"include_semesters", true}}, {{"semesters", 0}, {"bundles", 1}}},
      {json::object(), gone},
      {{{"subject", "  "}}, gone},
      {{{"include_semesters", false}, {"include_exam_bundles", false}}, kept},
  };
  for (const auto& c : cases) {
    // Both tables start each round empty. The first case keeps its rows, so without this the
    // second round would begin with two of each and the counts of 0 and 1 would no longer hold.
    Db().Exec("DELETE FROM exam_bundles");
    Db().Exec("DELETE FROM school_semesters");
    Db().Exec(
        "INSERT INTO school_semesters (name, start_date, end_date)"
        " VALUES ('2025 秋', '2025-09-01', '2026-01-31')");
    Db().Exec("INSERT INTO exam_bundles (name) VALUES ('联考')");
    json body = c.body;
    body["confirm"] = "清空站点内容";
    for (const char* media : {"include_experiments", "include_question_banks",
                              "include_question_pool", "include_lesson_plans"}) {
      body[media] = false;
    }
    HttpResult r = Post(kClear, body);
    ASSERT_EQ(r.status, 200) << body.dump() << ": " << r.body;
    const json left = {{"semesters", Count("SELECT count(*) FROM school_semesters")},
                       {"bundles", Count("SELECT count(*) FROM exam_bundles")}};
    EXPECT_EQ(left, c.left) << body.dump() << ": " << r.body;
  }
}

TEST_F(SiteClear, AMissingTablePassesAndAFailedStepUndoesTheClear) {
  const int64_t paper = Paper("biology"), other = Paper("chemistry");
  Db().Exec("INSERT INTO question_tags (name, subject) VALUES ('力学', 'biology')");
  const int64_t e = Experiment("biology");
  Classroom room = MakeClassroom({.name = "清空室二",
                                  .seat_nos = {"01"},
                                  .prefix = "siteclr2",
                                  .experiment_id = e,
                                  .experiment = std::nullopt});
  // Gives the clear a reference to detach before it can delete the paper, which is what shows
  // later whether the detaching was undone.
  Db().Exec("UPDATE sessions SET question_bank_id = $1 WHERE id = $2", paper, room.session);

  // Papers cannot go: every step before theirs is undone, nothing is purged.
  Db().Exec(
      "CREATE OR REPLACE FUNCTION site_clear_refuse() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN RAISE EXCEPTION 'papers are kept'; END$$");
  // Raises an error for each paper about to be deleted, so the clear fails midway, after it has
  // had work to do on other tables.
  Db().Exec(
      "CREATE TRIGGER site_clear_refuse BEFORE DELETE ON question_banks"
      " FOR EACH ROW EXECUTE FUNCTION site_clear_refuse()");
  HttpResult r = Post(kClear, {{"confirm", "清空站点内容"}, {"subject", "biology"}});
  // Dropped right after the request, ahead of the checks, because the second clear below has to be
  // able to delete the same paper.
  Db().Exec("DROP TRIGGER site_clear_refuse ON question_banks");
  EXPECT_EQ(r.status, 400);
  // The answer names the table whose step failed but not the database's own message, "papers are
  // kept".
  EXPECT_EQ(r.body, R"({"error":"question_banks: clear failed"})");
  // The session points to its paper again, so the detaching was rolled back along with the
  // deletes.
  EXPECT_EQ(Db().QueryRow("SELECT question_bank_id FROM sessions WHERE id = $1", room.session)[0]
                .as<int64_t>(),
            paper);
  EXPECT_EQ(Count("SELECT count(*) FROM question_tags WHERE subject = 'biology'"), 1);

  // Without the pool's tag links (an older schema): the rest is cleared.
  {
    // The inner braces end the life of away as soon as the answer is in, before an ASSERT can
    // leave the test.
    TableAway away(Db(), "question_pool_tag_links");
    // The capital letter is deliberate: "Biology" has to find the rows stored as "biology". They
    // are still there only because the failed clear left them.
    r = Post(kClear, {{"confirm", "清空站点内容"}, {"subject", "Biology"}});
  }
  ASSERT_EQ(r.status, 200) << r.body;
  const json res = r.Json()["result"];
  EXPECT_EQ(res["deleted"]["question_banks"], 1);
  EXPECT_EQ(res["deleted"]["question_tags"], 1);
  EXPECT_EQ(res["deleted"]["experiments"], 1);
  // A table that is absent is left out of the counts, not reported as 0.
  EXPECT_FALSE(res["deleted"].contains("question_pool_tag_links"));
  EXPECT_EQ(res["detached"]["sessions.question_bank_id"], 1);
  for (const char* key :
       {"experiment_ids", "question_bank_ids", "question_pool_ids", "lesson_plan_ids"}) {
    EXPECT_FALSE(res.contains(key)) << key;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM question_banks WHERE id = " + std::to_string(other)), 1);
}

}  // namespace
}  // namespace orvella::testing
