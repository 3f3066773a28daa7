// The experiment library at the terminal over HTTP: the catalogue (cards, one experiment with its
// media as media proxy URLs, semesters, enabled equipment; strict refusal form) and authoring at a
// teacher desktop (a draft created under a teacher's account, media recorded into an experiment
// through the real object store, the session event of a published recording, the teacher check's
// limits shared with the teacher desktop endpoints).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "platform/web/web.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// Exercises the experiment endpoints a terminal calls and checks the answers against database rows
// and, for recordings, against objects in the store. The suite setup starts the server and creates
// the bucket and the accounts once; SetUp then empties the tables and registers the terminals
// before each test. Reading tests seed experiments and compare cards, filters and media addresses.
// Authoring tests send the teacher's name and password in each body next to the terminal's
// headers. A recording must go through its steps in order: Init gives a slot, the data is PUT to
// the slot's address, and Complete records it.
class DeviceExperimentsApi : public ServerSuite {
 protected:
  // Hides the base suite's setup, so the server has to be started here, and first, because Srv()
  // and Db() are used below. Accounts are seeded once for the whole suite; tests look up their IDs
  // by username.
  static void SetUpTestSuite() {
    StartServer();
    s3::Config cfg = TestS3Config();
    s3_ = new s3::Client(cfg);
    // A failed ASSERT returns from this function at once, so the accounts below would then not
    // exist.
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    Srv().SeedUser("exdev_teacher", kSeedPassword, "teacher");
    Srv().SeedUser("exdev_viewer", kSeedPassword, "viewer");
    // This account has the right role and password but is switched off, so a refusal of it can
    // only come from is_active.
    const int64_t idle = Srv().SeedUser("exdev_idle", kSeedPassword, "teacher");
    Db().Exec("UPDATE users SET is_active = FALSE WHERE id = $1", idle);
  }
  // The suite owns the client through a raw pointer and frees it here. The base teardown is hidden
  // by this one and has to be called by name.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }

