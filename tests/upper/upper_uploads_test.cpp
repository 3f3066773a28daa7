// Uploads from child nodes over HTTP: a child streams the recordings of its synced sessions and
// the files of their submissions into the upper node's sync bucket, checked (credentials,
// metadata, declared size) before any byte of the body is read; the views then list them with
// play links.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/raw_http.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// 2 << 20 is 2,097,152 bytes, twice the 1 MB set for other bodies below. A body of exactly kLimit
// therefore gets in only if the upload routes apply their own limit in place of the general one.
constexpr int64_t kLimit = 2 << 20;  // the server's sync.max_recording_bytes
// The server's limit for other bodies, below the uploads' own.
constexpr char kBodyLimitYaml[] = "  body_limit_mb: 1\n";

// Built on the first call and then shared by the whole process, so the tests look into the store
// directly and not through the server.
s3::Client& UpS3() {
  static s3::Client client(TestS3Config());
  return client;
}

// The tests share one server, one registered school and one bucket. They stay apart by external
// session number (31 to 36), so a new test needs a number of its own. Submission 21 can repeat
// because it is looked up within its session.
class UpperUploads : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper",
                 .extra_yaml = "sync:\n  max_recording_bytes: " + std::to_string(kLimit) + "\n",
                 .server_yaml = kBodyLimitYaml});
    // The check and the creation are two separate calls, so another process can create the bucket
    // in between. The losing MakeBucket then throws, and the suite carries on with the bucket that
    // exists.
    try {
      if (!UpS3().BucketExists("sync")) UpS3().MakeBucket("sync");
    } catch (const s3::Error&) {
      // made by another suite meanwhile
    }
    // Object keys start with the school code. A random code, such as UP4711, keeps a new run from
    // finding objects that an earlier run left in the same bucket, which would upset the checks
    // that nothing was stored.
    std::mt19937_64 rng(std::random_device{}());
    code_ = "UP" + std::to_string(rng() % 100000000);
    // The row holds only the hash of the token. The bearer value "tok-up" in As, in PushSession
    // and in the hand-written request head must stay the one hashed here.
    Db().Exec(
        "INSERT INTO registered_schools (school_code, name, api_key_hash) VALUES ($1, $2, $3)",
        code_, "上传校", crypto::Sha256Hex("tok-up"));
  }

 protected:
  // The metadata travels in a header because the body is the raw file. dump() without an indent
  // gives a single line, which a header value needs. Authorization must stay first: a later test
  // replaces the token through index 0.
  static httpclient::Headers As(const json& meta) {
    return {{"Authorization", "Bearer tok-up"},
            {"X-School-Code", code_},
            {"X-Sync-Metadata", meta.dump()}};
  }
  // Nothing is derived from the body here: the declared size is whatever the metadata says, so a
  // test can declare 5 bytes and send 3.
  static HttpResult Upload(const std::string& what, const json& meta, const std::string& body) {
    return Srv().Do("POST", "/api/v1/sync/" + what + "/push", body, As(meta));
  }
  // Both files have the role photo and the same size, so only the ids 11 and 12 tell them apart.
  // The test that marks a file by id depends on this.
  static void PushSession(int64_t external_id) {
    PushSession(external_id,
                {{{"external_file_id", 11}, {"file_role", "photo"}, {"size_bytes", 3}},
                 {{"external_file_id", 12}, {"file_role", "photo"}, {"size_bytes", 3}}});
  }
  // A finished session with one submission (21) of these files; `origin` names the school a
  // relayed session comes from.
  static void PushSession(int64_t external_id, const json& files, const std::string& origin = "") {
    json payload = {{"external_session_id", external_id},
                    {"session_type", "lesson"},
                    {"ended_at", "2026-03-02T09:00:00Z"},
                    {"submissions", {{{"external_id", 21}, {"seat_no", "01"}, {"files", files}}}}};
    // Without an origin both keys are left out, and the session counts as the child's own: the
    // upper node then records the child's code as its origin.
    if (!origin.empty()) {
      payload["origin_school_code"] = origin;
      payload["origin_school_name"] = "下级校";
    }
    // The event id is built from the number and the origin. Session 36 is pushed as
    // "up-36RELAYED-36" and later as "up-36", two different events, while pushing session 33 twice
    // sends "up-33" both times.
    HttpResult r = Post("/api/v1/sync/push",
                        {{"event_id", "up-" + std::to_string(external_id) + origin},
                         {"event_type", "session.finished"},
                         {"payload", payload}},
                        {{"Authorization", "Bearer tok-up"}, {"X-School-Code", code_}});
    // A failed ASSERT returns from this helper only, so the calling test goes on and may report
    // follow-up failures. The macro also requires the function to return void.
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Turns the child's session number into the upper node's own row id, which the view paths
  // expect. It does not filter by origin, so it suits only numbers that have one row for this
  // school; session 36 ends up with two.
  static int64_t SessionID(int64_t external_id) {
    return Db()
        .QueryRow(
            "SELECT ss.id FROM synced_sessions ss JOIN registered_schools rs"
            " ON rs.id = ss.school_id WHERE rs.school_code = $1"
            " AND ss.external_session_id = $2",
            code_, external_id)[0]
        .as<int64_t>();
  }
  // The content type is deliberately wrong for a video, so that the test can show it has no
  // influence on the type of the stored object.
  static json Recording(int64_t session, int64_t rec, int64_t size, const std::string& role) {
    return {{"external_session_id", session},
            {"external_recording_id", rec},
            {"seat_no", "07"},
            {"role", role},
            {"size_bytes", size},
            {"started_at", "2026-03-02T08:00:00Z"},
            {"content_type", "text/html"}};
  }

  // Static because SetUpTestSuite and the helpers are static; inline lets the definition stand
  // inside the class.
  static inline std::string code_;
};

