// Science coursewares over HTTP: the library with its pages and statistics, a teacher's own
// coursewares (created, changed, copied, imported, deleted; nobody else's), media upload slots
// and play addresses against the real object store, and share links read without a login in
// both server modes.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/curriculum/science_courseware.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Sends requests to a running server and checks the answers together with what lies behind them:
// rows read with SQL and objects fetched from the store. The main fixture starts the server once,
// adds a second teacher and a viewer, and empties three tables before each of its tests, so row
// counts start from zero. A test creates a courseware or inserts library rows, keeps the returned
// id and builds its later paths from it. A second fixture runs the server in "upper" mode, where
// the teacher's routes answer 404 and the share is therefore written through the repository.
constexpr char kMine[] = "/api/v1/science/my-coursewares";

// The rest is appended unchanged, so it brings its own slash or query: id 7 with "/share?days=0"
// gives "/api/v1/science/my-coursewares/7/share?days=0".
std::string MinePath(int64_t id, const std::string& rest = "") {
  return std::string(kMine) + "/" + std::to_string(id) + rest;
}

// A presigned address fetched as a browser would.
httpclient::Response Fetch(const std::string& url) {
  // No login headers are set, so the address by itself must grant the read.
  httpclient::Request get;
  get.url = url;
  get.timeout = std::chrono::seconds(5);
  return httpclient::Do(get);
}

// The base list is taken by value, so adding to it leaves the fixture's shared teacher_ headers
// unchanged for later requests. Extras are appended and not merged: a name present in both lists
// would be sent twice.
httpclient::Headers With(httpclient::Headers h, const httpclient::Headers& extra) {
  h.insert(h.end(), extra.begin(), extra.end());
  return h;
}

// GoogleTest builds a new fixture object for each test, so what the suite prepares once is held in
// static members.
class ScienceCoursewaresApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    other_ = SeedStaff("sci_other_teacher", "teacher");
    viewer_ = SeedStaff("sci_viewer", "viewer");
    // The upload slots name the bucket "videos", and a presigned PUT needs it to exist beforehand.
    ASSERT_TRUE(EnsureBucket(S3(), "videos"));
  }
  void SetUp() override {
    // The tables are named with the referring rows first: a share points to a courseware, and a
    // courseware may point to a library resource. Clearing before a test, not after it, also
    // removes what an aborted run left behind.
    DeleteRows({"courseware_shares", "my_coursewares", "science_resources"});
  }

  // The server never writes the library; the operator's rows are put in with SQL.
  static int64_t Resource(const std::string& title, const std::string& type, bool is_game, int sort,
                          const std::string& status = "published",
                          const std::string& content = "[]") {
    // Domain, grade and unit are the same for every row made here, which is why the statistics
    // later show a single grade and a single domain. RETURNING makes the new id the one column of
    // the result.
    return Db()
        .QueryRow(
            "INSERT INTO science_resources (code, title, resource_type, domain, grade,"
            " unit_name, is_game, sort_order, status, content_json)"
            " VALUES ('S', $1, $2, 'life', '四年级', '动物', $3, $4, $5, $6::json)"
            " RETURNING id",
            title, type, is_game, sort, status, content)[0]
        .as<int64_t>();
  }
  // EXPECT is used because GoogleTest's ASSERT macros cannot stand in a function that returns a
  // value. An answer without an id gives 0, which the routes refuse as an invalid id. The default
  // argument is evaluated at each call, so it takes teacher_ as it is then.
  static int64_t CreateMine(const json& body, const httpclient::Headers& as = teacher_) {
    HttpResult r = Post(kMine, body, as);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json().value("id", int64_t{0});
  }

  // Has the same role as the suite's teacher, so a refusal for this login comes from ownership and
  // not from the role.
  static inline httpclient::Headers other_;
  // A valid login with too small a role: it gets 403 where a request without a login gets 401.
  static inline httpclient::Headers viewer_;
  // The client is built at the first call and shared afterwards, so the store's settings are read
  // while the suite runs and not during static initialisation.
  static const s3::Client& S3() {
    static const s3::Client client(TestS3Config());
    return client;
  }
};