  void SetUp() override {
    // Rows that refer to others go first, such as experiment_equipment before experiments and
    // lab_equipment. The users table is not emptied, because its accounts are seeded only once per
    // suite.
    DeleteRows({"session_events", "session_devices", "sessions", "experiment_equipment",
                "experiments", "lab_equipment", "school_semesters", "client_devices"});
    // ex-a is the terminal that the helpers use by default; ex-off is registered but disabled, so
    // it reaches a later check than a terminal that was never registered.
    RegisterTerminal(Store(), "ex-a", std::nullopt);
    RegisterTerminal(Store(), "ex-off", std::nullopt, "disabled");
  }

  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // A physics experiment for juniors, as the editor writes it.
  static int64_t Experiment(const std::string& name, const std::string& status,
                            ExperimentSeed seed = {}) {
    // These three are set last and replace whatever the passed seed holds for them; its other
    // fields, such as summary or video_category, are kept. The seed is a copy, so the caller's
    // value does not change.
    seed.name = name;
    seed.grade_level = "junior";
    seed.status = status;
    return SeedExperiment(Store(), seed);
  }
  // The same written straight into the table, for columns the editor never writes as given (a set
  // update time, an empty or unknown video category, resource-pack fields).
  static int64_t RawExperiment(const std::string& name, const std::string& status,
                               const std::string& more_cols, const std::string& more_vals) {
    // Both extra parts are pasted into the SQL as they are, so each must begin with a comma, name
    // as many columns as it gives values, and bring its own quotes: ", updated_at" goes with ",
    // '2025-03-02 08:00:00+00'".
    return Id("INSERT INTO experiments (name, subject, grade_level, status" + more_cols +
              ") VALUES ('" + name + "', 'physics', 'junior', '" + status + "'" + more_vals +
              ") RETURNING id");
  }
  // For experiment 7 and info/a.png this gives experiments/7/info/a.png. The folder matters: the
  // server ties a media object to its experiment by this prefix and turns away a key from another
  // experiment's folder.
  static std::string Key(int64_t id, const std::string& rest) {
    return "experiments/" + std::to_string(id) + "/" + rest;
  }
  // The whole key is one query parameter and has to be encoded. The address is absolute, with the
  // test server's base URL, and the bucket is fixed to the one the suite creates.
  static std::string ProxyURL(const std::string& key) {
    return Srv().BaseURL() + "/api/v1/device/media/object?bucket=videos&key=" + web::UrlEncode(key);
  }
  // `query` includes its question mark and must already be escaped. A failed request is recorded
  // with its query, and the caller gets an empty object instead of an error body.
  static json Catalogue(const std::string& query = "") {
    HttpResult r = Get("/api/v1/device/experiments" + query, TerminalHeaders("ex-a"));
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    return r.status == 200 ? r.Json() : json::object();
  }
  // A set forgets order and repeats, so callers compare the total as well to notice an experiment
  // listed twice.
  static std::set<std::string> Names(const json& page) {
    std::set<std::string> out;
    for (const json& item : page["items"]) out.insert(item["name"].get<std::string>());
    return out;
  }
  static json Teacher(const std::string& user = "exdev_teacher",
                      const std::string& password = kSeedPassword) {
    return {{"teacher_username", user}, {"teacher_password", password}};
  }
  // Keys in `more` replace those in `body`, and a nested object is replaced whole, not merged.
  // Null is passed over because update() throws on anything but an object, and a call such as
  // create({}) hands in null.
  static json With(json body, const json& more) {
    if (!more.is_null()) body.update(more);
    return body;
  }
  // Takes full headers, unlike Init and Complete, which take a device name, because its test also
  // sends requests with a wrong token and with no credentials at all.
  static HttpResult Create(const json& body, const httpclient::Headers& as) {
    return Post("/api/v1/device/experiments", body, as);
  }
  static HttpResult Init(const json& body, const std::string& device = "ex-a") {
    return Post("/api/v1/device/experiment-recordings/media/init", body, TerminalHeaders(device));
  }
  static HttpResult Complete(const json& body, const std::string& device = "ex-a") {
    return Post("/api/v1/device/experiment-recordings/media/complete", body,
                TerminalHeaders(device));
  }
  // An upload slot filled with `data` in the object store; the slot.
  static json Upload(int64_t experiment, const json& init, const std::string& data,
                     const std::string& device = "ex-a") {
    // `init` is applied last, so it can add fields or replace the teacher and the experiment. The
    // request has to come from the same kind of terminal the test completes with, hence the
    // `device` parameter.
    HttpResult r = Init(With(With(Teacher(), {{"experiment_id", experiment}}), init), device);
    EXPECT_EQ(r.status, 200) << r.body;
    const json slot = r.Json();
    // The data goes straight to the address in the slot, without terminal headers, and with the
    // content type the server named in its answer.
    httpclient::Request put;
    put.method = "PUT";
    put.url = slot.value("upload_url", "");
    put.headers = {{"Content-Type", slot.value("content_type", "")}};
    put.body = data;
    EXPECT_EQ(httpclient::Do(put).status, 200);
    // Waits until the object can be seen, up to 100 tries 20 ms apart, about two seconds. When the
    // time runs out the slot is returned all the same, and the failure then shows at the Complete
    // call, which refuses an object that is not in the store.
    for (int i = 0; i < 100; ++i) {
      try {
        s3_->StatObject("videos", slot.value("object_key", ""));
        break;
      } catch (const s3::Error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return slot;
  }

  // Static because it is made in the suite setup, before a fixture object exists, and shared by
  // the tests; null outside that span.
  static inline s3::Client* s3_ = nullptr;
};

// ---- Catalogue

TEST_F(DeviceExperimentsApi, CatalogueRefusesInTheStrictForm) {
  // The path with an ID needs an enabled experiment behind it, or the closing check with a valid
  // terminal would get 404 instead of 200.
  const int64_t id = Experiment("单摆", "enabled");
  const std::string paths[] = {"/api/v1/device/experiments",
                               "/api/v1/device/experiments/" + std::to_string(id),
                               "/api/v1/device/semesters", "/api/v1/device/equipment"};
  // The cases go from no credentials to a disabled terminal. A wrong token and an unknown device
  // answer 401 here, while creating a draft answers the same two with 403.
  const struct {
    httpclient::Headers as;
    int status;
    const char* error;
  } cases[] = {
      {{}, 401, "missing device credentials"},
      {TerminalHeaders("ex-a", "wrong"), 401, "invalid_token"},
      {TerminalHeaders("nobody"), 401, "not_registered"},
      {TerminalHeaders("ex-off"), 403, "device_disabled"},
  };
  for (const std::string& path : paths) {
    for (const auto& c : cases) {
      HttpResult r = Get(path, c.as);
      EXPECT_EQ(r.status, c.status) << path << " " << c.error << ": " << r.body;
      EXPECT_EQ(Err(r), c.error) << path;
    }
    EXPECT_EQ(Get(path, TerminalHeaders("ex-a")).status, 200) << path;
  }
}

TEST_F(DeviceExperimentsApi, CardsOfEnabledExperimentsWithCoverAndVideoCount) {
  // Written by SQL so that each row has a set update time, one day apart. That time decides the
  // order of the cards, and this oldest row must come last, as items[2].
  const int64_t plain = RawExperiment("斜面", "enabled", ", grade, summary, purpose, updated_at",
                                      ", '八年级', '小车下滑', '测速度', '2025-03-01 08:00:00+00'");
  const int64_t cover =
      RawExperiment("单摆", "enabled", ", updated_at", ", '2025-03-02 08:00:00+00'");
  // The cover names no bucket, yet its address is expected with bucket=videos, so the bucket may
  // be left out of stored media. The two demo videos give demo_video_count 2.
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", cover,
            R"({"info_image":{"object_key":")" + Key(cover, "info/a.png") +
                R"("},"demo_videos":[{"id":"v1","bucket":"videos","object_key":")" +
                Key(cover, "demo-videos/v1.mp4") +
                R"("},{"id":"v2","bucket":"videos","object_key":")" +
                Key(cover, "demo-videos/v2.mp4") + R"("}]})");
  // A cover that is another experiment's object gets no address.
  const int64_t foreign =
      RawExperiment("杠杆", "enabled", ", updated_at", ", '2025-03-03 08:00:00+00'");
  // The key lies in the folder of 单摆, not of 杠杆. The card is still listed and only its cover_url
  // is missing.
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", foreign,
            R"({"info_image":{"bucket":"videos","object_key":")" + Key(cover, "info/a.png") +
                R"("}})");
  Experiment("草稿", "draft");
  Experiment("停用", "disabled");

  // Five experiments exist; the draft and the disabled one are left out of both the items and the
  // total of 3.
  json page = Catalogue();
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 12);
  ASSERT_EQ(page["items"].size(), 3u) << page.dump();
  // Newest change first.
  EXPECT_EQ(page["items"][0]["id"], foreign);
  EXPECT_FALSE(page["items"][0].contains("cover_url"));
  EXPECT_EQ(page["items"][1]["cover_url"], ProxyURL(Key(cover, "info/a.png")));
  EXPECT_EQ(page["items"][1]["demo_video_count"], 2);
  // 斜面 has no media, so it has no cover_url key at all, while demo_video_count is still sent as 0.
  // The category was not given in the insert and reads demo, and the time is written in UTC with a
  // Z.
  const ojson expected = {{"id", plain},
                          {"name", "斜面"},
                          {"subject", "physics"},
                          {"grade_level", "junior"},
                          {"grade", "八年级"},
                          {"summary", "小车下滑"},
                          {"purpose", "测速度"},
                          {"video_category", "demo"},
                          {"eyepiece_enabled", false},
                          {"demo_video_count", 0},
                          {"updated_at", "2025-03-01T08:00:00Z"}};
  // Keys in the card's order.
  const ojson raw = ojson::parse(Get("/api/v1/device/experiments", TerminalHeaders("ex-a")).body);
  EXPECT_EQ(raw["items"][2].dump(), expected.dump());
}

