// Desktop watch through the running server: the teacher asks seats for their desktops over the
// push websocket, a terminal uploads its picture through the terminal upload's presigned PUT and
// reports it, and the teacher lists the newest picture of every seat with a working link.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

std::string Png(char tag) {
  const unsigned char b[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                             13,   'I', 'H', 'D', 'R',  0,    0,    0,    3, 0, 0,
                             0,    2,   8,   2,   0,    0,    0,    0,    0, 0, 0};
  return std::string(reinterpret_cast<const char*>(b), sizeof b) + tag;
}

class DesktopWatchApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  static void TearDownTestSuite() {
    StopServer();
    delete s3_;
    s3_ = nullptr;
  }
  // A running lesson in a new room whose seats 01, 02, ... each hold a terminal.
  static Classroom Room(int seats) {
    return MakeClassroom({.name = "桌面室",
                          .seats = seats,
                          .prefix = "dw",
                          .experiment = ExperimentSeed{.name = "桌面"}});
  }
  // A picture through the terminal upload: slot, presigned PUT, completion. The upload ID.
  static std::string UploadPicture(const std::string& dev, const std::string& role,
                                   const std::string& bytes, bool complete = true) {
    HttpResult r =
        Post("/api/v1/device/upload/init",
             {{"file_role", role}, {"content_type", "image/png"}, {"file_name", "d.png"}},
             TerminalHeaders(dev));
    EXPECT_EQ(r.status, 200) << r.body;
    const json slot = r.Json();
    httpclient::Request put;
    put.method = "PUT";
    put.url = slot["upload_url"].get<std::string>();
    put.body = bytes;
    put.headers = {{"Content-Type", "image/png"}};
    put.timeout = std::chrono::seconds(30);
    EXPECT_EQ(httpclient::Do(put).status, 200);
    if (complete) {
      r = Post("/api/v1/device/upload/complete",
               {{"upload_id", slot["upload_id"]},
                {"md5", crypto::Md5Hex(bytes)},
                {"size_bytes", static_cast<int64_t>(bytes.size())}},
               TerminalHeaders(dev));
      EXPECT_EQ(r.status, 200) << r.body;
    }
    return slot["upload_id"];
  }
  static HttpResult Report(const std::string& dev, const json& body) {
    return Post("/api/v1/device/desktop-snapshot/complete", body, TerminalHeaders(dev));
  }

  static inline s3::Client* s3_ = nullptr;
};