TEST_F(UpperUploads, RecordingsAreCheckedStoredAndListedWithPlayLinks) {
  // Before its session: refused, then accepted once the session is in.
  HttpResult r = Upload("recordings", Recording(31, 5, 4, "top"), "abcd");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "session not synced yet");
  PushSession(31);

  // The same request as the refused one, byte for byte, so the session pushed in between is the
  // only reason it now passes.
  r = Upload("recordings", Recording(31, 5, 4, "top"), "abcd");
  ASSERT_EQ(r.status, 200) << r.body;
  // The name is made of recording id 5 and role top. Seat and size are no part of it, which is why
  // the second upload below lands on the same object and row.
  const std::string key = code_ + "/sessions/31/recordings/5_top.mp4";
  // Compares the exact text of the body. nlohmann's json sorts object keys by default, so the
  // expected text has "message" before "object_key".
  EXPECT_EQ(r.body, json({{"message", "accepted"}, {"object_key", key}}).dump());
  EXPECT_EQ(UpS3().GetObject("sync", key), "abcd");
  // The stored type is the key's, never the one the child names.
  EXPECT_EQ(UpS3().StatObject("sync", key).content_type, "video/mp4");
  // Again, with another seat and size: one row, rewritten.
  json again = Recording(31, 5, 6, "top");
  again["seat_no"] = "08";
  ASSERT_EQ(Upload("recordings", again, "abcdef").status, 200);
  r = Get("/api/v1/upper/sessions/" + std::to_string(SessionID(31)) + "/recordings");
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["seat_no"], "08");
  EXPECT_EQ(items[0]["size_bytes"], 6);
  EXPECT_EQ(items[0]["bucket"], "sync");
  EXPECT_EQ(items[0]["object_key"], key);
  // The link is signed for 1800 seconds, which is 30 minutes. It is fetched without any header, as
  // a player would do, and must return the second body, not the first.
  const std::string link = items[0]["play_url"];
  EXPECT_NE(link.find("X-Amz-Expires=1800"), std::string::npos) << link;
  EXPECT_EQ(httpclient::Do({.url = link}).body, "abcdef");

  // The declared size exactly at the limit goes in, past the server's limit for other bodies.
  ASSERT_EQ(Upload("recordings", Recording(31, 6, kLimit, "side"), std::string(kLimit, 'z')).status,
            200);
}

