// Site content packs over HTTP: a pack exported from one school and imported into a fresh one
// (its own database) with its experiments, papers, templates, plans and pool items with their
// media, and the catalogues; a damaged bundle, files that lead out of the pack, and the
// refusals of the three endpoints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "internal/repository/curriculum/lesson_plan.h"
#include "internal/repository/curriculum/review_template.h"
#include "internal/repository/examplanning/exam_bundle.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/questionbanks/question_pool.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/repository/roster/semesters.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both endpoints answer 202 with a job record and do the work afterwards; a request refused up
// front gets 400 and starts no job.
constexpr char kExport[] = "/api/v1/ops/content-pack/export";
constexpr char kImport[] = "/api/v1/ops/content-pack/import";

// A file that is missing or can't be opened reads as an empty string, so the caller sees a failed
// comparison or a JSON parse error, not an I/O error.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// Truncation matters for the copied pack below, whose bundle and manifest are overwritten with
// shorter or different text. The stream closes on return, so the data is written out before the
// next request is sent. The parent directory must already exist.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << data;
}

// One server and one scratch directory serve the whole suite, so the tests keep apart by using
// different subdirectories of dir_.
class ContentPack : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    ASSERT_TRUE(EnsureBucket(s3::Client(TestS3Config()), "videos"));
    // IDs far from other suites', so that their media folders in the shared bucket never meet.
    std::mt19937_64 rng(std::random_device{}());
    // Falls between 4,000,000,000 and 4,999,999,999, which is beyond 32 bits; ids are therefore
    // read as int64_t throughout.
    const int64_t base = 4000000000 + static_cast<int64_t>(rng() % 1000000000);
    for (const char* seq : {"experiments_id_seq", "question_banks_id_seq", "lesson_plans_id_seq",
                            "question_pool_items_id_seq"}) {
      // After setval(seq, n) the next id handed out is n + 1, so the first experiment here gets
      // base + 1. The four tables can share one base because their media keys start with different
      // prefixes.
      Db().Exec(std::string("SELECT setval('") + seq + "', $1)", base);
    }
    // The random suffix keeps two runs on the same machine out of each other's packs.
    dir_ = fs::temp_directory_path() / ("orvella-pack-" + std::to_string(rng() % 1000000000));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() {
    // With an error_code, remove_all reports failure without throwing, so the server is still
    // stopped when the directory can't be removed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ServerSuite::TearDownTestSuite();
  }

 protected:
  // An object the server may read at once (the local store answers a PUT before its file is on
  // disk).
  static void PutMedia(const s3::Client& s3c, const std::string& key, const std::string& bytes) {
    // The assertion below leaves just this helper when it fails; the calling test is marked failed
    // but carries on.
    s3c.PutObject("videos", key, bytes);
    ASSERT_TRUE(AwaitObject(s3c, "videos", key)) << key;
  }
  // Polls the job until it ends; its last state.
  static json Finish(TestServer& srv, const httpclient::Headers& as, const json& started) {
    const std::string path = "/api/v1/ops/content-pack/jobs/" + started["id"].get<std::string>();
    json job;
    // An answer other than 200 counts as "not ended yet", and job keeps the last state that was
    // read. On a timeout that state is printed and returned, so the caller's own check of the
    // status fails with it in view.
    const bool ended = Await([&] {
      HttpResult r = srv.Get(path, as);
      if (r.status != 200) return false;
      job = r.Json()["job"];
      return job["status"] == "succeeded" || job["status"] == "failed";
    });
    EXPECT_TRUE(ended) << job.dump();
    return job;
  }
  static json Run(TestServer& srv, const httpclient::Headers& as, const char* path,
                  const json& body) {
    HttpResult r = srv.PostJSON(path, body, as);
    EXPECT_EQ(r.status, 202) << r.body;
    // The empty object spares the job lookup on an error body; the caller then finds no
    // "succeeded" status and fails there.
    if (r.status != 202) return json::object();
    EXPECT_EQ(r.Json()["ok"], true);
    return Finish(srv, as, r.Json()["job"]);
  }

  static inline fs::path dir_;
};