// The steps build on each other. The copy is taken after the change, so it must carry the new
// title, and the status "ready" set by the change lets the copy's fall back to "draft" be seen.
TEST_F(ScienceCoursewaresApi, CoursewaresAreCreatedChangedCopiedAndDeleted) {
  // The body is sent as text because nlohmann::json sorts object keys and would put "a" before
  // "z", leaving nothing to prove about key order. The capital in "Title" shows that the field
  // name is matched without regard to case.
  HttpResult made =
      SendRaw("POST", kMine, R"({"Title":" 蒸发 ","content_json":[{"type":"text","z":1,"a":2}]})",
              "application/json", teacher_);
  ASSERT_EQ(made.status, 200) << made.body;
  const json m = made.Json();
  // The blanks round the title are kept.
  EXPECT_EQ(m["title"], " 蒸发 ");
  EXPECT_EQ(m["user_id"], teacher_id_);
  // Domain, grade and status were not sent, so these are the defaults that creation fills in.
  EXPECT_EQ(m["domain"], "matter");
  EXPECT_EQ(m["grade"], "三年级");
  EXPECT_EQ(m["status"], "draft");
  EXPECT_FALSE(m.contains("source_resource_id"));
  // The content is kept as the client wrote it, key order included.
  EXPECT_NE(made.body.find(R"("content_json":[{"type":"text","z":1,"a":2}])"), std::string::npos)
      << made.body;
  const int64_t id = m["id"];

  // A PUT replaces the document instead of merging into it. The domain left out here goes from
  // "matter" to "", not back to creation's default, and the content becomes an empty list. The
  // source link 99 is ignored without an error, although the library is empty, whereas creation
  // fails on an unknown link.
  HttpResult changed = Put(MinePath(id),
                           {{"title", "蒸发与凝结"},
                            {"source_resource_id", 99},
                            {"unit_name", "水"},
                            {"status", "ready"}},
                           teacher_);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.Json()["domain"], "");
  EXPECT_EQ(changed.Json()["content_json"], json::array());
  EXPECT_FALSE(changed.Json().contains("source_resource_id"));

  HttpResult copy = Post(MinePath(id, "/copy"), json::object(), teacher_);
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.Json()["title"], "蒸发与凝结（副本）");
  EXPECT_EQ(copy.Json()["status"], "draft");
  EXPECT_EQ(copy.Json()["unit_name"], "水");

  // The query is "副本" in percent-encoded UTF-8. It occurs in the suffix that copying adds and not
  // in the original's title, so one of the two coursewares matches.
  HttpResult list = Get(std::string(kMine) + "?q=%E5%89%AF%E6%9C%AC", teacher_);
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.Json()["items"].size(), 1u);
  EXPECT_EQ(list.Json()["items"][0]["id"], copy.Json()["id"]);
  EXPECT_EQ(Get(kMine, teacher_).Json()["items"].size(), 2u);
  // A teacher without coursewares gets an empty array, not null.
  EXPECT_EQ(Get(kMine, other_).Json()["items"], json::array());

  HttpResult gone = Delete(MinePath(id), teacher_);
  EXPECT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(gone.Json(), json({{"ok", true}}));
  EXPECT_EQ(Err(Get(MinePath(id), teacher_)), "not found");
}