TEST_F(DeviceExperimentsApi, CataloguePagingAndFilters) {
  // 55 rows are more than the largest page of 50 and no multiple of 12 or 20, so both the cap and
  // a partly filled last page can be seen.
  for (int i = 0; i < 55; ++i) Experiment("批量" + std::to_string(i), "enabled");
  const struct {
    const char* query;
    int page;
    int page_size;
    size_t items;
  } paging[] = {
      {"", 1, 12, 12},
      {"?page_size=100", 1, 50, 50},
      {"?page_size=0", 1, 12, 12},
      {"?page_size=-3", 1, 12, 12},
      {"?page_size=abc", 1, 12, 12},
      {"?page=0&page_size=20", 1, 20, 20},
      {"?page=3&page_size=20", 3, 20, 15},
      {"?page=x", 1, 12, 12},
      {"?page=9", 9, 12, 0},
  };
  for (const auto& c : paging) {
    json page = Catalogue(c.query);
    EXPECT_EQ(page["page"], c.page) << c.query;
    EXPECT_EQ(page["page_size"], c.page_size) << c.query;
    EXPECT_EQ(page["total"], 55) << c.query;
    EXPECT_EQ(page["items"].size(), c.items) << c.query;
    // Page 9 has no rows and must still send an array, not null.
    EXPECT_TRUE(page["items"].is_array()) << c.query;
  }
}

TEST_F(DeviceExperimentsApi, CatalogueFilters) {
  // The summary holds a literal percent sign for the keyword cases; the next experiment has its
  // keyword in the principle, which shows that the search looks beyond the name.
  Experiment("演示实验", "enabled", {.summary = "含 50% 的溶液", .video_category = "demo"});
  Experiment("分组实验", "enabled", {.principle = "杠杆原理", .video_category = "group"});
  // An empty or unknown stored category shows "demo" but is not found by the filter demo.
  RawExperiment("空类别", "enabled", ", video_category, grade", ", '', '九年级'");
  RawExperiment("怪类别", "enabled", ", video_category", ", 'weird'");
  // Moves this one experiment out of physics so that the subject filter has exactly one match.
  Db().Exec("UPDATE experiments SET subject = 'biology' WHERE name = '怪类别'");
  const int64_t video = Experiment("有视频", "enabled", {.video_category = "inquiry"});
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", video,
            R"({"demo_videos":[{"id":"v","bucket":"videos","object_key":"x"}]})");
  // Having no video is stored in several ways: media that is NULL, a list that is there but empty,
  // and whatever an insert without media leaves. The filter has to treat them alike.
  Db().Exec("UPDATE experiments SET media_json = NULL WHERE name = '分组实验'");
  Db().Exec("UPDATE experiments SET media_json = '{\"demo_videos\": []}' WHERE name = '空类别'");

  json all = Catalogue();
  for (const json& item : all["items"]) {
    if (item["name"] == "空类别" || item["name"] == "怪类别") {
      EXPECT_EQ(item["video_category"], "demo") << item.dump();
    }
  }
  const struct {
    const char* query;
    std::set<std::string> names;
  } cases[] = {
      {"?video_category=demo", {"演示实验"}},
      {"?video_category=xyz", {"演示实验"}},
      {"?video_category=%20group%20", {"分组实验"}},
      {"?has_video=with", {"有视频"}},
      {"?has_video=without", {"演示实验", "分组实验", "空类别", "怪类别"}},
      {"?has_video=1", {}},
      {"?q=%E5%8E%9F%E7%90%86", {"分组实验"}},  // 原理, in the principle
      {"?q=%25", {"演示实验"}},                 // the keyword's own % is a wildcard: all
      {"?q=50%25", {"演示实验"}},
      {"?grade=%E4%B9%9D%E5%B9%B4%E7%BA%A7", {"空类别"}},
      {"?subject=biology", {"怪类别"}},
      {"?subject=physics&grade_level=junior&video_category=inquiry", {"有视频"}},
      {"?grade_level=senior", {}},
  };
  for (const auto& c : cases) {
    json page = Catalogue(c.query);
    // A bare percent sign matches each of the five experiments, so only the total is compared
    // here.
    if (std::string(c.query) == "?q=%25") {
      EXPECT_EQ(page["total"], 5) << c.query;
      continue;
    }
    EXPECT_EQ(Names(page), c.names) << c.query;
    EXPECT_EQ(page["total"], c.names.size()) << c.query;
  }
  // One experiment with video and four without make five: each row falls on exactly one side of
  // the filter.
  EXPECT_EQ(Catalogue("?has_video=with")["total"].get<int>() +
                Catalogue("?has_video=without")["total"].get<int>(),
            all["total"].get<int>());
}

TEST_F(DeviceExperimentsApi, OneEnabledExperimentWithMediaThroughTheProxy) {
  const int64_t id =
      RawExperiment("观察细胞", "enabled", ", principle, duration_minutes, tags_json",
                    ", '细胞学说', 40, '[\"显微镜\"]'");
  // Only the first step has an image, so the answer shows both kinds of step: one with an image
  // address and one without that key.
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb, steps_json = $3::jsonb WHERE id = $1",
            id,
            R"({"info_image":{"bucket":"videos","object_key":")" + Key(id, "info/a.png") +
                R"("},"demo_videos":[{"id":"v1","title":"演示","bucket":"videos","object_key":")" +
                Key(id, "demo-videos/v1.mp4") + R"("}]})",
            R"([{"order":1,"title":"制片","image":{"bucket":"videos","object_key":")" +
                Key(id, "steps/0/b.png") + R"("}},{"order":2,"title":"观察"}])");
  HttpResult r = Get("/api/v1/device/experiments/" + std::to_string(id), TerminalHeaders("ex-a"));
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["id"], id);
  EXPECT_EQ(j["status"], "enabled");
  EXPECT_EQ(j["principle"], "细胞学说");
  EXPECT_EQ(j["duration_minutes"], 40);
  EXPECT_EQ(j["tags_json"], json({"显微镜"}));
  // Columns the insert did not set come back as an empty array or object of the right kind, so the
  // terminal need not handle null. The equipment key, in contrast, is absent when nothing is
  // linked.
  EXPECT_EQ(j["variants_json"], json::array());
  EXPECT_EQ(j["teacher_guide_json"], json::object());
  EXPECT_EQ(j["materials_json"], json::object());
  EXPECT_FALSE(j.contains("equipment"));
  EXPECT_EQ(j["media_urls"]["info_image"]["url"], ProxyURL(Key(id, "info/a.png"))) << j.dump();
  EXPECT_EQ(j["media_urls"]["demo_videos"][0]["url"], ProxyURL(Key(id, "demo-videos/v1.mp4")));
  EXPECT_EQ(j["steps_resolved"][0]["image_url"], ProxyURL(Key(id, "steps/0/b.png")));
  EXPECT_FALSE(j["steps_resolved"][1].contains("image_url"));
  // Counting the keys catches a field that is added or lost even when no line above names it.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // nlohmann::json sorts keys; check the set of keys instead of their order here.
  EXPECT_EQ(keys.size(), 27u) << j.dump();
}