TEST_F(DesktopWatchApi, RequestReachesTheAddressedTerminals) {
  const Classroom room = Room(3);
  const std::string t1 = room.devices[0];
  const std::string t2 = room.devices[1];
  const int64_t id = room.session;
  auto w1 = ConnectTerminal(Srv().Port(), t1);
  auto w2 = ConnectTerminal(Srv().Port(), t2);

  // Seat 01 asked twice and a blank entry: one terminal; seat 02 is not told.
  HttpResult r = Put(LessonPath(id, "/desktop-watch/request"),
                     {{"target_seat_nos", {" 01", "01", ""}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json first = r.Json();
  EXPECT_EQ(first["total"], 1);
  EXPECT_EQ(first["sent"], 1);
  const std::string rid = first["request_id"];
  EXPECT_EQ(rid.size(), 36u);
  EXPECT_EQ(w1->ReadType("device.command")["payload"],
            json({{"command", "capture_desktop"}, {"request_id", rid}}));

  // The whole session: three terminals, two of them connected; each gets the same new ID.
  r = Put(LessonPath(id, "/desktop-watch/request"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json all = r.Json();
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["sent"], 2);
  EXPECT_NE(all["request_id"], rid);
  EXPECT_EQ(w1->ReadType("device.command")["payload"]["request_id"], all["request_id"]);
  // Seat 02's first command is this one: the first request missed it.
  EXPECT_EQ(w2->ReadType("device.command")["payload"]["request_id"], all["request_id"]);

  // Seats nobody sits at.
  r = Put(LessonPath(id, "/desktop-watch/request"), {{"target_seat_nos", {"99"}}}, teacher_);
  EXPECT_EQ(r.Json()["total"], 0);
  EXPECT_EQ(r.Json()["sent"], 0);
  EXPECT_EQ(
      Put(LessonPath(id, "/desktop-watch/request"), {{"target_seat_nos", "01"}}, teacher_).status,
      400);
  EXPECT_EQ(Put("/api/v1/lessons/999999/desktop-watch/request", json::object(), teacher_).status,
            404);
  // No session event for a request.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_events WHERE session_id = $1 AND"
                          " event_type LIKE '%desktop%'",
                          id)[0]
                .as<int64_t>(),
            0);

  EXPECT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  r = Put(LessonPath(id, "/desktop-watch/request"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
}

TEST_F(DesktopWatchApi, ReportedPicturesListNewestPerSeat) {
  const Classroom room = Room(2);
  const std::string t1 = room.devices[0];
  const std::string t2 = room.devices[1];
  const int64_t id = room.session;
  EXPECT_EQ(Get(LessonPath(id, "/desktop-watch/snapshots"), teacher_).body, R"({"items":[]})");

  HttpResult r = Report(t2, {{"upload_id", UploadPicture(t2, "desktop_snapshot", Png('a'))},
                             {"request_id", "req-1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["ok"], true);
  r = Report(t1, {{"upload_id", UploadPicture(t1, "desktop_snapshot", Png('b'))}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string newer = Png('c') + "newer";
  r = Report(
      t2, {{"upload_id", UploadPicture(t2, "desktop_snapshot", newer)}, {"request_id", "req-2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t newest = r.Json()["id"];

  r = Get(LessonPath(id, "/desktop-watch/snapshots"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["seat_no"], "01");
  EXPECT_EQ(items[0]["request_id"].get<std::string>().size(), 36u);  // none reported: a new one
  EXPECT_EQ(items[1]["seat_no"], "02");
  EXPECT_EQ(items[1]["id"], newest);
  EXPECT_EQ(items[1]["request_id"], "req-2");
  EXPECT_EQ(items[1]["device_id"], t2);
  EXPECT_EQ(items[1]["size_bytes"], static_cast<int64_t>(newer.size()));
  EXPECT_EQ(items[1]["content_type"], "image/png");
  EXPECT_GT(items[1]["seat_id"].get<int64_t>(), 0);
  // The link reads the newest picture.
  httpclient::Response got = httpclient::Do({.url = items[1]["image_url"].get<std::string>()});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, newer);
  std::vector<std::string> keys;
  const nlohmann::ordered_json row = nlohmann::ordered_json::parse(r.body)["items"][1];
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, std::vector<std::string>({"id", "session_id", "seat_id", "seat_no", "device_id",
                                            "bucket", "object_key", "content_type", "size_bytes",
                                            "request_id", "created_at", "image_url"}));
  // Unknown sessions list nothing.
  EXPECT_EQ(Get("/api/v1/lessons/999999/desktop-watch/snapshots", teacher_).body,
            R"({"items":[]})");
}

TEST_F(DesktopWatchApi, ReportsOfOtherUploadsAreRefused) {
  const Classroom room = Room(2);
  const std::string t1 = room.devices[0];
  const std::string t2 = room.devices[1];
  const int64_t id = room.session;
  const std::string photo = UploadPicture(t1, "photo", Png('p'));
  const std::string pending = UploadPicture(t1, "desktop_snapshot", Png('q'), false);
  const std::string mine = UploadPicture(t1, "desktop_snapshot", Png('r'));
  struct Row {
    std::string dev;
    json body;
    int status;
    std::string error;
  };
  for (const Row& row : std::vector<Row>{
           {t1, json::object(), 400, "invalid request"},
           {t1, {{"upload_id", 5}}, 400, "invalid request"},
           {t1, {{"upload_id", "no-such-upload"}}, 400, "upload not found"},
           {t2, {{"upload_id", mine}}, 403, "upload device mismatch"},
           {t1, {{"upload_id", photo}}, 400, "invalid file role"},
           {t1, {{"upload_id", pending}}, 400, "upload not completed"},
       }) {
    HttpResult r = Report(row.dev, row.body);
    EXPECT_EQ(r.status, row.status) << row.body;
    EXPECT_EQ(Err(r), row.error) << row.body;
  }
  EXPECT_EQ(Post("/api/v1/device/desktop-snapshot/complete", {{"upload_id", mine}}, {}).status,
            401);
  EXPECT_EQ(Get(LessonPath(id, "/desktop-watch/snapshots"), teacher_).body, R"({"items":[]})");

  // A terminal without a row in the upload's session: no seat.
  Db().Exec("DELETE FROM session_devices WHERE session_id = $1 AND device_id = $2", id, t1);
  HttpResult r = Report(t1, {{"upload_id", mine}});
  ASSERT_EQ(r.status, 200) << r.body;
  json items = Get(LessonPath(id, "/desktop-watch/snapshots"), teacher_).Json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["seat_no"], "");
  EXPECT_FALSE(items[0].contains("seat_id"));
  // The device ID may come in the body.
  r = Post("/api/v1/device/desktop-snapshot/complete", {{"device_id", t1}, {"upload_id", mine}},
           {{"Authorization", "Bearer tok-" + t1}});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(DesktopWatchApi, AnUploadThatCannotBeReadIsTheRoutesFailure) {
  // Only a missing upload answers "upload not found"; a read that fails is the route's failure,
  // and no picture is kept.
  const Classroom room = Room(1);
  const std::string t1 = room.devices[0];
  const std::string upload_id = UploadPicture(t1, "desktop_snapshot", Png('z'));
  // Rows the store cannot fail on demand: the table is moved away for the report and put back.
  Db().Exec("ALTER TABLE upload_tasks RENAME TO upload_tasks_away");
  HttpResult r = Report(t1, {{"upload_id", upload_id}});
  Db().Exec("ALTER TABLE upload_tasks_away RENAME TO upload_tasks");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "save snapshot failed");
  EXPECT_EQ(Get(LessonPath(room.session, "/desktop-watch/snapshots"), teacher_).body,
            R"({"items":[]})");

  r = Report(t1, {{"upload_id", upload_id}});
  EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
}  // namespace orvella::testing