TEST_F(UpperUploads, MetadataAndSizeAreRefusedBeforeAnyByte) {
  // The session exists before any case runs, so "session not synced yet" can come only from the
  // case that names session 99999.
  PushSession(32);
  struct Case {
    std::string what;
    json meta;
    int status;
    std::string error;
  };
  // Valid metadata for file 11 of the session just pushed. Each submission-files case spoils a
  // single field of it, so the error can be traced to that field.
  const json file_ok = {{"external_session_id", 32},
                        {"external_submission_id", 21},
                        {"external_file_id", 11},
                        {"file_role", "photo"},
                        {"size_bytes", 3}};
  // Takes the object by value and changes the copy, which leaves file_ok intact for the next case.
  auto with = [](json j, const char* key, const json& v) {
    j[key] = v;
    return j;
  };
  // The errors show two stages: a size given as the string "4" has the wrong type and fails as
  // "invalid metadata", while a size of 0 is a number out of range and fails as "invalid recording
  // metadata". The first size over the limit is 2,097,153. Roles become part of the object key,
  // hence the cases with a path, a blank and 65 characters.
  const std::vector<Case> cases = {
      {"recordings", Recording(32, 0, 4, "top"), 400, "invalid recording metadata"},
      {"recordings", Recording(0, 1, 4, "top"), 400, "invalid recording metadata"},
      {"recordings", Recording(32, 1, 0, "top"), 400, "invalid recording metadata"},
      {"recordings", Recording(32, 1, 4, "../top"), 400, "invalid recording metadata"},
      {"recordings", Recording(32, 1, 4, ""), 400, "invalid recording metadata"},
      {"recordings", Recording(32, 1, kLimit + 1, "top"), 400, "recording too large"},
      {"recordings", with(Recording(32, 1, 4, "top"), "size_bytes", "4"), 400, "invalid metadata"},
      {"submission-files", with(file_ok, "external_file_id", 0), 400,
       "invalid submission file metadata"},
      {"submission-files", with(file_ok, "file_role", "a b"), 400,
       "invalid submission file metadata"},
      {"submission-files", with(file_ok, "file_role", std::string(65, 'r')), 400,
       "invalid submission file metadata"},
      {"submission-files", with(file_ok, "size_bytes", kLimit + 1), 400, "file too large"},
      {"submission-files", with(file_ok, "external_session_id", 99999), 400,
       "session not synced yet"},
  };
  for (const Case& c : cases) {
    // Only the head goes out: the answer comes without the body.
    const int64_t size =
        c.meta.value("size_bytes", json(1)).is_number() ? c.meta["size_bytes"].get<int64_t>() : 4;
    // Content-Length is at least 1, so even the case with size 0 still owes a body that never
    // arrives. A server that read the body before checking the metadata would have nothing to
    // answer yet. The string size, which has no number to send, is declared as 4.
    const std::string head = "POST /api/v1/sync/" + c.what +
                             "/push HTTP/1.1\r\nHost: t\r\n"
                             "Authorization: Bearer tok-up\r\nX-School-Code: " +
                             code_ + "\r\nX-Sync-Metadata: " + c.meta.dump() +
                             "\r\nContent-Length: " + std::to_string(std::max<int64_t>(size, 1)) +
                             "\r\n\r\n";
    const std::string answer = AnswerWithoutBody(Srv().Port(), head, std::chrono::seconds(2));
    EXPECT_NE(answer.find("HTTP/1.1 " + std::to_string(c.status)), std::string::npos)
        << c.meta.dump() << "\n"
        << answer;
    // The answer is raw response text, so the error is searched for as the whole compact JSON
    // object and not just as a phrase.
    EXPECT_NE(answer.find(json({{"error", c.error}}).dump()), std::string::npos)
        << c.meta.dump() << "\n"
        << answer;
  }
  // The credentials are right here and only the metadata header is absent, yet the server counts
  // that header among the auth headers in its error.
  httpclient::Headers no_meta = {{"Authorization", "Bearer tok-up"}, {"X-School-Code", code_}};
  EXPECT_EQ(Err(Srv().Do("POST", "/api/v1/sync/recordings/push", "x", no_meta)),
            "missing sync auth headers");
  // The metadata is valid and its size of 1 matches the body "x", which leaves the token as the
  // only thing wrong.
  httpclient::Headers wrong = As(Recording(32, 1, 1, "top"));
  wrong[0].second = "Bearer nope";
  EXPECT_EQ(Err(Srv().Do("POST", "/api/v1/sync/recordings/push", "x", wrong)),
            "invalid school key");
  httpclient::Headers bad = no_meta;
  bad.emplace_back("X-Sync-Metadata", "{not json");
  EXPECT_EQ(Err(Srv().Do("POST", "/api/v1/sync/recordings/push", "x", bad)), "invalid metadata");

  // A body of another length than declared leaves nothing stored.
  HttpResult r = Upload("recordings", Recording(32, 2, 5, "top"), "abc");
  // The request itself is well formed; the mismatch is between the 5 bytes in the metadata and the
  // 3 that were sent. It shows only once the body has been read, unlike the refusals above.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "upload size mismatch");
  // Counts over the whole session, so it also proves that none of the refused recordings above
  // left a row.
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM synced_session_recordings WHERE synced_session_id"
                          " = $1",
                          SessionID(32))[0]
                .as<int64_t>(),
            0);
}

