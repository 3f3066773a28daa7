// Template downlinks over HTTP: an upper node publishes experiments to its children, a child
// lists, downloads and acknowledges what is pending with its sync token and school code, and a
// school node started beside it pulls, imports, copies the media and acknowledges.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The client is built on the first call and shared from then on, so the suite setup and the tests
// use one connection setup for the store.
s3::Client& TplS3() {
  static s3::Client client(TestS3Config());
  return client;
}

// These are the raw tokens the children send. The table of registered schools gets their SHA-256
// digests, so a test that needs to authenticate has to use these constants and cannot read a token
// back.
constexpr char kToken[] = "child-sync-token-1";
constexpr char kOtherToken[] = "child-sync-token-2";

// One upper node serves all the tests, and its children and publications outlive each test. A test
// therefore makes its own experiments, and where it looks at a child's pending list it either
// compares from the end of the list or empties the list first.
class TemplateDownlinkApi : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    try {
      if (!TplS3().BucketExists("videos")) TplS3().MakeBucket("videos");
    } catch (const s3::Error&) {
      // made by another suite meanwhile
    }
    // Experiment ids far from other suites', so that objects in the shared bucket never meet.
    std::mt19937_64 rng(std::random_device{}());
    // The base lies between 1000000000 and 1999999999. After setval the sequence hands out base +
    // 1 next, so each experiment made by this suite gets an id above the base, and its object
    // keys, which hold the id, do too.
    const int64_t base = 1000000000 + static_cast<int64_t>(rng() % 1000000000);
    pg::Pool& db = Srv().Db().Pool();
    db.Exec("SELECT setval('experiments_id_seq', $1)", base);
    auto add = [&db](const std::string& code, const std::string& token, const std::string& status,
                     const std::string& kind, const std::string& level) {
      // An empty token is stored as an empty string, not as the digest of an empty string. Such a
      // child is registered and has an id but no key that a sent token could match.
      return db
          .QueryRow(
              "INSERT INTO registered_schools (school_code, name, api_key_hash, status,"
              " node_kind, node_level) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
              code, code + "学校", token.empty() ? "" : crypto::Sha256Hex(token), status, kind,
              level)[0]
          .as<int64_t>();
    };
    // Five children cover the choices a publication makes: two active schools with different
    // tokens, one disabled school, and two upper nodes of different levels. The schools have no
    // level, which matters when a request filters by level alone.
    school_ = add("SCH001", kToken, "active", "school", "");
    other_ = add("SCH002", kOtherToken, "active", "school", "");
    disabled_ = add("SCH003", "", "disabled", "school", "");
    city_ = add("CITY01", "", "active", "upper", "city");
    county_ = add("CNTY01", "", "active", "upper", "county");
  }

 protected:
  // The defaults are a matching pair for SCH001. The authentication cases replace one of the two
  // to get a pair that does not match.
  static httpclient::Headers Child(const std::string& token = kToken,
                                   const std::string& code = "SCH001") {
    return {{"Authorization", "Bearer " + token}, {"X-School-Code", code}};
  }
  // EXPECT is used because gtest's fatal assertions need a function that returns void. If the
  // creation fails, the reply is printed and reading the id then ends the test with an exception.
  static int64_t NewExperiment(const std::string& name) {
    HttpResult r = Post("/api/v1/experiments",
                        {{"name", name}, {"subject", "physics"}, {"grade_level", "junior"}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // The reply's items hold one publication per target, in the order of the targets, so a caller
  // that names school ids can find its publications by index.
  static json Publish(const json& body, int want = 201) {
    HttpResult r = Post("/api/v1/upper/templates/publish", body);
    EXPECT_EQ(r.status, want) << r.body;
    return r.Json();
  }
  // The download is a GET without a body: what is wanted travels as JSON in the X-Sync-Metadata
  // header, next to the child's authentication headers.
  static HttpResult Media(const json& meta, const httpclient::Headers& as = Child()) {
    httpclient::Headers h = as;
    h.emplace_back("X-Sync-Metadata", meta.dump());
    return Srv().Do("GET", "/api/v1/sync/template-media", "", h);
  }

  static inline int64_t school_ = 0, other_ = 0, disabled_ = 0, city_ = 0, county_ = 0;
};

TEST_F(TemplateDownlinkApi, PublishChoosesTargetsAndRefuses) {
  const int64_t e = NewExperiment("单摆");
  struct Case {
    json body;
    std::vector<std::string> codes;
  };
  // By kind, the disabled SCH003 is left out. The kind is trimmed and its case ignored. A level
  // without a kind narrows the upper nodes and keeps the schools, so CITY01 drops out and both
  // schools stay. Explicit ids keep their order and their duplicates, so one child can get two
  // publications from one request.
  const std::vector<Case> cases = {
      {{{"target_kind", "school"}}, {"SCH001", "SCH002"}},
      {{{"target_kind", " Upper "}, {"target_level", "city"}}, {"CITY01"}},
      {{{"target_level", "county"}}, {"SCH001", "SCH002", "CNTY01"}},
      {{{"school_ids", {other_, school_, other_}}}, {"SCH002", "SCH001", "SCH002"}},
  };
  for (const Case& c : cases) {
    json body = c.body;
    body["experiment_id"] = e;
    json items = Publish(body)["items"];
    std::vector<std::string> codes;
    for (const json& p : items) codes.push_back(p["school_code"]);
    EXPECT_EQ(codes, c.codes) << body.dump();
    EXPECT_EQ(items[0]["status"], "pending");
    EXPECT_EQ(items[0]["experiment_id"], e);
    // The field is absent, not null, until the child acknowledges; the acknowledgement test sees
    // it appear.
    EXPECT_FALSE(items[0].contains("delivered_at"));
  }
  // SCH002 had publications 1, 2 and now 3 in the last request.
  json list = Get("/api/v1/upper/templates/publications?experiment_id=" + std::to_string(e))
                  .Json()["items"];
  // The four requests made 2 + 1 + 3 + 3 = 9 publications, listed newest first. Versions count per
  // child: SCH002 is named once in the first and third requests and twice in the last, so it ends
  // at 4, while SCH001 is named once in each of those three and ends at 3.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0]["school_code"], "SCH002");
  EXPECT_EQ(list[0]["school_name"], "SCH002学校");
  EXPECT_EQ(list[0]["version"], 4);
  EXPECT_EQ(list[1]["version"], 3);
  EXPECT_EQ(list[1]["school_code"], "SCH001");

  struct Refusal {
    json body;
    int status;
    std::string error;
  };
  // Ids go up from the base one by one, so e + 100000 names no experiment. Explicit ids pass the
  // same filters as a search: a disabled child, or an upper node when the kind is school, is
  // refused. A filter that is valid but matches nobody has its own error.
  const std::vector<Refusal> refusals = {
      {json::object(), 400,
       "Key: 'experiment_id' Error:Field validation for 'experiment_id' failed on the "
       "'required' tag"},
      {{{"experiment_id", e + 100000}}, 404, "experiment not found"},
      {{{"experiment_id", e}, {"school_ids", {disabled_}}},
       400,
       "invalid or out-of-jurisdiction child_id"},
      {{{"experiment_id", e}, {"school_ids", {city_}}, {"target_kind", "school"}},
       400,
       "invalid or out-of-jurisdiction child_id"},
      {{{"experiment_id", e}, {"target_kind", "upper"}, {"target_level", "province"}},
       400,
       "no target schools"},
  };
  for (const Refusal& r : refusals) {
    HttpResult res = Post("/api/v1/upper/templates/publish", r.body);
    EXPECT_EQ(res.status, r.status) << r.body.dump();
    EXPECT_EQ(Err(res), r.error) << r.body.dump();
  }
  // Still nine: a refused request leaves no publication behind.
  EXPECT_EQ(Get("/api/v1/upper/templates/publications?experiment_id=" + std::to_string(e))
                .Json()["items"]
                .size(),
            9u);
  EXPECT_EQ(Post("/api/v1/upper/templates/publish", {{"experiment_id", e}}, teacher_).status, 403);
}

TEST_F(TemplateDownlinkApi, ChildAuthenticationPendingAndAcknowledgement) {
  struct AuthCase {
    httpclient::Headers headers;
    std::string error;
  };
  // A blank token or an absent code counts as missing headers. A wrong token, another child's
  // token and an unknown code all get the same answer, so the reply does not tell which half was
  // wrong. SCH003 has no stored digest: without a token it falls under missing headers, with one
  // it is an invalid key.
  const std::vector<AuthCase> auth = {
      {{}, "missing sync auth headers"},
      {{{"Authorization", "Bearer "}, {"X-School-Code", "SCH001"}}, "missing sync auth headers"},
      {{{"Authorization", "Bearer " + std::string(kToken)}}, "missing sync auth headers"},
      {Child("wrong-token"), "invalid school key"},
      {Child(kOtherToken), "invalid school key"},
      {Child(kToken, "NOPE"), "invalid school key"},
      {Child("", "SCH003"), "missing sync auth headers"},
      {{{"Authorization", "Bearer x"}, {"X-School-Code", "SCH003"}}, "invalid school key"},
  };
  for (const AuthCase& a : auth) {
    HttpResult r = Get("/api/v1/sync/templates/pending", a.headers);
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_EQ(Err(r), a.error);
    // The body is well formed, so the error can come from the headers alone: both routes
    // authenticate in the same way.
    r = Post("/api/v1/sync/templates/ack", {{"publication_ids", {1}}}, a.headers);
    EXPECT_EQ(Err(r), a.error);
  }

  const int64_t e = NewExperiment("自由落体");
  // Naming the school twice yields versions 1 and 2 of the same experiment, so one can be
  // acknowledged below while the other stays pending.
  json mine = Publish(
      {{"experiment_id", e}, {"school_ids", {school_, school_}}, {"auto_enable", true}})["items"];
  json theirs = Publish({{"experiment_id", e}, {"school_ids", {other_}}})["items"];
  // The rename comes after the publication on purpose: the pending list then shows whether the
  // name is read at publishing or at listing.
  ASSERT_EQ(Put("/api/v1/experiments/" + std::to_string(e),
                {{"name", "自由落体（改）"}, {"subject", "physics"}, {"grade_level", "junior"}})
                .status,
            200);

  // A lower-case prefix authenticates too; the items carry the experiment as it is now.
  HttpResult r = Get(
      "/api/v1/sync/templates/pending",
      {{"Authorization", std::string("bearer  ") + kToken + " "}, {"X-School-Code", " SCH001 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  // Earlier tests may have left publications pending for SCH001, so the size has only a lower
  // bound. The pending list runs oldest first, which puts this test's two items at its end.
  ASSERT_GE(items.size(), 2u);
  json last = items[items.size() - 1], before = items[items.size() - 2];
  EXPECT_EQ(last["publication_id"], mine[1]["id"]);
  EXPECT_EQ(before["version"], 1);
  EXPECT_EQ(last["version"], 2);
  EXPECT_EQ(last["template_id"], e);
  EXPECT_EQ(last["name"], "自由落体（改）");
  // An experiment that was never given steps or media is sent with an empty array and an empty
  // object, not with nulls.
  EXPECT_EQ(last["steps_json"], json::array());
  EXPECT_EQ(last["media_json"], json::object());
  EXPECT_EQ(last["auto_enable"], true);
  EXPECT_TRUE(last["published_at"].is_string());

  struct AckCase {
    std::string body;
    int status;
    std::string error;
  };
  // A body that is empty, lacks the ids or has an empty list is reported as missing ids; broken
  // JSON and ids of the wrong type are reported as invalid JSON.
  const std::vector<AckCase> bad = {
      {"", 400, "publication_ids required"},
      {"{}", 400, "publication_ids required"},
      {R"({"publication_ids":[]})", 400, "publication_ids required"},
      {"{not json", 400, "invalid json"},
      {R"({"publication_ids":"1"})", 400, "invalid json"},
  };
  for (const AckCase& a : bad) {
    // SendRaw passes the text on as it stands, which the empty and the malformed body need.
    HttpResult res =
        SendRaw("POST", "/api/v1/sync/templates/ack", a.body, "application/json", Child());
    EXPECT_EQ(res.status, a.status) << a.body;
    EXPECT_EQ(Err(res), a.error) << a.body;
  }
  // Another child's ids are counted and left alone.
  r = Post("/api/v1/sync/templates/ack", {{"publication_ids", {theirs[0]["id"]}}}, Child());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"acknowledged","count":1})");
  // The count of 1 above is the number of ids sent. SCH002 still finds the publication pending, so
  // SCH001's request did not touch it.
  EXPECT_EQ(Get("/api/v1/sync/templates/pending", Child(kOtherToken, "SCH002"))
                .Json()["items"]
                .back()["publication_id"],
            theirs[0]["id"]);

  // The same id twice gives a count of 2, yet the pending list gets shorter by one, as checked
  // below.
  r = Post("/api/v1/sync/templates/ack", {{"publication_ids", {mine[0]["id"], mine[0]["id"]}}},
           Child());
  EXPECT_EQ(r.body, R"({"message":"acknowledged","count":2})");
  json pending = Get("/api/v1/sync/templates/pending", Child()).Json()["items"];
  EXPECT_EQ(pending.back()["publication_id"], mine[1]["id"]);
  EXPECT_EQ(pending.size(), items.size() - 1);
  json pubs = Get("/api/v1/upper/templates/publications?experiment_id=" + std::to_string(e))
                  .Json()["items"];
  // This list runs newest first, the reverse of the pending list, so its last entry is the first
  // publication made, the one just acknowledged.
  EXPECT_EQ(pubs.back()["status"], "delivered");
  EXPECT_TRUE(pubs.back().contains("delivered_at"));
  // The audit row of the publication has to follow its status to delivered.
  EXPECT_EQ(Srv()
                .Db()
                .Pool()
                .QueryRow("SELECT status FROM sync_downlink_audit WHERE publication_id = $1",
                          mine[0]["id"].get<int64_t>())[0]
                .as<std::string>(),
            "delivered");
  // The child's authenticated calls have left a time of last contact on its registration.
  EXPECT_FALSE(
      Srv()
          .Db()
          .Pool()
          .QueryRow("SELECT last_sync_at IS NULL FROM registered_schools WHERE id = $1", school_)[0]
          .as<bool>());
}

TEST_F(TemplateDownlinkApi, MediaDownloadOnlyWhilePendingAndInsideTheTemplate) {
  const int64_t e = NewExperiment("光的折射");
  const std::string key = "experiments/" + std::to_string(e) + "/info/a.png";
  TplS3().PutObject("videos", key, "png bytes", {.content_type = "image/png"});
  // Two publications of one experiment to one child, of which the second is acknowledged at once.
  // The file is the same for both, so the different answers below depend on the publication's
  // state alone.
  json pubs = Publish({{"experiment_id", e}, {"school_ids", {school_, school_}}})["items"];
  const int64_t pub = pubs[0]["id"], delivered = pubs[1]["id"];
  ASSERT_EQ(Post("/api/v1/sync/templates/ack", {{"publication_ids", {delivered}}}, Child()).status,
            200);

  HttpResult r = Media({{"publication_id", pub}, {"template_id", e}, {"object_key", key}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "png bytes");
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/png");
  // The length of "png bytes" is 9; the content type is the one stored with the object.
  EXPECT_EQ(r.headers.Get("Content-Length"), "9");

  struct Case {
    json meta;
    int status;
    std::string error;
  };
  // With the id 1234 this key would start with experiments/12340/. It shares the prefix
  // experiments/1234, so a comparison without the closing slash would let one template reach
  // another's files.
  const std::string other_folder = "experiments/" + std::to_string(e) + "0/info/a.png";
  // The order of the checks shows here. Template e + 1 does not fit the key either, but the answer
  // is 403, so the pending check comes before the key check. The key with ".." begins with the
  // right folder and is still refused. The last key passes every check and fails at the store,
  // hence 404.
  const std::vector<Case> cases = {
      {{{"publication_id", delivered}, {"template_id", e}, {"object_key", key}},
       403,
       "publication not pending for school"},
      {{{"publication_id", pub}, {"template_id", e + 1}, {"object_key", key}},
       403,
       "publication not pending for school"},
      {{{"publication_id", pub}, {"template_id", e}, {"object_key", other_folder}},
       400,
       "object key does not match template"},
      {{{"publication_id", pub},
        {"template_id", e},
        {"object_key", "experiments/" + std::to_string(e) + "/../1/x.png"}},
       400,
       "object key does not match template"},
      {{{"publication_id", pub}, {"template_id", e}, {"object_key", "  "}},
       400,
       "invalid template media metadata"},
      {{{"publication_id", 0}, {"template_id", e}, {"object_key", key}},
       400,
       "invalid template media metadata"},
      {{{"publication_id", "x"}, {"template_id", e}, {"object_key", key}}, 400, "invalid metadata"},
      {{{"publication_id", pub}, {"template_id", e}, {"object_key", key + ".missing"}},
       404,
       "file not found"},
  };
  for (const Case& c : cases) {
    r = Media(c.meta);
    EXPECT_EQ(r.status, c.status) << c.meta.dump();
    EXPECT_EQ(Err(r), c.error) << c.meta.dump();
  }
  // Without credentials the broken metadata is not reported: authentication answers first.
  r = Srv().Do("GET", "/api/v1/sync/template-media", "", {{"X-Sync-Metadata", "not json"}});
  EXPECT_EQ(Err(r), "missing sync auth headers");
  // Valid credentials without the metadata header get the same message as missing credentials.
  r = Srv().Do("GET", "/api/v1/sync/template-media", "", Child());
  EXPECT_EQ(Err(r), "missing sync auth headers");
  // With both headers present the request gets as far as parsing the metadata, which has an error
  // of its own.
  httpclient::Headers h = Child();
  h.emplace_back("X-Sync-Metadata", "not json");
  EXPECT_EQ(Err(Srv().Do("GET", "/api/v1/sync/template-media", "", h)), "invalid metadata");
}

TEST_F(TemplateDownlinkApi, SchoolPullsImportsCopiesMediaAndAcknowledges) {
  // Pulling needs a link to an upper node: this upper node has none.
  HttpResult r = Post("/api/v1/sync/pull-templates", json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "sync not enabled or not registered to upper");

  // The school node beside this upper node, registered as SCH001.
  TestServer school({.extra_yaml = "sync:\n  enabled: true\n  upper_url: \"" + Srv().BaseURL() +
                                   "\"\n  school_code: \"SCH001\"\n  sync_token: \"" + kToken +
                                   "\"\n"});
  school.CompleteSetup();
  // The user who asks for the pull is recorded as the creator of the imported experiment, which is
  // checked below against this id.
  const int64_t admin = school.SeedUser("school_admin", kSeedPassword, "admin");
  const httpclient::Headers as =
      TestServer::Bearer(school.TokenFor(admin, "school_admin", "admin"));
  // The request goes to the school's own server, with the administrator's headers copied and the
  // content type added. The result counts the publications handled, not the experiments created.
  auto pull = [&] {
    HttpResult res = school.Do("POST", "/api/v1/sync/pull-templates", "{}", [&] {
      httpclient::Headers h = as;
      h.emplace_back("Content-Type", "application/json");
      return h;
    }());
    EXPECT_EQ(res.status, 200) << res.body;
    return res.Json();
  };
  // Whatever the earlier tests left pending for SCH001 comes first.
  pull();
  // A second pull that finds nothing proves that the list is empty. The exact counts in the rest
  // of this test rely on that.
  EXPECT_EQ(pull(), json({{"imported", 0}}));

  // A template with an info image, a demo video and a step image, published twice.
  const int64_t e = NewExperiment("酸碱中和");
  const std::string p = "experiments/" + std::to_string(e) + "/";
  TplS3().PutObject("videos", p + "info/i.png", "info", {.content_type = "image/png"});
  TplS3().PutObject("videos", p + "demo-videos/v.mp4", "video bytes",
                    {.content_type = "video/mp4"});
  TplS3().PutObject("videos", p + "steps/0/s.png", "step", {.content_type = "image/png"});
  // The description is incomplete on purpose: the video has no size and the step image neither
  // size nor type. The import has to fill these in from the objects it copies, so the video is
  // expected with 11, the length of "video bytes", and the step image with image/png.
  json media = {
      {"info_image", {{"bucket", "videos"}, {"object_key", p + "info/i.png"}, {"size_bytes", 4}}},
      {"demo_videos",
       {{{"id", "v1"},
         {"title", "演示"},
         {"bucket", "videos"},
         {"object_key", p + "demo-videos/v.mp4"},
         {"content_type", "video/mp4"}}}}};
  json steps = {{{"order", 1},
                 {"title", "称量"},
                 {"image", {{"bucket", "videos"}, {"object_key", p + "steps/0/s.png"}}}}};
  Srv().Db().Pool().Exec(
      "UPDATE experiments SET media_json = $2::jsonb, steps_json = $3::jsonb WHERE id = $1", e,
      media.dump(), steps.dump());
  // Both versions are published before the school pulls, so a single pull has to handle two
  // publications of the same template.
  Publish({{"experiment_id", e}, {"school_ids", {school_}}});
  Publish({{"experiment_id", e}, {"school_ids", {school_}}});

  EXPECT_EQ(pull(), json({{"imported", 2}}));
  // The pull acknowledges what it imported, so nothing is left pending.
  EXPECT_TRUE(Get("/api/v1/sync/templates/pending", Child()).Json()["items"].empty());

  pg::Pool& db = school.Db().Pool();
  // The local copy is found by the upper node's experiment id, which it keeps as
  // upper_template_id. Two publications give one row: the second version updates the copy made by
  // the first.
  pg::Result rows = db.Query(
      "SELECT id, name, status, template_version, media_json::text, steps_json::text, created_by"
      " FROM experiments WHERE upper_template_id = $1",
      e);
  ASSERT_EQ(rows.size(), 1u);
  const int64_t local = rows[0][0].as<int64_t>();
  EXPECT_EQ(rows[0][1].as<std::string>(), "酸碱中和");
  // Neither publication asked for auto-enable, so the copy waits as a draft.
  EXPECT_EQ(rows[0][2].as<std::string>(), "draft");
  EXPECT_EQ(rows[0][3].as<int>(), 2);
  EXPECT_EQ(rows[0][6].as<int64_t>(), admin);
  const json got_media = json::parse(rows[0][4].as<std::string>());
  const json got_steps = json::parse(rows[0][5].as<std::string>());
  // Both nodes use the same bucket, so the copies go under the local experiment's id and every
  // object key in the media and the steps has to be rewritten to match.
  const std::string lp = "experiments/" + std::to_string(local) + "/";
  EXPECT_EQ(got_media["info_image"]["object_key"], lp + "info/i.png");
  EXPECT_EQ(got_media["info_image"]["size_bytes"], 4);
  EXPECT_EQ(got_media["demo_videos"][0]["object_key"], lp + "demo-videos/v.mp4");
  EXPECT_EQ(got_media["demo_videos"][0]["size_bytes"], 11);
  EXPECT_EQ(got_steps[0]["image"]["object_key"], lp + "steps/0/s.png");
  EXPECT_EQ(got_steps[0]["image"]["content_type"], "image/png");
  EXPECT_EQ(TplS3().GetObject("videos", lp + "demo-videos/v.mp4"), "video bytes");
  EXPECT_EQ(TplS3().GetObject("videos", lp + "steps/0/s.png"), "step");

  // A third version with auto-enable enables the draft copy; a fourth leaves it as it is.
  Srv().Db().Pool().Exec("UPDATE experiments SET name = '酸碱中和 v3' WHERE id = $1", e);
  Publish({{"experiment_id", e}, {"school_ids", {school_}}, {"auto_enable", true}});
  EXPECT_EQ(pull(), json({{"imported", 1}}));
  Srv().Db().Pool().Exec("UPDATE experiments SET name = '酸碱中和 v4' WHERE id = $1", e);
  Publish({{"experiment_id", e}, {"school_ids", {school_}}});
  // The fourth version is counted and acknowledged although it changes nothing: the copy is
  // enabled by now, so its name and version stay at 3.
  EXPECT_EQ(pull(), json({{"imported", 1}}));
  rows = db.Query("SELECT name, status, template_version FROM experiments WHERE id = $1", local);
  EXPECT_EQ(rows[0][0].as<std::string>(), "酸碱中和 v3");
  EXPECT_EQ(rows[0][1].as<std::string>(), "enabled");
  EXPECT_EQ(rows[0][2].as<int>(), 3);

  // An item whose media cannot be fetched stays pending; the others go through.
  const int64_t broken = NewExperiment("缺文件");
  // No object is ever put under this key, so the school's download of it fails.
  const std::string missing = "experiments/" + std::to_string(broken) + "/info/x.png";
  Srv().Db().Pool().Exec(
      "UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", broken,
      json({{"info_image", {{"bucket", "videos"}, {"object_key", missing}}}}).dump());
  Publish({{"experiment_id", broken}, {"school_ids", {school_}}});
  // Published after the broken one, so it comes later in the pending list and shows that the pull
  // goes on past a failure.
  const int64_t fine = NewExperiment("无媒体");
  Publish({{"experiment_id", fine}, {"school_ids", {school_}}});
  EXPECT_EQ(pull(), json({{"imported", 1}}));
  json left = Get("/api/v1/sync/templates/pending", Child()).Json()["items"];
  // Only the broken template is left, so the fourth version above was acknowledged as well. The
  // broken one stays pending and can be pulled again.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["template_id"], broken);
}

}  // namespace
}  // namespace orvella::testing