TEST_F(ScienceCoursewaresApi, WritesAnswerTheStoresRefusals) {
  struct Case {
    const char* name;
    std::string method, body;
    int status;
    std::string error;  // empty: any text
  };
  // This courseware gives the PUT case an id, and it is the one row that may exist when the cases
  // are done.
  const int64_t id = CreateMine({{"title", "t"}});
  const std::vector<Case> cases = {
      {"blank title", "POST", R"({"title":"  "})", 400, "title required"},
      {"no title", "POST", "{}", 400, "title required"},
      {"update blank title", "PUT", R"({"title":""})", 400, "title required"},
      {"title of the wrong type", "POST", R"({"title":5})", 400,
       "json: cannot unmarshal number into field title of type string"},
      {"not JSON", "POST", "{", 400, ""},
      // The database refuses the link: the route's failure, never the database's words.
      {"unknown source resource", "POST", R"({"title":"x","source_resource_id":987654})", 500,
       "create failed"},
  };
  for (const auto& tc : cases) {
    // POST cases go to the collection, the PUT case to the courseware made above.
    const std::string path = tc.method == "POST" ? std::string(kMine) : MinePath(id);
    HttpResult r = SendRaw(tc.method, path, tc.body, "application/json", teacher_);
    EXPECT_EQ(r.status, tc.status) << tc.name << ": " << r.body;
    if (!tc.error.empty()) {
      EXPECT_EQ(Err(r), tc.error) << tc.name;
    } else {
      // The parser's wording is left open, but a refusal must still carry some text.
      EXPECT_FALSE(Err(r).empty()) << tc.name << ": " << r.body;
    }
  }
  // None of the refused creations left a row, including the one that got as far as the database.
  EXPECT_EQ(Get(kMine, teacher_).Json()["items"].size(), 1u);
}

// Goes through four kinds of refusal: another's courseware (404), a malformed id (400), no login
// (401) and a role that is too small (403). The 404 carries the same text as a deleted courseware,
// so the answer does not tell that the row exists.
TEST_F(ScienceCoursewaresApi, NobodyElsesCoursewareIsReached) {
  const int64_t id = CreateMine({{"title", "我的"}});
  struct Case {
    std::string method, path;
  };
  const std::vector<Case> own = {{"GET", MinePath(id)},
                                 {"PUT", MinePath(id)},
                                 {"DELETE", MinePath(id)},
                                 {"POST", MinePath(id, "/copy")},
                                 {"POST", MinePath(id, "/share")},
                                 {"POST", MinePath(id, "/media/upload/init")}};
  for (const auto& tc : own) {
    // A valid title goes along with each request, so the PUT cannot fail on a blank title and its
    // 404 has to come from the ownership check.
    HttpResult r = Send(tc.method, tc.path, {{"title", "x"}}, other_);
    EXPECT_EQ(r.status, 404) << tc.method << " " << tc.path << ": " << r.body;
    EXPECT_EQ(Err(r), "not found") << tc.path;
    // An administrator is no owner either.
    EXPECT_EQ(Send(tc.method, tc.path, {{"title", "x"}}).status, 404) << tc.path;
  }
  // The title is neither gone nor "x", so the refused DELETE and PUT changed nothing.
  EXPECT_EQ(Get(MinePath(id), teacher_).Json()["title"], "我的");

  // "0" and "-3" are well-formed numbers and are refused like "abc": an id must be positive as
  // well as numeric.
  for (const char* bad : {"0", "-3", "abc"}) {
    const std::string base = std::string(kMine) + "/" + bad;
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", base},
             {"PUT", base},
             {"DELETE", base},
             {"POST", base + "/copy"},
             {"POST", base + "/share"},
             {"POST", base + "/media/upload/init"},
             {"GET", std::string("/api/v1/science/resources/") + bad},
             {"POST", std::string("/api/v1/science/resources/") + bad + "/import-to-mine"}}) {
      HttpResult r = Send(method, path, {{"title", "x"}}, teacher_);
      EXPECT_EQ(r.status, 400) << method << " " << path;
      EXPECT_EQ(Err(r), "invalid id") << method << " " << path;
    }
  }

  EXPECT_EQ(Get(kMine, {}).status, 401);
  HttpResult viewer = Get(kMine, viewer_);
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(Err(viewer), "permission denied");
}

