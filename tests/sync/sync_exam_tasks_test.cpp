// Exam tasks handed down over HTTP between two servers: the school pulls a task published to
// it, which waits for its template, then imports this school's candidates with their photos
// and acknowledges; a newer version of a task the school scheduled is acknowledged without
// changing it; photos whose keys leave the task's folder or that the upper node will not serve
// fail their item, as does template media over this node's limit; a pull of a kind refuses
// while another process runs one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

s3::Client& ExamS3() {
  static s3::Client client(TestS3Config());
  return client;
}

class SyncExamTaskPull : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(EnsureBucket(ExamS3(), "videos"));
    upper_ = new UpperNode("J-EXAM");
    // Template media of at most 4 KiB.
    StartServer({.extra_yaml = SyncYaml(upper_->srv.BaseURL(), "  max_recording_bytes: 4096\n")});
    // Task ids far from other suites' and apart on the two nodes: their photo folders share
    // the bucket.
    std::mt19937_64 rng(std::random_device{}());
    const int64_t base = 1000000000 + static_cast<int64_t>(rng() % 1000000000);
    for (const char* seq : {"exam_tasks_id_seq", "experiments_id_seq"}) {
      Upper().Exec("SELECT setval($1, $2)", std::string(seq), base);
      Db().Exec("SELECT setval($1, $2)", std::string(seq), base + 500000);
    }
    HttpResult r = LinkAndRegister(Srv(), admin_, upper_->srv.BaseURL(), "J-EXAM");
    ASSERT_EQ(r.status, 200) << r.body;
    child_ = Upper()
                 .QueryRow("SELECT id FROM registered_schools WHERE school_code = $1",
                           r.Json()["school_code"].get<std::string>())[0]
                 .as<int64_t>();
    Db().Exec(
        "INSERT INTO system_config (key, value) VALUES ('site_name', '一中考点')"
        " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
    HttpResult e =
        upper_->Post("/api/v1/experiments",
                     {{"name", "酸碱滴定"}, {"subject", "chemistry"}, {"grade_level", "junior"}});
    ASSERT_EQ(e.status, 201) << e.body;
    template_ = e.Json()["id"];
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upper_;
    upper_ = nullptr;
  }

 protected:
  static pg::Pool& Upper() { return upper_->srv.Db().Pool(); }

  // An upper task of the template, in planning.
  static int64_t UpperTask(const std::string& name) {
    const int64_t t = SeedExamTask(Upper(), "draft");
    Upper().Exec("UPDATE exam_tasks SET name = $2, experiment_id = $3 WHERE id = $1", t, name,
                 template_);
    return t;
  }
  // A candidate of the upper task whose photo is stored under `photo` (none when empty).
  static void Candidate(int64_t task, int64_t group, const std::string& no, const std::string& site,
                        const std::string& photo = "", const std::string& bytes = "") {
    const int64_t c = SeedExamCandidate(Upper(), task, group,
                                        {.student_no = no, .site = site, .name = "考生" + no});
    if (photo.empty()) return;
    Upper().Exec("UPDATE exam_candidates SET photo_object_key = $2 WHERE id = $1", c, photo);
    if (!bytes.empty()) ExamS3().PutObject("videos", photo, bytes, {.content_type = "image/jpeg"});
  }
  static std::string Folder(int64_t task) {
    return "exam-candidates/" + std::to_string(task) + "/";
  }
  // Publishes the upper task to the school; the publication's ID.
  static int64_t Publish(int64_t task) {
    HttpResult r = upper_->Post("/api/v1/upper/exam-tasks/" + std::to_string(task) + "/publish",
                                {{"school_ids", {child_}}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["items"][0]["id"];
  }
  static json Pull() {
    HttpResult r = Post("/api/v1/sync/pull-exam-tasks", json::object());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  static std::string PublicationStatus(int64_t id) {
    return Upper()
        .QueryRow("SELECT status FROM exam_task_publications WHERE id = $1", id)[0]
        .as<std::string>();
  }
  static json Audit(int64_t publication) {
    HttpResult r = upper_->Get("/api/v1/sync/downlink-audit?kind=exam_task");
    const json items = r.Json()["items"];
    for (const json& a : items) {
      if (a["publication_id"] == publication) return a;
    }
    ADD_FAILURE() << "no audit row of publication " << publication << ": " << r.body;
    return nullptr;
  }

  static inline UpperNode* upper_ = nullptr;
  static inline int64_t child_ = 0;
  static inline int64_t template_ = 0;
};

TEST_F(SyncExamTaskPull, ImportedAfterItsTemplateWithThisSitesCandidatesAndPhotos) {
  const int64_t t = UpperTask("区统考");
  const int64_t g1 = SeedExamGroup(Upper(), t, "第一组", std::nullopt, 1);
  const int64_t g2 = SeedExamGroup(Upper(), t, "第二组", std::nullopt, 2);
  Candidate(t, g1, "1001", "一中考点", Folder(t) + "1001.jpg", "photo-1001");
  Candidate(t, g1, "1002", "", Folder(t) + "1002.jpg", "photo-1002");
  Candidate(t, g1, "1003", "二中考点", Folder(t) + "1003.jpg", "photo-1003");
  Candidate(t, g2, "1004", "二中考点");
  const int64_t p1 = Publish(t);
  EXPECT_EQ(Audit(p1)["status"], "pending");

  // Before its template: the item fails and stays pending.
  EXPECT_EQ(Pull(), json({{"imported", 0},
                          {"failed", 1},
                          {"errors",
                           {{{"publication_id", p1},
                             {"name", "区统考"},
                             {"error",
                              "linked experiment not imported on school: "
                              "upper_template_id=" +
                                  std::to_string(template_)}}}}}));
  EXPECT_EQ(PublicationStatus(p1), "pending");
  EXPECT_TRUE(Db().Query("SELECT 1 FROM exam_tasks WHERE upper_exam_task_id = $1", t).empty());

  // The template first, then the task.
  ASSERT_EQ(upper_
                ->Post("/api/v1/upper/templates/publish",
                       {{"experiment_id", template_}, {"school_ids", {child_}}})
                .status,
            201);
  EXPECT_EQ(Post("/api/v1/sync/pull-templates", json::object()).Json(), json({{"imported", 1}}));
  EXPECT_EQ(Pull(), json({{"imported", 1}, {"failed", 0}}));
  EXPECT_EQ(PublicationStatus(p1), "delivered");
  EXPECT_EQ(Audit(p1)["status"], "delivered");

  pg::Row task = Db().QueryRow(
      "SELECT t.id, t.status, t.source, t.upper_publication_id, t.upper_publication_version,"
      " e.upper_template_id FROM exam_tasks t JOIN experiments e ON e.id = t.experiment_id"
      " WHERE t.upper_exam_task_id = $1",
      t);
  const int64_t local = task[0].as<int64_t>();
  EXPECT_EQ(task[1].as<std::string>(), "grouping");
  EXPECT_EQ(task[2].as<std::string>(), "upper");
  EXPECT_EQ(task[3].as<int64_t>(), p1);
  EXPECT_EQ(task[4].as<int>(), 1);
  EXPECT_EQ(task[5].as<int64_t>(), template_);
  // This site's candidates and those without a site; a group left without any is not made.
  pg::Result groups =
      Db().Query("SELECT name, student_count FROM exam_groups WHERE exam_task_id = $1", local);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0][0].as<std::string>(), "第一组");
  EXPECT_EQ(groups[0][1].as<int>(), 2);
  pg::Result cands = Db().Query(
      "SELECT student_no, exam_site_name, photo_object_key FROM exam_candidates"
      " WHERE exam_task_id = $1 ORDER BY student_no",
      local);
  ASSERT_EQ(cands.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string no = cands[i][0].as<std::string>();
    EXPECT_EQ(cands[i][1].as<std::string>(), "一中考点") << no;
    EXPECT_EQ(cands[i][2].as<std::string>(), Folder(local) + no + ".jpg");
    EXPECT_EQ(ExamS3().GetObject("videos", Folder(local) + no + ".jpg"), "photo-" + no);
  }
  EXPECT_EQ(cands[0][0].as<std::string>(), "1001");
  EXPECT_THROW(ExamS3().StatObject("videos", Folder(local) + "1003.jpg"), s3::Error);
  EXPECT_EQ(Pull(), json({{"imported", 0}, {"failed", 0}}));

  // The school scheduled its exam: a newer version is acknowledged and changes nothing.
  Db().Exec("UPDATE exam_tasks SET status = 'scheduled' WHERE id = $1", local);
  Candidate(t, g1, "1005", "一中考点");
  const int64_t p2 = Publish(t);
  EXPECT_EQ(Pull(), json({{"imported", 1},
                          {"failed", 0},
                          {"errors",
                           {{{"publication_id", p2},
                             {"name", "区统考"},
                             {"error",
                              "local exam already scheduled; upper roster update "
                              "skipped: status=scheduled"}}}}}));
  EXPECT_EQ(PublicationStatus(p2), "delivered");
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM exam_candidates WHERE exam_task_id = $1", local)[0]
                .as<int64_t>(),
            2);
  EXPECT_EQ(
      Db().QueryRow("SELECT upper_publication_version FROM exam_tasks WHERE id = $1", local)[0]
          .as<int>(),
      1);
}