// A draft and a disabled experiment get the same answer as an ID that does not exist, so the
// terminal cannot tell them apart. Zero, a negative number and text are refused earlier, as
// invalid IDs.
TEST_F(DeviceExperimentsApi, OneExperimentRefusals) {
  const int64_t draft = Experiment("草稿", "draft");
  const int64_t off = Experiment("停用", "disabled");
  const struct {
    std::string id;
    int status;
    const char* error;
  } cases[] = {
      {"0", 400, "invalid id"},
      {"abc", 400, "invalid id"},
      {"-4", 400, "invalid id"},
      {std::to_string(draft), 404, "not found"},
      {std::to_string(off), 404, "not found"},
      {"999999", 404, "not found"},
  };
  for (const auto& c : cases) {
    HttpResult r = Get("/api/v1/device/experiments/" + c.id, TerminalHeaders("ex-a"));
    EXPECT_EQ(r.status, c.status) << c.id << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.id;
  }
}

TEST_F(DeviceExperimentsApi, SemestersNewestFirst) {
  // With no semesters the list is [], compared as raw text so that null would fail.
  EXPECT_EQ(Get("/api/v1/device/semesters", TerminalHeaders("ex-a")).body, R"({"items":[]})");
  // The older semester is inserted first, so returning the rows in insertion order would fail the
  // test.
  const int64_t old =
      Id("INSERT INTO school_semesters (name, start_date, end_date) VALUES ('2024秋', '2024-09-01',"
         " '2025-01-20') RETURNING id");
  const int64_t now =
      Id("INSERT INTO school_semesters (name, start_date, end_date, is_current) VALUES ('2025春',"
         " '2025-02-17', '2025-07-10', true) RETURNING id");
  json j = Get("/api/v1/device/semesters", TerminalHeaders("ex-a")).Json();
  ASSERT_EQ(j["items"].size(), 2u);
  // Plain dates are sent as timestamps at midnight UTC. The comparison covers the whole object, so
  // an extra field would fail it too.
  EXPECT_EQ(j["items"][0], json({{"id", now},
                                 {"name", "2025春"},
                                 {"start_date", "2025-02-17T00:00:00Z"},
                                 {"end_date", "2025-07-10T00:00:00Z"},
                                 {"is_current", true}}));
  EXPECT_EQ(j["items"][1]["id"], old);
  EXPECT_EQ(j["items"][1]["is_current"], false);
}

TEST_F(DeviceExperimentsApi, EnabledEquipmentCards) {
  // The beaker is inserted first but has sort_order 2, and the ruler 1, so the expected order can
  // come only from sort_order.
  const int64_t beaker =
      Id("INSERT INTO lab_equipment (name, code, subject, category, unit, sort_order) VALUES"
         " ('烧杯', 'BK-1', 'chemistry', '玻璃', '只', 2) RETURNING id");
  // The ruler has no subject, and the chemistry filter below still returns it: equipment without a
  // subject is not filtered out. Its specs are there for the keyword search.
  const int64_t ruler =
      Id("INSERT INTO lab_equipment (name, code, unit, sort_order, specs) VALUES"
         " ('直尺', 'RL-1', '把', 1, '30cm') RETURNING id");
  Id("INSERT INTO lab_equipment (name, subject, status) VALUES ('旧天平', 'chemistry', 'disabled')"
     " RETURNING id");
  Id("INSERT INTO lab_equipment (name, subject) VALUES ('显微镜', 'biology') RETURNING id");

  auto ids = [](const json& j) {
    std::vector<int64_t> out;
    for (const json& item : j["items"]) out.push_back(item["id"].get<int64_t>());
    return out;
  };
  // The subject is sent with a space on each side and is trimmed. The disabled balance is left out
  // although it is chemistry, and the microscope because it is biology.
  json j = Get("/api/v1/device/equipment?subject=%20chemistry%20", TerminalHeaders("ex-a")).Json();
  EXPECT_EQ(ids(j), (std::vector<int64_t>{ruler, beaker})) << j.dump();
  EXPECT_EQ(j["items"][1], json({{"id", beaker},
                                 {"name", "烧杯"},
                                 {"code", "BK-1"},
                                 {"subject", "chemistry"},
                                 {"category", "玻璃"},
                                 {"unit", "只"}}));
  // Four rows exist and three are enabled.
  EXPECT_EQ(Get("/api/v1/device/equipment", TerminalHeaders("ex-a")).Json()["items"].size(), 3u);
  // 30CM finds the ruler through its specs, 30cm, so case does not matter and the search covers a
  // field that the card does not show.
  EXPECT_EQ(ids(Get("/api/v1/device/equipment?q=30CM", TerminalHeaders("ex-a")).Json()),
            std::vector<int64_t>{ruler});
  EXPECT_EQ(Get("/api/v1/device/equipment?q=none", TerminalHeaders("ex-a")).body,
            R"({"items":[]})");
}

// ---- Authoring: the draft