TEST_F(ScienceCoursewaresApi, TheLibraryPagesFiltersAndImports) {
  // Counting from 100 keeps the titles at three digits, so R100 to R121 run in the same order as
  // the sort values 0 to 21. With the two rows below, 24 are published: a full page of 20 and a
  // second page of 4 that begins with R120.
  for (int i = 0; i < 22; ++i) Resource("R" + std::to_string(100 + i), "courseware", false, i);
  // These two rows keep the type and the flag apart. This one has the type "game" without the flag
  // and is found by resource_type=game; the next has the flag on a lab and is found by
  // only_game=1.
  Resource("拼图", "game", false, 50);
  Resource("迷宫", "hands_on_lab", true, 51);
  // An offline row is left out of the lists, so their total stays 24 with 25 rows in the table. It
  // can still be read and imported by its id, as the end of the test shows.
  const int64_t offline =
      Resource("下架", "courseware", false, 52, "offline",
               R"([{"type":"media","object_key":"science/coursewares/1/a.mp4"}])");

  struct Case {
    std::string query;
    size_t items;
    int64_t total;
    // Held as json so that they compare directly with the answer's members.
    json page, page_size;
    std::string first;
  };
  // An unreadable page is answered as 0 but serves the first rows. only_game accepts "1" and
  // "true" but not "TRUE", which filters nothing and returns all 24. The last query joins two
  // filters, "拼" in the title and "动" as a part of the unit name "动物".
  for (const Case& tc : std::vector<Case>{
           {"", 20, 24, 1, 20, "R100"},
           {"?page_size=500", 20, 24, 1, 20, "R100"},  // the page size served, not the one asked
           {"?page=x&page_size=5", 5, 24, 0, 5, "R100"},
           {"?page=2", 4, 24, 2, 20, "R120"},
           {"?only_game=1", 1, 1, 1, 20, "迷宫"},
           {"?only_game=true", 1, 1, 1, 20, "迷宫"},
           {"?only_game=TRUE", 20, 24, 1, 20, "R100"},
           {"?resource_type=game", 1, 1, 1, 20, "拼图"},
           {"?q=%25", 20, 24, 1, 20, "R100"},
           {"?q=%E6%8B%BC&unit_name=%E5%8A%A8", 1, 1, 1, 20, "拼图"},
       }) {
    HttpResult r = Get("/api/v1/science/resources" + tc.query, teacher_);
    ASSERT_EQ(r.status, 200) << tc.query << ": " << r.body;
    const json j = r.Json();
    // The item count is that of the page served, while the total counts the whole filtered set.
    EXPECT_EQ(j["items"].size(), tc.items) << tc.query;
    EXPECT_EQ(j["total"], tc.total) << tc.query;
    EXPECT_EQ(j["page"], tc.page) << tc.query;
    EXPECT_EQ(j["page_size"], tc.page_size) << tc.query;
    if (!j["items"].empty()) {
      EXPECT_EQ(j["items"][0]["title"], tc.first) << tc.query;
    }
  }

  HttpResult stats = Get("/api/v1/science/resources/stats", teacher_);
  ASSERT_EQ(stats.status, 200) << stats.body;
  // The four type counts overlap and do not add up to the total: 23 + 0 + 1 + 2 is 26, against 24.
  // Comparing the whole object also fails on an additional member, while the order of keys does
  // not matter.
  EXPECT_EQ(stats.Json(), json::parse(R"({"courseware":23,"observe_lab":0,"hands_on_lab":1,
      "game":2,"total":24,"by_grade":[{"key":"四年级","label":"四年级","count":24}],
      "by_domain":[{"key":"life","label":"生命科学","count":24}]})"));

  HttpResult one = Get("/api/v1/science/resources/" + std::to_string(offline), teacher_);
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.Json()["status"], "offline");
  // Reading a library resource leaves its media block without a play address, unlike reading a
  // teacher's own courseware.
  EXPECT_FALSE(one.Json()["content_json"][0].contains("url"));
  EXPECT_EQ(Err(Get("/api/v1/science/resources/999999", teacher_)), "not found");

  // Importing takes the title and content, records the resource as the source and starts as
  // "draft" instead of taking over "offline".
  HttpResult imported =
      Post("/api/v1/science/resources/" + std::to_string(offline) + "/import-to-mine",
           json::object(), teacher_);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.Json()["title"], "下架");
  EXPECT_EQ(imported.Json()["source_resource_id"], offline);
  EXPECT_EQ(imported.Json()["status"], "draft");
  EXPECT_EQ(imported.Json()["content_json"][0]["object_key"], "science/coursewares/1/a.mp4");
  HttpResult missing =
      Post("/api/v1/science/resources/999999/import-to-mine", json::object(), teacher_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "resource not found");
}