TEST_F(SyncExamTaskPull, AnImportThatFailsPartWayLeavesNothingAndStaysPending) {
  const int64_t t = UpperTask("座位表失败");
  const int64_t g = SeedExamGroup(Upper(), t, "第一组", std::nullopt, 1);
  Candidate(t, g, "4001", "");
  Upper().Exec(
      "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
      " VALUES ($1, $2, '01')",
      t, g);
  const int64_t p = Publish(t);

  // The seat plans go in the task's one transaction: their failure leaves no task behind.
  {
    FailingWrites fail(Db(), "exam_group_seat_plans", "INSERT");
    EXPECT_EQ(Pull(), json({{"imported", 0},
                            {"failed", 1},
                            {"errors",
                             {{{"publication_id", p},
                               {"name", "座位表失败"},
                               {"error", "exam task import failed"}}}}}));
  }
  EXPECT_EQ(PublicationStatus(p), "pending");
  EXPECT_TRUE(Db().Query("SELECT 1 FROM exam_tasks WHERE upper_exam_task_id = $1", t).empty());

  // The next pull imports it whole.
  const json got = Pull();
  EXPECT_EQ(got["imported"], 1);
  pg::Row local = Db().QueryRow(
      "SELECT t.upper_publication_version, (SELECT COUNT(*) FROM exam_candidates c"
      " WHERE c.exam_task_id = t.id), (SELECT COUNT(*) FROM exam_group_seat_plans s"
      " WHERE s.exam_task_id = t.id) FROM exam_tasks t WHERE t.upper_exam_task_id = $1",
      t);
  EXPECT_EQ(local[0].as<int>(), 1);
  EXPECT_EQ(local[1].as<int64_t>(), 1);
  EXPECT_EQ(local[2].as<int64_t>(), 1);
  EXPECT_EQ(PublicationStatus(p), "delivered");
}