// The stages build on each other: seed this school, export, import into a second server, then
// import a damaged copy into that same second server. The last counts include the rows of the
// first import.
TEST_F(ContentPack, ExportedPackImportsIntoAFreshSchool) {
  s3::Client s3c(TestS3Config());
  repository::Store& st = Store();
  // An experiment with a demonstration video, its paper, template and plan.
  const int64_t exp = SeedExperiment(st, {.name = "单摆周期 (pack)", .subject = "physics"});
  // The key contains the row's id, so the experiment has to be created first and its media_json
  // filled in by a later update. The draft, the plan and the pool item below follow the same two
  // steps.
  const std::string demo_key = "experiments/" + std::to_string(exp) + "/demo-videos/d.mp4";
  PutMedia(s3c, demo_key, "demo-video-bytes");
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", exp,
            json{{"demo_videos",
                  {{{"id", "v1"},
                    {"bucket", "videos"},
                    {"object_key", demo_key},
                    {"content_type", "video/mp4"}}}}}
                .dump());
  // The experiment_id is what ties this paper to the export: the request names experiments alone,
  // and the paper has to come along through the link.
  Db().Exec(
      "INSERT INTO question_banks (name, subject, experiment_id)"
      " VALUES ('单摆试卷', 'physics', $1)",
      exp);
  repository::ReviewTemplate t;
  t.name = "单摆点评";
  t.category = "general";
  t.title = "做得好";
  t.body = "周期测量准确";
  // This id is valid in the exporting school alone; after the import the template must point at
  // the id the fresh school gave the experiment.
  t.experiment_id = exp;
  t.sort_order = 3;
  repository::CreateReviewTemplate(st, t);
  repository::LessonPlanInput plan_in{.name = "单摆教案",
                                      .subject = "physics",
                                      .design_type = "subject",
                                      .experiment_ids = {exp},
                                      .sections_json = "[]"};
  const auto plan = repository::CreateLessonPlan(st, plan_in, admin_id_);
  const std::string plan_key = "lesson-plans/" + std::to_string(plan.id) + "/sections/v.mp4";
  PutMedia(s3c, plan_key, "plan-video-bytes");
  // Two kinds of video section. The uploaded one has an object to copy, and its play_url must
  // vanish from the pack; the one with an outside address has nothing to copy and keeps its
  // play_url.
  plan_in.sections_json = json::array({{{"order", 1},
                                        {"type", "video"},
                                        {"title", "演示"},
                                        {"video_source", "upload"},
                                        {"video_object_key", plan_key},
                                        {"play_url", "http://old"},
                                        {"experiment_id", exp}},
                                       {{"order", 2},
                                        {"type", "video"},
                                        {"title", "外链"},
                                        {"video_source", "url"},
                                        {"video_url", "http://example.invalid/v.mp4"},
                                        {"play_url", "http://keep"}}})
                              .dump();
  repository::UpdateLessonPlan(st, plan.id, plan_in);
  // Inserted with an empty body to learn the id, which the picture's key needs.
  const int64_t pool = Db().QueryRow(
                               "INSERT INTO question_pool_items (subject, question_type,"
                               " title, body_json, status) VALUES ('physics', 'practical',"
                               " '读秒表', '{}'::jsonb, 'enabled') RETURNING id")[0]
                           .as<int64_t>();
  const std::string pool_key = "question-pool/" + std::to_string(pool) + "/p.png";
  PutMedia(s3c, pool_key, "pool-picture-bytes");
  // The first picture lies in the item's own folder and is copied into the pack. The second names
  // another bucket and no object is stored for it, so the export must pass the reference through
  // without fetching it.
  Db().Exec("UPDATE question_pool_items SET body_json = $2::jsonb WHERE id = $1", pool,
            json{{"content_images",
                  {{{"bucket", "videos"}, {"object_key", pool_key}, {"content_type", "image/png"}},
                   {{"bucket", "uploads"},
                    {"object_key", "elsewhere/x.png"},
                    {"content_type", "image/png"}}}}}
                .dump());
  repository::LabEquipment eq;
  eq.name = "秒表";
  eq.code = "SW-1";
  eq.subject = "physics";
  eq.unit = "只";
  repository::CreateLabEquipment(st, eq);
  repository::CreateSchoolSemester(st, "2026春", *repository::ParseCalendarDay("2026-02-20"),
                                   *repository::ParseCalendarDay("2026-07-10"), true);
  const auto tag = repository::CreateQuestionTag(st, "周期", "physics", "", 0);
  // The tag and the pool item must both exist by now, as the link joins their ids.
  repository::ReplaceQuestionPoolTags(st, pool, {tag.id});
  // A draft with a demonstration video comes back enabled.
  const int64_t draft =
      SeedExperiment(st, {.name = "草稿实验", .subject = "physics", .status = "draft"});
  const std::string draft_key = "experiments/" + std::to_string(draft) + "/demo-videos/e.mp4";
  PutMedia(s3c, draft_key, "draft-video");
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", draft,
            json{{"demo_videos",
                  {{{"id", "v1"},
                    {"bucket", "videos"},
                    {"object_key", draft_key},
                    {"content_type", "video/mp4"}}}}}
                .dump());
  repository::CreateExamBundle(st, {.name = "期末实验考", .organizer = "教务处"}, admin_id_);

  const fs::path pack = dir_ / "pack1";
  // The output path goes through "x/..", where x is never created. It has to be reduced to
  // dir_/pack1 before use, and the result must report that reduced form.
  json job = Run(Srv(), admin_, kExport,
                 {{"output_dir", (dir_ / "x" / ".." / "pack1").string()},
                  {"experiment_ids", json::array({exp, draft})},
                  {"site_name", "一中"}});
  ASSERT_EQ(job["status"], "succeeded") << job.dump();
  EXPECT_EQ(job["done"], job["total"]);
  EXPECT_EQ(job["message"], "导出完成");
  const json m = job["result"]["manifest"];
  EXPECT_EQ(job["result"]["output_dir"], pack.string());
  EXPECT_EQ(m["format"], "orvella-site-content-pack");
  EXPECT_EQ(m["site_name"], "一中");
  // The request didn't mention linked question banks; the manifest records the value that was
  // applied, which is true.
  EXPECT_EQ(m["export_scope"],
            json({{"experiment_ids", {exp, draft}}, {"include_linked_question_banks", true}}));
  EXPECT_EQ(m["counts"]["experiments"], 2);
  EXPECT_EQ(m["counts"]["question_banks"], 1) << "the narrowed export takes the linked paper";
  EXPECT_EQ(m["counts"]["review_templates"], 1);
  EXPECT_EQ(m["counts"]["lesson_plans"], 1);
  EXPECT_EQ(m["counts"]["exam_bundles"], 1);
  // The name is made fit for a file: the space and the opening bracket each turn into an
  // underscore, the closing bracket leaves none of its own, and the source id follows after one
  // more. "单摆周期 (pack)" with id 7 would give 单摆周期__pack_7.zip.
  EXPECT_EQ(m["items"]["experiments"][0],
            json({{"file", "experiments/单摆周期__pack_" + std::to_string(exp) + ".zip"},
                  {"name", "单摆周期 (pack)"},
                  {"source_id", exp}}));
  // Compared as parsed JSON, so spacing and key order in the file don't matter.
  EXPECT_EQ(json::parse(ReadFile(pack / "manifest.json")), m);
  const std::string readme = ReadFile(pack / "README.txt");
  EXPECT_EQ(readme.substr(0, readme.find('\n')), "# Orvella 站点内容包（离线 U 盘）");
  const std::string plan_base = "单摆教案_" + std::to_string(plan.id);
  const json plan_doc = json::parse(ReadFile(pack / "lesson-plans" / (plan_base + ".json")));
  EXPECT_EQ(plan_doc["files_dir"], plan_base);
  // The stored key is replaced by a path relative to the plan's files_dir: "pack:files/001.mp4" is
  // found at lesson-plans/<files_dir>/files/001.mp4, which is read back below.
  EXPECT_EQ(plan_doc["sections_json"][0]["video_object_key"], "pack:files/001.mp4");
  EXPECT_FALSE(plan_doc["sections_json"][0].contains("play_url"));
  // The name travels with the section because the experiment's id has no meaning in another
  // school's database.
  EXPECT_EQ(plan_doc["sections_json"][0]["experiment_name"], "单摆周期 (pack)");
  EXPECT_EQ(plan_doc["sections_json"][1]["play_url"], "http://keep");
  EXPECT_EQ(ReadFile(pack / "lesson-plans" / plan_base / "files" / "001.mp4"), "plan-video-bytes");
  const json pool_doc = json::parse(ReadFile(pack / "question-pool" / "catalog.json"));
  json pool_item;
  // Looked up by source_id, since the catalogue may hold items other than the one seeded here.
  for (const json& i : pool_doc["items"]) {
    if (i["source_id"] == pool) pool_item = i;
  }
  ASSERT_FALSE(pool_item.is_null());
  EXPECT_EQ(pool_item["files"], json::array({"files/" + std::to_string(pool) + "/001.png"}));
  EXPECT_EQ(pool_item["body_json"]["content_images"][1]["object_key"], "elsewhere/x.png")
      << "a reference outside the question media travels uncopied";

  // The fresh school: its own database, same object store.
  TestServer fresh;
  fresh.CompleteSetup();
  const int64_t fresh_admin = fresh.SeedUser("pack_admin", "Passw0rd!", "admin");
  const auto fresh_as = TestServer::Bearer(fresh.TokenFor(fresh_admin, "pack_admin", "admin"));
  // Borrowed from the fresh server, so all queries through it come before fresh.Stop().
  pg::Pool& db = fresh.Db().Pool();
  job = Run(fresh, fresh_as, kImport, {{"pack_dir", pack.string()}});
  ASSERT_EQ(job["status"], "succeeded") << job.dump();
  const json& imported = job["result"]["imported"];
  // Exact counts for the kinds narrowed by the chosen experiments; the catalogues further down get
  // lower bounds, as they may carry rows this test didn't seed.
  EXPECT_EQ(imported["experiments"], 2) << job.dump();
  EXPECT_EQ(imported["question_banks"], 1);
  EXPECT_EQ(imported["review_templates"], 1);
  EXPECT_EQ(imported["lesson_plans"], 1);
  EXPECT_GE(imported["question_pool"].get<int>(), 1);
  EXPECT_GE(imported["equipment"].get<int>(), 1);
  EXPECT_GE(imported["semesters"].get<int>(), 1);
  EXPECT_GE(imported["question_tags"].get<int>(), 1);
  EXPECT_GE(imported["exam_bundles"].get<int>(), 1);
  // With no failures the key is absent altogether, not an empty list.
  EXPECT_FALSE(job["result"].contains("failed")) << job.dump();

  const auto e = db.QueryRow(
      "SELECT id, status, media_json::text FROM experiments WHERE name ="
      " '单摆周期 (pack)'");
  const int64_t new_exp = e[0].as<int64_t>();
  EXPECT_EQ(e[1].as<std::string>(), "enabled");
  // The key is read from the imported row, because it depends on the id given there. Fetching the
  // object then shows that the bytes were uploaded again and not just the reference rewritten.
  const std::string new_demo = json::parse(e[2].as<std::string>())["demo_videos"][0]["object_key"];
  ASSERT_TRUE(AwaitObject(s3c, "videos", new_demo)) << new_demo;
  EXPECT_EQ(s3c.GetObject("videos", new_demo), "demo-video-bytes");
  EXPECT_EQ(
      db.QueryRow("SELECT status FROM experiments WHERE name = '草稿实验'")[0].as<std::string>(),
      "enabled");
  EXPECT_EQ(
      db.QueryRow("SELECT count(*) FROM question_banks WHERE name = '单摆试卷'")[0].as<int64_t>(),
      1);
  EXPECT_EQ(db.QueryRow("SELECT experiment_id FROM review_templates WHERE name = '单摆点评'")[0]
                .as<int64_t>(),
            new_exp);
  const auto p = db.QueryRow(
      "SELECT id, sections_json::text, status FROM lesson_plans WHERE name"
      " = '单摆教案'");
  const json sections = json::parse(p[1].as<std::string>());
  const std::string new_plan_key = sections[0]["video_object_key"];
  // The folder must carry the new plan's id, not the one from the exporting school.
  EXPECT_TRUE(
      new_plan_key.starts_with("lesson-plans/" + std::to_string(p[0].as<int64_t>()) + "/sections/"))
      << new_plan_key;
  ASSERT_TRUE(AwaitObject(s3c, "videos", new_plan_key)) << new_plan_key;
  EXPECT_EQ(s3c.GetObject("videos", new_plan_key), "plan-video-bytes");
  EXPECT_EQ(sections[0]["experiment_id"], new_exp);
  // Unlike the experiments and the pool item, which end up enabled, an imported plan lands as a
  // draft.
  EXPECT_EQ(p[2].as<std::string>(), "draft");
  const auto q = db.QueryRow(
      "SELECT id, body_json::text, status FROM question_pool_items WHERE"
      " title = '读秒表'");
  const std::string new_pool_key =
      json::parse(q[1].as<std::string>())["content_images"][0]["object_key"];
  EXPECT_TRUE(new_pool_key.starts_with("question-pool/" + std::to_string(q[0].as<int64_t>()) + "/"))
      << new_pool_key;
  ASSERT_TRUE(AwaitObject(s3c, "videos", new_pool_key)) << new_pool_key;
  EXPECT_EQ(s3c.GetObject("videos", new_pool_key), "pool-picture-bytes");
  EXPECT_EQ(q[2].as<std::string>(), "enabled");
  // Tags are exported by name; the join below then checks that the import made the link row and
  // not merely the tag.
  EXPECT_EQ(pool_item["tag_names"], json::array({"周期"}));
  EXPECT_EQ(db.QueryRow("SELECT t.name FROM question_pool_tag_links l JOIN question_tags t ON"
                        " t.id = l.tag_id WHERE l.item_id = $1",
                        q[0].as<int64_t>())[0]
                .as<std::string>(),
            "周期");
  EXPECT_EQ(db.QueryRow("SELECT count(*) FROM lab_equipment WHERE code = 'SW-1'")[0].as<int64_t>(),
            1);
  EXPECT_EQ(db.QueryRow("SELECT count(*) FROM school_semesters WHERE name = '2026春' AND"
                        " is_current")[0]
                .as<int64_t>(),
            1);
  EXPECT_EQ(db.QueryRow("SELECT count(*) FROM question_tags WHERE name = '周期'")[0].as<int64_t>(),
            1);
  EXPECT_EQ(
      db.QueryRow("SELECT count(*) FROM exam_bundles WHERE name = '期末实验考'")[0].as<int64_t>(),
      1);

  // A damaged bundle, a template that leads out of the pack, one behind a symbolic link, and a
  // plan whose sections are no list: one failed entry each, the rest imported.
  const fs::path bad = dir_ / "pack-bad";
  // The damage is done to a copy, so the good pack stays as exported.
  fs::copy(pack, bad, fs::copy_options::recursive);
  const std::string zip = m["items"]["experiments"][0]["file"];
  WriteFile(bad / zip, "not a zip");
  // A valid template that really exists, one level above the pack. "../outside.json" and the link
  // both lead to it, so their refusal can't be put down to a missing file.
  WriteFile(dir_ / "outside.json", R"({"name":"外部"})");
  fs::create_symlink(dir_ / "outside.json", bad / "review-templates" / "link.json");
  WriteFile(bad / "lesson-plans" / "broken.json", R"({"name":"坏教案","sections_json":{"a":1}})");
  WriteFile(bad / "review-templates" / "nul.json", R"({"name":"空字符","body":"a\u0000b"})");
  // Four entries are added to the lists; with the damaged bundle, already listed, that makes the
  // five failures expected below.
  json bm = m;
  bm["items"]["review_templates"].push_back({{"file", "../outside.json"}, {"name", "越界"}});
  bm["items"]["review_templates"].push_back(
      {{"file", "review-templates/link.json"}, {"name", "链接"}});
  bm["items"]["review_templates"].push_back(
      {{"file", "review-templates/nul.json"}, {"name", "空字符"}});
  bm["items"]["lesson_plans"].push_back({{"file", "lesson-plans/broken.json"}, {"name", "坏教案"}});
  WriteFile(bad / "manifest.json", bm.dump());
  // Posted directly and not through Run, because the job's kind and id are checked as they stand
  // in the 202 answer.
  HttpResult started = fresh.PostJSON(kImport, {{"pack_dir", bad.string()}}, fresh_as);
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(started.Json()["job"]["kind"], "import");
  EXPECT_TRUE(started.Json()["job"]["id"].get<std::string>().starts_with("import-"));
  job = Finish(fresh, fresh_as, started.Json()["job"]);
  ASSERT_EQ(job["status"], "succeeded") << job.dump();
  // Failures are listed in the order of the import: experiments, then review templates, then
  // lesson plans, and within a kind in manifest order.
  const json failed = job["result"]["failed"];
  ASSERT_EQ(failed.size(), 5u) << job.dump();
  EXPECT_TRUE(failed[0].get<std::string>().starts_with("导入实验 单摆周期 (pack): ")) << failed[0];
  EXPECT_TRUE(failed[1].get<std::string>().starts_with("导入点评模板 越界: ")) << failed[1];
  EXPECT_TRUE(failed[2].get<std::string>().starts_with("导入点评模板 链接: ")) << failed[2];
  EXPECT_EQ(failed[3], "导入点评模板 空字符: invalid character '\\x00' in string literal")
      << "refused before the database sees it";
  EXPECT_TRUE(failed[4].get<std::string>().starts_with("导入教案 坏教案: ")) << failed[4];
  // Zero rows covers both routes to the outside file, the path with ".." and the symbolic link.
  EXPECT_EQ(
      db.QueryRow("SELECT count(*) FROM review_templates WHERE name = '外部'")[0].as<int64_t>(), 0);
  EXPECT_EQ(db.QueryRow("SELECT count(*) FROM lesson_plans WHERE name = '坏教案'")[0].as<int64_t>(),
            0)
      << "the plan row is not written";
  // One row from the first import and one from this one: templates aren't matched by name against
  // those already present.
  EXPECT_EQ(
      db.QueryRow("SELECT count(*) FROM review_templates WHERE name = '单摆点评'")[0].as<int64_t>(),
      2)
      << "a second import creates again";
  fresh.Stop();
}