TEST_F(ScienceCoursewaresApi, MediaIsUploadedAndPlayedBelowItsCourseware) {
  const int64_t id = CreateMine({{"title", "影子"}});
  // A slot's key starts with its courseware's own id, so uploads of different coursewares lie
  // under different prefixes.
  const std::string prefix = "science/coursewares/" + std::to_string(id) + "/";
  struct Case {
    std::string body;
    // The extension comes from the file name, with its case kept. In "a.b/c" the dot stands before
    // a slash and so marks no extension; the result is ".jpg" even though the type is image/png.
    // Without a name, the type video/mp4 gives ".mp4".
    std::string ext;
    std::string type;  // signed and told; empty: refused
  };
  for (const Case& tc : std::vector<Case>{
           {R"({"file_name":"Shadow.PNG"})", ".PNG", "image/png"},
           {R"({"file_name":"a.b/c","content_type":"image/png"})", ".jpg", "image/png"},
           {R"({"content_type":"VIDEO/MP4"})", ".mp4", "video/mp4"},
           // Pictures and videos only: a page, or a file of no known kind, gets no slot.
           {R"({})", "", ""},
           {R"({"file_name":"page.html","content_type":"text/html"})", "", ""},
           {R"({"file_name":"a.svg","content_type":"image/svg+xml"})", "", ""}}) {
    HttpResult r =
        SendRaw("POST", MinePath(id, "/media/upload/init"), tc.body, "application/json", teacher_);
    if (tc.type.empty()) {
      EXPECT_EQ(r.status, 400) << tc.body << ": " << r.body;
      EXPECT_EQ(Err(r), "unsupported content type") << tc.body;
      // A refusal has no slot fields, so the checks below must be skipped.
      continue;
    }
    ASSERT_EQ(r.status, 200) << tc.body << ": " << r.body;
    const json j = r.Json();
    EXPECT_EQ(j["bucket"], "videos");
    EXPECT_EQ(j["object_key"], prefix + j["upload_id"].get<std::string>() + tc.ext) << tc.body;
    EXPECT_EQ(j["content_type"], tc.type) << tc.body;
  }
  // An empty body is a different error from "{}": the latter is read as a request and then refused
  // for its type.
  HttpResult empty =
      SendRaw("POST", MinePath(id, "/media/upload/init"), "", "application/json", teacher_);
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(Err(empty), "invalid body");

  // A real upload through the slot, then a courseware naming it and a play address that serves it.
  HttpResult slot = Post(MinePath(id, "/media/upload/init"),
                         {{"file_name", "clip.png"}, {"content_type", "image/png"}}, teacher_);
  ASSERT_EQ(slot.status, 200) << slot.body;
  const std::string key = slot.Json()["object_key"];
  // The type must be the one the slot was requested with, because it is part of what was signed.
  // Without the stored object the rest of the test has nothing to fetch, hence the ASSERT.
  ASSERT_TRUE(PutSigned(S3(), slot.Json()["upload_url"], "videos", key, "image/png", "PNGDATA"));
  // One block for each outcome of a read: a key below the coursewares' prefix with an outdated
  // address, a key outside that prefix, and a block without a key.
  ASSERT_EQ(Put(MinePath(id),
                {{"title", "影子"},
                 {"content_json",
                  {{{"type", "media"}, {"object_key", key}, {"url", "stale"}},
                   {{"type", "media"}, {"object_key", "lesson-plans/1/x.mp4"}},
                   {{"type", "text"}, {"body", "说明"}}}}},
                teacher_)
                .status,
            200);
  HttpResult got = Get(MinePath(id), teacher_);
  ASSERT_EQ(got.status, 200) << got.body;
  const json blocks = got.Json()["content_json"];
  ASSERT_EQ(blocks.size(), 3u);
  const std::string url = blocks[0]["url"];
  // The address is made anew at reading, so what the client stored in its place does not come
  // through. The block with the foreign key gets none.
  EXPECT_NE(url, "stale");
  EXPECT_FALSE(blocks[1].contains("url"));
  httpclient::Response fetched = Fetch(url);
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, "PNGDATA");
  // Lists show the content as stored.
  EXPECT_EQ(Get(kMine, teacher_).Json()["items"][0]["content_json"][0]["url"], "stale");

  // The encoded blanks on both sides are trimmed, and the answer carries the bare key.
  HttpResult play = Get("/api/v1/science/media/play-url?object_key=%20" + key + "%20", teacher_);
  ASSERT_EQ(play.status, 200) << play.body;
  EXPECT_EQ(play.Json()["object_key"], key);
  EXPECT_EQ(Fetch(play.Json()["play_url"]).body, "PNGDATA");
  // The first lacks anything after the prefix, the second has the right prefix but climbs out with
  // "..", the third lies elsewhere and the last is empty.
  for (const char* bad : {"science/coursewares", "science/coursewares/1/../../x", "videos/x", ""}) {
    HttpResult r = Get(std::string("/api/v1/science/media/play-url?object_key=") + bad, teacher_);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(Err(r), "invalid object key") << bad;
  }
}