TEST_F(SyncExamTaskPull, PhotosOutsideTheirFolderOrOverTheLimitFailTheirItem) {
  // The template is the school's already (the test above pulled it).
  const int64_t escape = UpperTask("越界照片");
  const int64_t g = SeedExamGroup(Upper(), escape, "第一组", std::nullopt, 1);
  Candidate(escape, g, "2001", "", Folder(escape) + "../secret/2001.jpg");
  const int64_t big = UpperTask("超大照片");
  const int64_t g_big = SeedExamGroup(Upper(), big, "第一组", std::nullopt, 1);
  Candidate(big, g_big, "3001", "", Folder(big) + "3001.jpg", std::string((10 << 20) + 1, 'p'));
  const int64_t p_escape = Publish(escape);
  const int64_t p_big = Publish(big);

  // Another process's pull holds the lease: this one waits for nothing and refuses.
  Db().Exec(
      "INSERT INTO sync_pull_leases (kind, holder, expires_at)"
      " VALUES ('exam_tasks', 'another-process', now() + interval '1 minute')");
  HttpResult r = Post("/api/v1/sync/pull-exam-tasks", json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "exam task pull already running");
  // Its lease lapsed (the process ended): the pull goes on.
  Db().Exec(
      "UPDATE sync_pull_leases SET expires_at = now() - interval '1 second'"
      " WHERE kind = 'exam_tasks'");

  const json got = Pull();
  EXPECT_EQ(got["imported"], 0);
  EXPECT_EQ(got["failed"], 2);
  ASSERT_EQ(got["errors"].size(), 2u);
  EXPECT_EQ(got["errors"][0]["publication_id"], p_escape);
  EXPECT_EQ(got["errors"][0]["error"],
            "candidate photo sync: rewrite photo key for 2001: invalid object key");
  EXPECT_EQ(got["errors"][1]["publication_id"], p_big);
  // The upper node serves no photo over 10 MiB.
  EXPECT_EQ(got["errors"][1]["error"],
            "candidate photo sync: download photo " + Folder(big) +
                R"(3001.jpg: upper sync exam-candidate-photo 400: {"error":"file too large"})");
  // Neither is acknowledged; nothing was stored under another folder or past the limit.
  EXPECT_EQ(PublicationStatus(p_escape), "pending");
  EXPECT_EQ(PublicationStatus(p_big), "pending");
  const int64_t local_big =
      Db().QueryRow("SELECT id FROM exam_tasks WHERE upper_exam_task_id = $1", big)[0]
          .as<int64_t>();
  EXPECT_THROW(ExamS3().StatObject("videos", Folder(local_big) + "3001.jpg"), s3::Error);
  EXPECT_TRUE(Db().Query("SELECT 1 FROM sync_pull_leases").empty());
  // Later pulls meet only their own items.
  Upper().Exec("UPDATE exam_task_publications SET status = 'delivered' WHERE id IN ($1, $2)",
               p_escape, p_big);
}