TEST_F(UpperUploads, SubmissionFilesMarkTheirRowByIdAndKeepItOverARepush) {
  PushSession(33);
  // Names file 12, the second of two photos. Marking by role alone could hit file 11 instead,
  // which the check after the second push would reveal.
  json meta = {{"external_session_id", 33}, {"external_submission_id", 21},
               {"external_file_id", 12},    {"file_role", "photo"},
               {"size_bytes", 3},           {"content_type", "image/jpeg"}};
  HttpResult r = Upload("submission-files", meta, "jpg");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string key = code_ + "/sessions/33/submissions/21/photo_12.jpg";
  EXPECT_EQ(r.Json()["object_key"], key);
  // A file the session's push did not list (another role, another submission) is refused and
  // nothing of it is stored.
  auto stored = [](const std::string& object_key) {
    // StatObject throws for an object that is not there, and the exception is turned into false.
    try {
      UpS3().StatObject("sync", object_key);
      return true;
    } catch (const s3::Error&) {
      return false;
    }
  };
  // Each pair changes one thing against the accepted upload: the role with submission 21 kept, or
  // the submission with the role kept. The file id stays 12, so a known id alone is not enough.
  for (const auto& [role, submission] : {std::pair<std::string, int64_t>{"report", 21},
                                         std::pair<std::string, int64_t>{"photo", 22}}) {
    json other = meta;
    other["file_role"] = role;
    other["external_submission_id"] = submission;
    other["content_type"] = "application/pdf";
    r = Upload("submission-files", other, "pdf");
    EXPECT_EQ(r.status, 400) << role;
    EXPECT_EQ(Err(r), "session not synced yet") << role;
    // A PDF would be stored with the extension .bin, so this is the key the upload would have had.
    // It also differs from photo_12.jpg, which does exist.
    EXPECT_FALSE(stored(code_ + "/sessions/33/submissions/" + std::to_string(submission) + "/" +
                        role + "_12.bin"))
        << role;
  }

  // The session again: the received photo keeps its place; the other photo has no link.
  PushSession(33);
  r = Get("/api/v1/upper/sessions/" + std::to_string(SessionID(33)) + "/submissions");
  ASSERT_EQ(r.status, 200) << r.body;
  const json files = r.Json()["items"][0]["files"];
  // Two files, not four: the second push replaces or updates the list and does not add to it. The
  // files come in the order pushed, 11 before 12.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["file_synced"], false);
  EXPECT_FALSE(files[0].contains("play_url"));
  EXPECT_EQ(files[1]["file_synced"], true);
  EXPECT_EQ(files[1]["object_key"], key);
  EXPECT_EQ(httpclient::Do({.url = files[1]["play_url"]}).body, "jpg");
}