TEST_F(DeviceExperimentsApi, CreateChecksTerminalThenBodyThenTeacher) {
  // A body that would be accepted. Most cases below change one thing in it, so each refusal has a
  // single cause.
  const json ok = With(Teacher(), {{"name", "自由落体"}});
  const struct {
    httpclient::Headers as;
    json body;
    int status;
    const char* error;
  } cases[] = {
      // The terminal comes first, in the usual form.
      {{}, json::object(), 401, "missing device credentials"},
      {TerminalHeaders("ex-a", "wrong"), json::object(), 403, "invalid_token"},
      {TerminalHeaders("nobody"), json::object(), 403, "not_registered"},
      {TerminalHeaders("ex-off"), json::object(), 403, "device_disabled"},
      {TerminalHeaders("ex-a"), Teacher(), 400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag"},
      {TerminalHeaders("ex-a"), With(ok, {{"name", std::string(257, 'n')}}), 400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'max' tag"},
      {TerminalHeaders("ex-a"), With(ok, {{"subject", std::string(33, 's')}}), 400,
       "Key: 'subject' Error:Field validation for 'subject' failed on the 'max' tag"},
      {TerminalHeaders("ex-a"), With(ok, {{"equipment", "x"}}), 400,
       "json: cannot unmarshal string into field equipment of type []EquipmentSelection"},
      {TerminalHeaders("ex-a"), With(ok, {{"custom_equipment", {{{"name", 3}}}}}), 400,
       "json: cannot unmarshal number into field custom_equipment.name of type string"},
      {TerminalHeaders("ex-a"), With(ok, {{"teacher_username", "   "}}), 400,
       "请输入教师用户名和密码"},
      {TerminalHeaders("ex-a"), With(ok, Teacher("exdev_teacher", "wrong")), 401,
       "教师账号或密码不正确"},
      {TerminalHeaders("ex-a"), With(ok, Teacher("exdev_nobody")), 401, "教师账号或密码不正确"},
      {TerminalHeaders("ex-a"), With(ok, Teacher("exdev_idle")), 401, "教师账号或密码不正确"},
      {TerminalHeaders("ex-a"), With(ok, Teacher("exdev_viewer")), 403,
       "需要教师或管理员账号才能提交落库"},
      {TerminalHeaders("ex-a"), With(ok, {{"name", "   "}}), 400, "请填写实验名称"},
  };
  for (const auto& c : cases) {
    HttpResult r = Create(c.body, c.as);
    EXPECT_EQ(r.status, c.status) << c.error << ": " << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // None of the refusals above may leave a row behind.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM experiments")[0].as<int64_t>(), 0);
}

TEST_F(DeviceExperimentsApi, CreateStoresADraftByTheTeacher) {
  // The account was seeded in the suite setup, which kept no ID, so it is looked up by name. The
  // ID is expected in the response and in created_by, the display name in the response.
  const int64_t teacher = Id("SELECT id FROM users WHERE username = 'exdev_teacher'");
  const std::string display =
      Db().QueryRow("SELECT display_name FROM users WHERE id = $1", teacher)[0].as<std::string>();
  const int64_t sem =
      Id("INSERT INTO school_semesters (name, start_date, end_date) VALUES ('s', '2025-02-17',"
         " '2025-07-10') RETURNING id");
  // Text fields are padded with spaces, the username included, to show that they are trimmed both
  // for the login and for storing.
  HttpResult r = Create(With(Teacher(" exdev_teacher "),
                             {{"name", "  观察洋葱表皮  "},
                              {"subject", " biology "},
                              {"grade_level", " junior "},
                              {"grade", " 七年级 "},
                              {"semester_id", sem},
                              {"summary", " 概要 "},
                              {"purpose", " 目的 "},
                              {"principle", " 原理 "},
                              {"video_category", "inquiry"},
                              {"eyepiece_enabled", true},
                              {"is_virtual", true},
                              {"ai_exp_code", "  AI-7 "},
                              {"camera_requirements_json",
                               {{"required", {"side", "top"}}, {"optional", {"microscope"}}}},
                              {"steps_json", {{{"order", 1}, {"title", "撕取表皮"}}}}}),
                        TerminalHeaders("ex-a"));
  ASSERT_EQ(r.status, 201) << r.body;
  json j = r.Json();
  const int64_t id = j["id"];
  // Compared as text, so the order of the keys counts as well. The response holds only part of
  // what was sent, which is why the other columns are read from the database below.
  EXPECT_EQ(r.body, ojson({{"id", id},
                           {"name", "观察洋葱表皮"},
                           {"subject", "biology"},
                           {"grade_level", "junior"},
                           {"grade", "七年级"},
                           {"summary", "概要"},
                           {"purpose", "目的"},
                           {"principle", "原理"},
                           {"video_category", "inquiry"},
                           {"status", "draft"},
                           {"teacher_id", teacher},
                           {"teacher_name", display}})
                        .dump());

  // The JSON columns are read as text and parsed again, so spacing and key order inside jsonb do
  // not matter.
  pg::Row row = Db().QueryRow(
      "SELECT created_by, eyepiece_enabled, semester_id, is_virtual, virtual_package_json::text,"
      " ai_exp_code, camera_requirements_json::text, steps_json::text, media_json::text,"
      " design_snapshot_json IS NOT NULL FROM experiments WHERE id = $1",
      id);
  EXPECT_EQ(row[0].as<int64_t>(), teacher);
  EXPECT_TRUE(row[1].as<bool>());
  EXPECT_EQ(row[2].as<int64_t>(), sem);
  EXPECT_TRUE(row[3].as<bool>());
  // The draft was sent as virtual but without a package, and the column then holds an empty
  // object.
  EXPECT_EQ(json::parse(row[4].as<std::string>()), json::object());
  EXPECT_EQ(row[5].as<std::string>(), "AI-7");
  // Stored in the canonical form of the check.
  EXPECT_EQ(json::parse(row[6].as<std::string>()),
            json({{"required", {"side", "top"}}, {"optional", {"microscope"}}}));
  EXPECT_EQ(json::parse(row[7].as<std::string>())[0]["title"], "撕取表皮");
  EXPECT_EQ(row[8].as<std::string>(), "{}");
  EXPECT_TRUE(row[9].as<bool>());
}

TEST_F(DeviceExperimentsApi, CreateRules) {
  // Posts a complete request with `more` laid over it and returns the new draft's ID, or 0 after
  // recording a failure. The name is the same each time, so several drafts called 规则 exist side by
  // side.
  auto create = [](const json& more) {
    HttpResult r = Create(With(With(Teacher(), {{"name", "规则"}}), more), TerminalHeaders("ex-a"));
    EXPECT_EQ(r.status, 201) << more.dump() << ": " << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  };
  // A NULL column reads as empty text, so the checks below do not tell the two apart. The column
  // name is joined into the SQL because a parameter can stand only for a value.
  auto column = [](int64_t id, const std::string& col) {
    return Db()
        .QueryRow("SELECT COALESCE(" + col + "::text, '') FROM experiments WHERE id = $1", id)[0]
        .as<std::string>();
  };
  // The eyepiece flag depends on the subject: chemistry loses it without an error, biology keeps
  // it.
  EXPECT_EQ(
      column(create({{"subject", "chemistry"}, {"eyepiece_enabled", true}}), "eyepiece_enabled"),
      "false");
  EXPECT_EQ(
      column(create({{"subject", "biology"}, {"eyepiece_enabled", true}}), "eyepiece_enabled"),
      "true");
  // The category is compared as sent.
  EXPECT_EQ(column(create({{"video_category", " group"}}), "video_category"), "demo");
  // Without the leading space the same category is kept, so the fallback to demo above comes from
  // the space alone.
  EXPECT_EQ(column(create({{"video_category", "group"}}), "video_category"), "group");
  // The empty braces pass null, so this request holds only the name and the teacher's login.
  // Missing steps are stored as an empty list.
  EXPECT_EQ(column(create({}), "steps_json"), "[]");
  // Requirements that fail the check are left out; the draft still stands.
  const int64_t bad = create({{"camera_requirements_json", {{"required", {"top"}}}}});
  EXPECT_EQ(column(bad, "camera_requirements_json"), "");
  // A value of the wrong JSON type is dropped in the same way as requirements that do not pass,
  // and the request still answers 201.
  EXPECT_EQ(column(create({{"camera_requirements_json", "nonsense"}}), "camera_requirements_json"),
            "");
  // A virtual package alone stores the flag false.
  const int64_t virt = create({{"virtual_package_json", {{"entry", "index.html"}}}});
  // is_virtual was not sent, and the package does not switch it on by itself; the package is
  // stored as given.
  EXPECT_EQ(column(virt, "is_virtual"), "false");
  EXPECT_EQ(json::parse(column(virt, "virtual_package_json")), json({{"entry", "index.html"}}));
  EXPECT_EQ(column(create({{"ai_exp_code", "   "}}), "ai_exp_code"), "");

  // A step image of somebody else's folder is refused before anything is stored.
  HttpResult foreign =
      Create(With(With(Teacher(), {{"name", "外链"}}),
                  {{"steps_json",
                    {{{"title", "a"},
                      {"image", {{"bucket", "videos"}, {"object_key", "experiments/1/x.png"}}}}}}}),
             TerminalHeaders("ex-a"));
  EXPECT_EQ(foreign.status, 400) << foreign.body;
  EXPECT_EQ(Err(foreign), "invalid object key for experiment");
  // The lookup is by name because a refused request returns no ID. The refusal must not leave a
  // draft without its steps.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM experiments WHERE name = '外链'")[0].as<int64_t>(),
            0);
}

TEST_F(DeviceExperimentsApi, CreateLinksEquipmentAndCustomEquipment) {
  const int64_t beaker =
      Id("INSERT INTO lab_equipment (name, code) VALUES ('烧杯', 'BK-1') RETURNING id");
  // The first custom line is the beaker again: its name matches once trimmed, and its code differs
  // only in case. It must not become a second catalogue row or a second link.
  HttpResult r = Create(With(With(Teacher(), {{"name", "配溶液"}}),
                             {{"equipment", {{{"equipment_id", beaker}, {"quantity", 4}}}},
                              {"custom_equipment",
                               {{{"name", " 烧杯 "}, {"code", "bk-1"}, {"quantity", 9}},
                                {{"name", "玻璃棒"}, {"unit", "根"}, {"quantity", 2}}}}}),
                        TerminalHeaders("ex-a"));
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t id = r.Json()["id"];
  pg::Result links = Db().Query(
      "SELECT e.name, l.quantity, l.sort_order FROM experiment_equipment l"
      " JOIN lab_equipment e ON e.id = l.equipment_id WHERE l.experiment_id = $1"
      " ORDER BY l.sort_order",
      id);
  // Three lines were sent and two links remain. The beaker keeps the quantity 4 from the equipment
  // list, not the 9 from the repeated custom line, and comes first in sort order.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0][0].as<std::string>(), "烧杯");
  EXPECT_EQ(links[0][1].as<int>(), 4);
  EXPECT_EQ(links[1][0].as<std::string>(), "玻璃棒");
  EXPECT_EQ(links[1][1].as<int>(), 2);
  // The missing catalogue row was created.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM lab_equipment WHERE name = '玻璃棒'")[0].as<int64_t>(),
      1);
}

// ---- Authoring: recorded media

TEST_F(DeviceExperimentsApi, RecordingRefusalsInTheirOrder) {
  const int64_t draft = Experiment("草稿", "draft");
  const int64_t enabled = Experiment("已启用", "enabled");
  const int64_t disabled = Experiment("已停用", "disabled");
  // The smallest body that passes the field check: a valid login and an experiment ID. Each case
  // changes the ID or adds a field to it.
  auto gate = [](int64_t id) { return With(Teacher(), {{"experiment_id", id}}); };
  // Unlike creating a draft, an empty body from an unknown terminal gets the body's error. ID 0
  // counts as missing, while -2 passes that check and gets its own message. A disabled experiment
  // refuses both kinds of media tried here. An enabled one refuses an info_image but takes demo
  // videos, as the next test shows.
  const struct {
    std::string device;
    json body;
    int status;
    const char* error;
  } cases[] = {
      // The body before the terminal.
      {"nobody", json::object(), 400,
       "Key: 'teacher_username' Error:Field validation for 'teacher_username' failed on the "
       "'required' tag\nKey: 'teacher_password' Error:Field validation for 'teacher_password' "
       "failed on the 'required' tag\nKey: 'experiment_id' Error:Field validation for "
       "'experiment_id' failed on the 'required' tag"},
      {"ex-a", gate(0), 400,
       "Key: 'experiment_id' Error:Field validation for 'experiment_id' failed on the 'required' "
       "tag"},
      {"nobody", gate(draft), 403, "not_registered"},
      {"ex-off", gate(draft), 403, "device_disabled"},
      {"ex-a", With(gate(draft), Teacher("exdev_viewer")), 403, "需要教师或管理员账号才能提交落库"},
      {"ex-a", gate(-2), 400, "请选择要落库的实验"},
      {"ex-a", gate(999999), 404, "实验不存在"},
      {"ex-a", gate(disabled), 409, "该实验已停用，无法写入演示视频"},
      {"ex-a", With(gate(disabled), {{"asset_type", "info_image"}}), 409,
       "该实验已停用，无法写入演示视频"},
      {"ex-a", With(gate(draft), {{"asset_type", "poster"}}), 400, "不支持的 asset_type"},
      {"ex-a", With(gate(draft), {{"asset_type", " step_image "}}), 400,
       "step_image 需要 step_index"},
      {"ex-a", With(gate(enabled), {{"asset_type", "info_image"}}), 409, "该实验不可写入演示视频"},
  };
  // Only Init is called here; the completion's own refusals follow after the loop.
  for (const auto& c : cases) {
    HttpResult r = Init(c.body, c.device);
    EXPECT_EQ(r.status, c.status) << c.error << ": " << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // A completion whose object is not in the store.
  HttpResult complete = Complete(With(gate(draft), {{"upload_id", "u"},
                                                    {"object_key", Key(draft, "steps/0/u.png")},
                                                    {"asset_type", "step_image"},
                                                    {"step_index", 0}}));
  EXPECT_EQ(complete.status, 400) << complete.body;
  // Both missing fields are reported in one text, one line each, not just the first.
  HttpResult missing = Complete(With(gate(draft), {{"asset_type", "demo_video"}}));
  EXPECT_EQ(Err(missing),
            "Key: 'upload_id' Error:Field validation for 'upload_id' failed on the 'required' "
            "tag\nKey: 'object_key' Error:Field validation for 'object_key' failed on the "
            "'required' tag");
  HttpResult foreign = Complete(With(gate(draft), {{"upload_id", "u"},
                                                   {"object_key", Key(enabled, "info/u.png")},
                                                   {"asset_type", "info_image"}}));
  // The object key lies in the folder of the enabled experiment while the request names the draft,
  // so the key is refused by its prefix.
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(Err(foreign), "invalid object key for experiment");
}

TEST_F(DeviceExperimentsApi, InitPreparesADemoVideoByDefault) {
  const int64_t enabled = Experiment("已启用", "enabled");
  // No asset_type is sent, so the slot is one for a demo video, and an enabled experiment accepts
  // it.
  HttpResult r = Init(With(Teacher(), {{"experiment_id", enabled}, {"file_name", "a.mp4"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  EXPECT_EQ(slot["bucket"], "videos");
  // The object is named after the upload ID; only the extension comes from the file name. With
  // upload ID u, a.mp4 becomes demo-videos/u.mp4 in the experiment's folder.
  EXPECT_EQ(slot["object_key"],
            Key(enabled, "demo-videos/" + slot["upload_id"].get<std::string>() + ".mp4"));
  EXPECT_TRUE(slot["upload_url"].is_string());
  EXPECT_TRUE(slot["expires_at"].is_string());
  // No content type was sent either; video/mp4 follows from the request alone.
  EXPECT_EQ(slot["content_type"], "video/mp4");
  // Pictures and videos only.
  r = Init(
      With(Teacher(),
           {{"experiment_id", enabled}, {"file_name", "a.html"}, {"content_type", "text/html"}}));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "unsupported content type");
}

TEST_F(DeviceExperimentsApi, CompleteRecordsAndPublishesToTheRunningSession) {
  // The experiment is already enabled, so the test also shows that adding a recording does not
  // change that status.
  const int64_t id = Experiment("已启用", "enabled");
  const int64_t teacher = Id("SELECT id FROM users WHERE username = 'exdev_teacher'");
  const std::string display =
      Db().QueryRow("SELECT display_name FROM users WHERE id = $1", teacher)[0].as<std::string>();

  // Outside any session: recorded, no event.
  json first = Upload(id, {{"file_name", "one.mp4"}}, "first video");
  HttpResult r = Complete(With(Teacher(), {{"experiment_id", id},
                                           {"upload_id", first["upload_id"]},
                                           {"object_key", first["object_key"]},
                                           {"file_name", "one.mp4"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  // An exact text comparison, so the fields must come in this order and no others may appear.
  EXPECT_EQ(r.body, ojson({{"ok", true},
                           {"experiment_id", id},
                           {"experiment_name", "已启用"},
                           {"status", "enabled"},
                           {"teacher", display},
                           {"upload_id", first["upload_id"].get<std::string>()}})
                        .dump());
  // ex-a is in no session yet. This also means that the single event found at the end must belong
  // to the second recording.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_events")[0].as<int64_t>(), 0);

  // In a running session: the event carries the recording.
  const int64_t session = MakeClassroom({.name = "录制室", .experiment_id = id}).session;
  // The seatless terminal takes part: a row no start writes.
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, status) VALUES ($1, 'ex-a', 'running')",
      session);
  // Names the demo_video type that the first upload left to the default; both ways must work.
  json second = Upload(id, {{"asset_type", "demo_video"}, {"file_name", "two.mp4"}}, "second");
  // The first video is still recorded at this point. replace_demo_videos drops it, which the size
  // of 1 below shows, and the title is sent with spaces to be trimmed.
  r = Complete(With(Teacher(), {{"experiment_id", id},
                                {"upload_id", second["upload_id"]},
                                {"object_key", second["object_key"]},
                                {"demo_title", "  第二段 "},
                                {"replace_demo_videos", true}}));
  ASSERT_EQ(r.status, 200) << r.body;

  // Replaced: exactly one video, the new one, titled; the experiment stays enabled.
  pg::Row row = Db().QueryRow("SELECT media_json::text, status FROM experiments WHERE id = $1", id);
  json media = json::parse(row[0].as<std::string>());
  ASSERT_EQ(media["demo_videos"].size(), 1u) << media.dump();
  // The stored video takes the upload ID as its own ID, which ties the entry to its object key.
  EXPECT_EQ(media["demo_videos"][0]["id"], second["upload_id"]);
  EXPECT_EQ(media["demo_videos"][0]["title"], "第二段");
  EXPECT_EQ(row[1].as<std::string>(), "enabled");

  pg::Result events = Db().Query(
      "SELECT session_id, event_type, actor_user_id, payload_json::text FROM session_events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0][0].as<int64_t>(), session);
  EXPECT_EQ(events[0][1].as<std::string>(), "experiment_recording_published");
  EXPECT_EQ(events[0][2].as<int64_t>(), teacher);
  // Parsed before comparing, so key order does not matter, but a missing or additional field
  // fails. The title is the trimmed one, the same as in media_json.
  EXPECT_EQ(json::parse(events[0][3].as<std::string>()),
            json({{"device_id", "ex-a"},
                  {"experiment_id", id},
                  {"experiment_name", "已启用"},
                  {"teacher_user_id", teacher},
                  {"teacher_username", "exdev_teacher"},
                  {"teacher_name", display},
                  {"upload_id", second["upload_id"]},
                  {"demo_title", "第二段"},
                  {"source", "experiment_recording"},
                  {"experiment_status", "enabled"}}));

  // The recorded video reaches terminals through the catalogue as a proxy URL.
  json detail =
      Get("/api/v1/device/experiments/" + std::to_string(id), TerminalHeaders("ex-a")).Json();
  EXPECT_EQ(detail["media_urls"]["demo_videos"][0]["url"],
            ProxyURL(second["object_key"].get<std::string>()));
}

TEST_F(DeviceExperimentsApi, DraftTakesImagesAndStepImages) {
  const int64_t id = Experiment(
      "草稿", "draft", {.steps_json = R"([{"order":1,"title":"a"},{"order":2,"title":"b"}])"});
  // The draft accepts a cover, which an enabled experiment refuses with 409.
  json info = Upload(id, {{"asset_type", "info_image"}, {"file_name", "c.png"}}, "cover");
  // The asset type has to be repeated here: a completion without it is taken as a demo video, as
  // the test above relies on.
  ASSERT_EQ(Complete(With(Teacher(), {{"experiment_id", id},
                                      {"upload_id", info["upload_id"]},
                                      {"object_key", info["object_key"]},
                                      {"asset_type", "info_image"}}))
                .status,
            200);
  json step =
      Upload(id, {{"asset_type", "step_image"}, {"step_index", 1}, {"file_name", "s.png"}}, "step");
  // step_index counts from 0, so 1 is the second step, b, although that step's own order field is
  // 2. The same index is used when the slot is requested and when it is completed.
  HttpResult r = Complete(With(Teacher(), {{"experiment_id", id},
                                           {"upload_id", step["upload_id"]},
                                           {"object_key", step["object_key"]},
                                           {"asset_type", "step_image"},
                                           {"step_index", 1}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "draft");
  // Read after both completions, so it also shows that storing the step image left the cover in
  // place. The operator -> 1 takes the second element of the step list.
  pg::Row row = Db().QueryRow(
      "SELECT media_json -> 'info_image' ->> 'object_key', steps_json -> 1 -> 'image' ->>"
      " 'object_key' FROM experiments WHERE id = $1",
      id);
  EXPECT_EQ(row[0].as<std::string>(), info["object_key"]);
  EXPECT_EQ(row[1].as<std::string>(), step["object_key"]);
}

// The teacher check keeps one count of wrong passwords with the teacher desktop endpoints.
TEST_F(DeviceExperimentsApi, WrongTeacherPasswordsShareTheTerminalLimit) {
  // The test uses up this terminal's allowance, so it has one of its own; ex-a, which the other
  // tests use, is not closed by it.
  RegisterTerminal(Store(), "ex-limit", std::nullopt);
  const int64_t id = Experiment("草稿", "draft");
  // Each round sends one wrong password to two different endpoints, ten in all but only five to
  // each. The limit reached afterwards therefore rests on a shared count, and each of the ten must
  // still be answered with 401.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Create(With(Teacher("exdev_teacher", "wrong"), {{"name", "x"}}),
                     TerminalHeaders("ex-limit"))
                  .status,
              401)
        << i;
    ASSERT_EQ(Post("/api/v1/device/teacher-desktop/publish", Teacher("exdev_teacher", "wrong"),
                   TerminalHeaders("ex-limit"))
                  .status,
              401)
        << i;
  }
  // The password is right this time and the request is refused all the same, at an endpoint that
  // took none of the wrong attempts.
  HttpResult closed = Init(With(Teacher(), {{"experiment_id", id}}), "ex-limit");
  EXPECT_EQ(closed.status, 429) << closed.body;
  EXPECT_EQ(Err(closed), "rate_limited");
  // Creating a draft is closed as well. The check that follows uses the same teacher account from
  // ex-a, so the account itself is not locked.
  EXPECT_EQ(Err(Create(With(Teacher(), {{"name", "x"}}), TerminalHeaders("ex-limit"))),
            "rate_limited");
  // Another terminal still gets through.
  EXPECT_EQ(Init(With(Teacher(), {{"experiment_id", id}, {"file_name", "a.mp4"}})).status, 200);
}

}  // namespace
}  // namespace orvella::testing