TEST_F(ContentPack, Refusals) {
  const fs::path no_manifest = dir_ / "empty";
  fs::create_directories(no_manifest);
  struct Case {
    const char* path;
    std::string body;
    std::string error;
  };
  // Bodies are raw text so that empty and wrongly typed ones can be sent. "pack..old" is refused
  // although "x/../pack1" was accepted above: the path is reduced first, and a ".." still left in
  // it is illegal.
  const std::vector<Case> cases = {
      {kExport, "", "invalid body"},
      {kExport, "[]", "invalid body"},
      {kExport, R"({"include_experiments":"yes"})", "invalid body"},
      {kExport, json({{"output_dir", (dir_ / "pack..old").string()}}).dump(), "路径非法"},
      {kExport, R"({"output_dir":"packs/p1"})",
       "请使用绝对路径（例如 Windows: D:\\orvella-content\\pack1）"},
      {kExport, R"({"output_dir":""})", "路径不能为空"},
      {kExport, json({{"output_dir", dir_.string()}, {"experiment_ids", 5}}).dump(),
       "experiment_ids: invalid id list"},
      {kExport, json({{"output_dir", dir_.string()}, {"question_bank_ids", {"a"}}}).dump(),
       "question_bank_ids: invalid id list array"},
      {kImport, "", "invalid body"},
      {kImport, json({{"pack_dir", (dir_ / "nope").string()}}).dump(), ""},
      {kImport, json({{"pack_dir", no_manifest.string()}}).dump(),
       "缺少 manifest.json，请确认这是完整内容包目录"},
  };
  for (const Case& c : cases) {
    HttpResult r = SendRaw("POST", c.path, c.body, "application/json");
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body << " " << r.body;
    // An empty expected error marks the case whose message ends in a path that varies by run, so
    // just its beginning is compared.
    if (c.error.empty()) {
      EXPECT_TRUE(Err(r).starts_with("路径不存在: ")) << r.body;
    } else {
      EXPECT_EQ(Err(r), c.error) << c.path << " " << c.body;
    }
  }
  HttpResult r = Get("/api/v1/ops/content-pack/jobs/nope");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "job not found");
  // The output directory is absolute and well formed, so the 403 comes from the teacher's role and
  // not from the body.
  EXPECT_EQ(Post(kExport, {{"output_dir", dir_.string()}}, teacher_).status, 403);

  // A keyword that matches nothing fails the job, not the request.
  json job = Run(Srv(), admin_, kExport,
                 {{"output_dir", (dir_ / "none").string()}, {"experiment_keyword", "无此实验zz"}});
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["error"], "没有匹配的实验可导出");
  EXPECT_EQ(job["message"], "导出失败");
  // A manifest of an unknown version.
  const fs::path v4 = dir_ / "v4";
  fs::create_directories(v4);
  // The format name is right and the version is one past the supported range, so the version alone
  // decides. A missing manifest is refused with 400 at once, but its contents are judged inside
  // the job: Run still expects 202 here.
  WriteFile(v4 / "manifest.json", R"({"format":"orvella-site-content-pack","format_version":4})");
  job = Run(Srv(), admin_, kImport, {{"pack_dir", v4.string()}});
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["error"], "不支持的 format_version=4（支持 1–3）");
}

}  // namespace
}  // namespace orvella::testing