TEST_F(SyncExamTaskPull, TemplateMediaOverTheLimitFailsItsItem) {
  HttpResult e =
      upper_->Post("/api/v1/experiments",
                   {{"name", "大视频"}, {"subject", "physics"}, {"grade_level", "junior"}});
  ASSERT_EQ(e.status, 201) << e.body;
  const int64_t exp = e.Json()["id"];
  const std::string folder = "experiments/" + std::to_string(exp) + "/";
  const json media = {{"demo_videos",
                       {{{"id", "v1"},
                         {"title", "演示"},
                         {"bucket", "videos"},
                         {"object_key", folder + "demo-videos/v.mp4"},
                         {"content_type", "video/mp4"}}}}};
  Upper().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", exp, media.dump());
  ExamS3().PutObject("videos", folder + "demo-videos/v.mp4", std::string(4097, 'b'),
                     {.content_type = "video/mp4"});
  ASSERT_EQ(upper_
                ->Post("/api/v1/upper/templates/publish",
                       {{"experiment_id", exp}, {"school_ids", {child_}}})
                .status,
            201);
  auto pending = [] {
    return Upper()
        .QueryRow(
            "SELECT COUNT(*) FROM template_publications WHERE school_id = $1"
            " AND status = 'pending'",
            child_)[0]
        .as<int64_t>();
  };

  // Over the limit: the item fails and stays pending; no byte is kept.
  EXPECT_EQ(Post("/api/v1/sync/pull-templates", json::object()).Json(), json({{"imported", 0}}));
  EXPECT_EQ(pending(), 1);
  const int64_t local =
      Db().QueryRow("SELECT id FROM experiments WHERE upper_template_id = $1", exp)[0]
          .as<int64_t>();
  const std::string local_key = "experiments/" + std::to_string(local) + "/demo-videos/v.mp4";
  EXPECT_THROW(ExamS3().StatObject("videos", local_key), s3::Error);

  // At the limit it comes down at the next pull.
  ExamS3().PutObject("videos", folder + "demo-videos/v.mp4", std::string(4096, 's'),
                     {.content_type = "video/mp4"});
  EXPECT_EQ(Post("/api/v1/sync/pull-templates", json::object()).Json(), json({{"imported", 1}}));
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(ExamS3().GetObject("videos", local_key), std::string(4096, 's'));
}

}  // namespace
}  // namespace orvella::testing