TEST_F(ScienceCoursewaresApi, SharesAreReadWithoutLoginUntilTheyExpire) {
  const int64_t id = CreateMine(
      {{"title", "月相"},
       {"content_json", {{{"type", "media"}, {"object_key", "science/coursewares/1/moon.png"}}}}});

  struct LinkCase {
    httpclient::Headers headers;
    std::string base;
  };
  const std::string host = "127.0.0.1:" + std::to_string(Srv().Port());
  // An Origin with a scheme becomes the base, without its trailing slashes. One without a scheme
  // is passed over: the base is then the request's host, with the trimmed X-Forwarded-Proto as
  // scheme, or http when that header is missing.
  for (const LinkCase& tc : std::vector<LinkCase>{
           {{{"Origin", "https://web.school.example//"}}, "https://web.school.example"},
           {{{"Origin", "web.school.example"}, {"X-Forwarded-Proto", " https "}},
            "https://" + host},
           {{}, "http://" + host}}) {
    HttpResult r = Post(MinePath(id, "/share"), json::object(), With(teacher_, tc.headers));
    ASSERT_EQ(r.status, 200) << r.body;
    const json s = r.Json();
    const std::string token = s["token"];
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(s["share_url"], tc.base + "/share/courseware/" + token);
  }

  HttpResult shared = Post(MinePath(id, "/share"), json::object(), teacher_);
  ASSERT_EQ(shared.status, 200) << shared.body;
  const json share = shared.Json();
  const std::string token = share["token"];
  EXPECT_EQ(share["my_courseware_id"], id);
  EXPECT_EQ(share["created_by"], teacher_id_);
  const auto created = text::TryParseRFC3339(share["created_at"].get<std::string>());
  const auto expires = text::TryParseRFC3339(share["expires_at"].get<std::string>());
  ASSERT_TRUE(created && expires) << shared.body;
  // With no days given a share lasts 30 days, 720 hours. The comparison has no tolerance, so both
  // times must derive from the same moment.
  EXPECT_EQ(*expires - *created, std::chrono::hours(24 * 30));
  // Only the token's digest is kept.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM courseware_shares WHERE token = $1",
                          auth::HashToken(token))[0]
                .as<int64_t>(),
            1);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM courseware_shares WHERE token = $1", token)[0]
                .as<int64_t>(),
            0);

  HttpResult read = Get("/api/v1/public/courseware-shares/" + token, {});
  ASSERT_EQ(read.status, 200) << read.body;
  // The row holds the digest, from which the token cannot be worked out, so the token shown here
  // is the one the reader sent.
  EXPECT_EQ(read.Json()["share"]["token"], token);
  EXPECT_EQ(read.Json()["share"]["id"], share["id"]);
  EXPECT_FALSE(read.Json()["share"].contains("share_url"));
  EXPECT_EQ(read.Json()["courseware"]["title"], "月相");
  // A missing url turns into "", so the check below fails with the body printed instead of
  // throwing. The picture was not uploaded, which is why the address is compared and not fetched.
  const std::string play = read.Json()["courseware"]["content_json"][0].value("url", "");
  EXPECT_NE(play.find("/videos/science/coursewares/1/moon.png"), std::string::npos) << read.body;

  // Zero, a negative number and unreadable text all give a share without an expiry, unlike leaving
  // the parameter out, which gives 30 days.
  for (const char* days : {"0", "-2", "many"}) {
    HttpResult r = Post(MinePath(id, std::string("/share?days=") + days), json::object(), teacher_);
    ASSERT_EQ(r.status, 200) << days << ": " << r.body;
    EXPECT_FALSE(r.Json().contains("expires_at")) << days;
  }

  struct ReadCase {
    std::string token;
    int status;
    std::string error;
  };
  // The row is moved into the past instead of waiting, and has to be found by its digest.
  Db().Exec(
      "UPDATE courseware_shares SET expires_at = now() - interval '1 minute'"
      " WHERE token = $1",
      auth::HashToken(token));
  // An expired share answers 410 and so differs from an unknown one. The digest used as a token is
  // hashed once more and matches no row, so the stored value does not open the share. The encoded
  // blanks are trimmed to nothing and count as no token.
  for (const ReadCase& tc :
       std::vector<ReadCase>{{token, 410, "expired"},
                             {"0123456789abcdef0123456789abcdef", 404, "not found"},
                             {auth::HashToken(token), 404, "not found"},
                             {"%20%20", 400, "token required"}}) {
    HttpResult r = Get("/api/v1/public/courseware-shares/" + tc.token, {});
    EXPECT_EQ(r.status, tc.status) << tc.token << ": " << r.body;
    EXPECT_EQ(Err(r), tc.error) << tc.token;
  }
}

// The mode is set when the server starts, once per suite, so the upper node needs a fixture of its
// own.
class ScienceUpperShares : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(ScienceUpperShares, TheUpperNodeServesSharesOnly) {
  const repository::MyCourseware m =
      repository::CreateMyCourseware(Store(), admin_id_, {.title = "上级课件"});
  const repository::CoursewareShare s =
      repository::CreateCoursewareShare(Store(), m.id, admin_id_, 1);
  HttpResult r = Get("/api/v1/public/courseware-shares/" + s.token, {});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["courseware"]["title"], "上级课件");
  // In the other mode these paths answer a teacher with 200. Here 404, not 401 or 403, shows that
  // they are not served.
  EXPECT_EQ(Get(kMine).status, 404);
  EXPECT_EQ(Get("/api/v1/science/resources").status, 404);
}

}  // namespace
}  // namespace orvella::testing