TEST_F(UpperUploads, AFileWithoutIdIsMarkedByRoleAndOnlyTheChildsOwnSessionTakesUploads) {
  // The child named no id for the file: the upload marks the file of its role.
  PushSession(35, {{{"file_role", "photo"}, {"size_bytes", 3}},
                   {{"file_role", "video_main"}, {"size_bytes", 3}}});
  // The id 77 was in no push. The upload is accepted because the submission lists a file of role
  // photo that has no id.
  json meta = {{"external_session_id", 35}, {"external_submission_id", 21},
               {"external_file_id", 77},    {"file_role", "photo"},
               {"size_bytes", 3},           {"content_type", "image/jpeg"}};
  HttpResult r = Upload("submission-files", meta, "jpg");
  ASSERT_EQ(r.status, 200) << r.body;
  r = Get("/api/v1/upper/sessions/" + std::to_string(SessionID(35)) + "/submissions");
  ASSERT_EQ(r.status, 200) << r.body;
  const json files = r.Json()["items"][0]["files"];
  ASSERT_EQ(files.size(), 2u);
  // The expected value follows from the role, so the loop does not depend on the order and also
  // checks that video_main stays unmarked.
  for (const json& f : files) {
    EXPECT_EQ(f["file_synced"], f["file_role"] == "photo") << f.dump();
  }

  // A session this child relays from a school below it (the child an upper node whose summary
  // names that school) is that school's: no upload reaches it, also when the child's own session
  // of the same number comes later.
  Db().Exec("UPDATE registered_schools SET node_kind = 'upper' WHERE school_code = $1", code_);
  // The order matters: the child becomes an upper node, its summary names RELAYED-36, and only
  // then is a session with that origin pushed. The school stays an upper node for the tests that
  // follow.
  ASSERT_EQ(Post("/api/v1/sync/push",
                 {{"event_id", "up-summary-36"},
                  {"event_type", "node.ops.summary"},
                  {"payload", {{"node_code", code_}, {"subtree", {{{"code", "RELAYED-36"}}}}}}},
                 {{"Authorization", "Bearer tok-up"}, {"X-School-Code", code_}})
                .status,
            200);
  PushSession(36, json::array(), "RELAYED-36");
  r = Upload("recordings", Recording(36, 1, 4, "top"), "abcd");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "session not synced yet");
  PushSession(36, json::array());
  r = Upload("recordings", Recording(36, 1, 4, "top"), "abcd");
  ASSERT_EQ(r.status, 200) << r.body;
  // The LEFT JOIN keeps a session without recordings, and COUNT(r.id) skips the NULL it yields,
  // giving 0. Sorting by origin puts RELAYED-36 before the school's own code, which starts with
  // UP.
  pg::Result owners = Db().Query(
      "SELECT ss.origin_school_code, COUNT(r.id) FROM synced_sessions ss"
      " JOIN registered_schools rs ON rs.id = ss.school_id"
      " LEFT JOIN synced_session_recordings r ON r.synced_session_id = ss.id"
      " WHERE rs.school_code = $1 AND ss.external_session_id = 36"
      " GROUP BY ss.origin_school_code ORDER BY 1",
      code_);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(owners[0][0].as<std::string>(), "RELAYED-36");
  EXPECT_EQ(owners[0][1].as<int64_t>(), 0);
  EXPECT_EQ(owners[1][0].as<std::string>(), code_);
  EXPECT_EQ(owners[1][1].as<int64_t>(), 1);
}

TEST_F(UpperUploads, TheExtensionFollowsTheTypeThenTheRole) {
  struct Case {
    std::string type, role, ext;
  };
  // A known type wins over the role, so image/png with video_main gives .png. An empty type leaves
  // the choice to the role, and a PDF with the role report ends as .bin.
  const std::vector<Case> cases = {{"image/jpeg", "photo", ".jpg"},
                                   {"", "video_main", ".mp4"},
                                   {"image/png", "video_main", ".png"},
                                   {"application/pdf", "report", ".bin"},
                                   {"", "answer_image", ".jpg"}};
  json files = json::array();
  // Ids run from 41 to 45 because of the increment before use. The counter is reset to 40 before
  // the uploads so that each names the id listed for its role.
  int64_t id = 40;
  for (const Case& c : cases) {
    files.push_back({{"external_file_id", ++id}, {"file_role", c.role}, {"size_bytes", 1}});
  }
  PushSession(34, files);
  id = 40;
  for (const Case& c : cases) {
    json meta = {{"external_session_id", 34}, {"external_submission_id", 21},
                 {"external_file_id", ++id},  {"file_role", c.role},
                 {"size_bytes", 1},           {"content_type", c.type}};
    HttpResult r = Upload("submission-files", meta, "x");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string key = r.Json()["object_key"];
    // Compares only the tail of the key: with .jpg, the last four characters.
    EXPECT_EQ(key.substr(key.size() - c.ext.size()), c.ext) << c.type << " " << c.role;
  }
}

}  // namespace
}  // namespace orvella::testing
