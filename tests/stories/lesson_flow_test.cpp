// A lesson from start to end through the running server: two seated terminals on the push
// websocket, server-pulled cameras on a fake media server, real ffmpeg recordings into the object
// store, a terminal's upload and finish, the end, and then every view and export of the lesson.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/repository/labs/video_source.h"
#include "platform/crypto/crypto.h"
#include "platform/csv/csv.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// A 3 x 2 PNG header.
std::string FlowPng() {
  const unsigned char b[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                             13,   'I', 'H', 'D', 'R',  0,    0,    0,    3, 0, 0,
                             0,    2,   8,   2,   0,    0,    0,    0,    0, 0, 0};
  // The length is passed because the array holds zero bytes, where a plain C string would end.
  // Step 7 expects a width of 3 and a height of 2 for this picture in the submissions CSV, so
  // bytes and expectation change together.
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// Waits up to five seconds for `ok`.
template <typename F>
bool Eventually(F ok) {
  // 250 tries with a 20 ms sleep after each make the five seconds; time spent inside `ok` comes on
  // top. It returns at the first success, so a quick condition costs almost nothing.
  for (int i = 0; i < 250; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more try after the last sleep, so a condition that came true during it still counts.
  return ok();
}

// The media server, object store and recording directory are shared through static members, so the
// lambdas in the test use them without capturing anything.
class LessonFlow : public MediaSuite {
 protected:
  static void SetUpTestSuite() {
    // Like live cameras, the recordings end when the lesson does.
    StartMediaServer({.hold_streams = true, .recording = true, .videos_bucket = true});
  }

  // Top and side cameras of the seat, which the server pulls.
  static void SeatCameras(int64_t seat) {
    // The seat ID ends the host and the role is the path. Step 3 can therefore work out the
    // expected source of a stream from the stream's name alone; change both together.
    for (const char* role : {"top", "side"}) {
      repository::UpsertSeatVideoSource(Store(), seat, role, "rtsp",
                                        "rtsp://10.9.0." + std::to_string(seat) + "/" + role, "",
                                        "server", true);
    }
  }
  static std::set<std::string> Names(const std::vector<FakeMediaServer::Request>& reqs,
                                     const std::string& method) {
    // A set, so repeated requests for one name count once and their order does not matter. A
    // request without a name adds an empty string, which makes the comparison with the expected
    // names fail instead of passing unnoticed.
    std::set<std::string> out;
    for (const auto& r : reqs) {
      if (r.method == method) out.insert(r.params.count("name") ? r.params.at("name") : "");
    }
    return out;
  }
};

// One long test because each step needs the state left by the one before: the lesson ID, the
// upload slot and the recording keys are carried down to the views. ASSERT stops it where later
// steps would have nothing to work on; EXPECT lets it go on.
TEST_F(LessonFlow, ALessonFromStartToEnd) {
  // 1. The room: two seats, each with a terminal and two server-pulled cameras.
  const Classroom room = MakeClassroom({.name = "物理一室",
                                        .seat_nos = {"01", "02"},
                                        .prefix = "flow",
                                        .experiment = ExperimentSeed{.name = "单摆"},
                                        .status = ""});
  // Seats and devices are used by position: entry 0 belongs to seat "01" and entry 1 to seat "02".
  // The greetings in step 2 confirm the pairing.
  const int64_t exp = room.experiment;
  const int64_t lab = room.lab;
  const int64_t seat1 = room.seats[0];
  const int64_t seat2 = room.seats[1];
  const std::string dev1 = room.devices[0];
  const std::string dev2 = room.devices[1];
  // The cameras must be stored before the lesson starts, since the stream requests are checked
  // right after the start.
  SeatCameras(seat1);
  SeatCameras(seat2);

  // 2. Both terminals connect and are greeted.
  WsClient t1, t2;
  // Both terminals connect before the start, which is why the start can report two pushes sent and
  // two terminals online.
  ASSERT_TRUE(t1.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(dev1)));
  ASSERT_TRUE(t2.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(dev2)));
  // The greeting is taken off the socket here, ahead of the wait for session.start, as the end of
  // step 6 wants no skipped messages.
  json hello = t1.ReadJSON();
  ASSERT_EQ(hello["type"], "connected") << hello.dump();
  // The whole payload is compared, so an added field fails as well as a wrong one.
  EXPECT_EQ(hello["payload"], (json{{"device_id", dev1}, {"lab_id", lab}, {"seat_no", "01"}}));
  hello = t2.ReadJSON();
  ASSERT_EQ(hello["type"], "connected") << hello.dump();
  EXPECT_EQ(hello["payload"], (json{{"device_id", dev2}, {"lab_id", lab}, {"seat_no", "02"}}));

  // 3. The teacher creates and starts the lesson.
  HttpResult c = Post("/api/v1/lessons",
                      {{"title", "单摆周期"}, {"experiment_id", exp}, {"lab_id", lab}}, teacher_);
  ASSERT_EQ(c.status, 201) << c.body;
  // This ID reappears in the paths, stream names, object keys and pushed messages below.
  const int64_t id = c.Json()["id"];
  HttpResult r = Post(LessonPath(id, "/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["id"], id);
  EXPECT_EQ(s["status"], "running");
  EXPECT_EQ(s["push"], json({{"sent", 2}, {"online", 2}}));
  // Only the presence is checked, because the value depends on the clock.
  EXPECT_TRUE(s.contains("remaining_seconds"));
  // These keys have to be absent altogether; a null or empty value would fail too.
  for (const char* k :
       {"media_warning", "recording_warning", "camera_warning", "replaced_session_ids"}) {
    EXPECT_FALSE(s.contains(k)) << k << ": " << r.body;
  }
  for (WsClient* t : {&t1, &t2}) {
    json m = t->ReadType("session.start");
    // A null result means that no such message came; stopping here keeps the field checks from
    // running on nothing.
    ASSERT_FALSE(m.is_null()) << "no session.start";
    EXPECT_EQ(m["v"], 1);
    const json& p = m["payload"];
    EXPECT_EQ(p["session_id"], id);
    EXPECT_EQ(p["session_type"], "lesson");
    EXPECT_EQ(p["title"], "单摆周期");
    EXPECT_EQ(p["status"], "running");
    EXPECT_EQ(p["experiment_id"], exp);
    EXPECT_EQ(p["experiment_name"], "单摆");
    EXPECT_EQ(p["lab_id"], lab);
    EXPECT_EQ(p["device_status"], "running");
  }
  // The media server was asked for the four camera streams of the session.
  std::set<std::string> streams;
  // The expected names, two roles for each of two seats. Lesson 5 with seat 7 gives
  // session_5_seat_7_top and session_5_seat_7_side. The same set is compared again with the
  // streams read, the streams deleted and the recordings listed.
  for (int64_t seat : {seat1, seat2}) {
    for (const char* role : {"top", "side"}) {
      streams.insert("session_" + std::to_string(id) + "_seat_" + std::to_string(seat) + "_" +
                     role);
    }
  }
  const auto stream_reqs = go2rtc_->RequestsTo("/api/streams");
  EXPECT_EQ(Names(stream_reqs, "PUT"), streams);
  for (const auto& q : stream_reqs) {
    // The log may hold requests of other methods for this path; only those that add a stream are
    // looked at.
    if (q.method != "PUT") continue;
    const std::string name = q.params.at("name");
    // The 6 is the length of "_seat_". From session_5_seat_7_top this leaves 7_top; cutting at the
    // next underscore gives seat 7, and the text after the last underscore of the full name gives
    // the role top.
    const std::string seat = name.substr(name.find("_seat_") + 6);
    EXPECT_EQ(q.params.at("src"), "rtsp://10.9.0." + seat.substr(0, seat.find('_')) + "/" +
                                      name.substr(name.rfind('_') + 1))
        << name;
  }

  // 4. Four recordings read the media server's streams.
  ASSERT_TRUE(Eventually([] { return go2rtc_->OpenStreams() == 4; }))
      << "open streams: " << go2rtc_->OpenStreams() << "\n"
      << Srv().Log();
  // The open-stream count above shows that four reads are running; this set shows that they are
  // reads of the four different streams.
  std::set<std::string> read;
  for (const auto& q : go2rtc_->RequestsTo("/api/stream.mp4")) read.insert(q.params.at("src"));
  EXPECT_EQ(read, streams);
  // Lets the recordings run for a while before the first seat's are closed, since step 7 expects
  // every file to have a size above zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  // 5. The first terminal hands in an answer card and finishes.
  HttpResult init =
      Post("/api/v1/device/upload/init",
           {{"file_role", "answer_card"}, {"content_type", "image/png"}, {"file_name", "card.png"}},
           TerminalHeaders(dev1));
  ASSERT_EQ(init.status, 200) << init.body;
  json slot = init.Json();
  const std::string upload_id = slot["upload_id"];
  EXPECT_EQ(slot["bucket"], "videos");
  EXPECT_EQ(slot["object_key"],
            "sessions/" + std::to_string(id) + "/" + dev1 + "/answer_card/" + upload_id + ".png");
  EXPECT_EQ(slot["content_type"], "image/png");
  const std::string png = FlowPng();
  // The upload goes to the slot's own URL without the terminal's headers; it sends just the
  // content type the slot named.
  httpclient::Request put;
  put.method = "PUT";
  put.url = slot["upload_url"];
  put.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
  put.body = png;
  httpclient::Response pr = httpclient::Do(put);
  ASSERT_EQ(pr.status, 200) << pr.body;
  // StatObject throws while the object is not there, which counts as "not yet" here and leads to
  // another try. The size must match too, before the upload is reported complete.
  ASSERT_TRUE(Eventually([&] {
    try {
      return s3_->StatObject("videos", slot["object_key"]).size == static_cast<int64_t>(png.size());
    } catch (const s3::Error&) {
      return false;
    }
  }));
  // Computed from the bytes sent. The terminal reports it, and the submission view and both CSV
  // files must later show the same value.
  const std::string md5 = crypto::Md5Hex(png);
  HttpResult done = Post(
      "/api/v1/device/upload/complete",
      {{"upload_id", upload_id}, {"md5", md5}, {"size_bytes", static_cast<int64_t>(png.size())}},
      TerminalHeaders(dev1));
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, R"({"ok":true})");
  // The finish comes after the completed upload, so the answer card is already part of what is
  // handed in.
  HttpResult fin = Post("/api/v1/device/submissions/finish", json::object(), TerminalHeaders(dev1));
  ASSERT_EQ(fin.status, 200) << fin.body << "\n" << Srv().Log();
  EXPECT_EQ(fin.Json(), json({{"ok", true}, {"status", "submitted"}}));
  // Its seat's two recordings are closed; the other seat's still run.
  EXPECT_TRUE(Eventually([] { return go2rtc_->OpenStreams() == 2; })) << go2rtc_->OpenStreams();

  // 6. The teacher ends the lesson.
  go2rtc_->ClearRequests();
  // The request log was emptied just before, so the DELETE requests checked below were made from
  // here on.
  HttpResult e = Post(LessonPath(id, "/end"), json::object(), teacher_);
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(e.Json()["status"], "finished");
  EXPECT_EQ(e.Json()["push"], json({{"sent", 2}, {"online", 2}}));
  for (WsClient* t : {&t1, &t2}) {
    json m = t->ReadType("session.end");
    ASSERT_FALSE(m.is_null()) << "no session.end";
    EXPECT_EQ(m["payload"]["session_id"], id);
    EXPECT_EQ(m["payload"]["status"], "finished");
  }
  // All four names are expected, the first seat's included: its finish closed the two recordings,
  // yet ending the lesson still removes its streams.
  EXPECT_EQ(Names(go2rtc_->RequestsTo("/api/streams"), "DELETE"), streams);
  EXPECT_TRUE(Eventually([] { return go2rtc_->OpenStreams() == 0; }));
  // Nothing else was pushed to the terminals on the way.
  EXPECT_TRUE(t1.skipped().empty()) << json(t1.skipped()).dump();
  EXPECT_TRUE(t2.skipped().empty()) << json(t2.skipped()).dump();

  // 7. The views and exports.
  // The recordings: four, completed, stored.
  HttpResult rec = Get(LessonPath(id, "/recordings"), teacher_);
  ASSERT_EQ(rec.status, 200) << rec.body;
  const json recs = rec.Json()["items"];
  ASSERT_EQ(recs.size(), 4u) << rec.body;
  std::set<std::string> recorded;
  std::map<std::string, std::string> seat1_keys;  // role to key
  for (const json& x : recs) {
    // Kept to show later that the submission's two videos are these very objects.
    if (x["seat_id"] == seat1) seat1_keys[x["role"]] = x["object_key"];
    SCOPED_TRACE(x.dump());
    EXPECT_EQ(x["status"], "completed");
    EXPECT_EQ(x["session_id"], id);
    EXPECT_EQ(x["bucket"], "videos");
    EXPECT_FALSE(x.contains("error_message"));
    EXPECT_TRUE(x.contains("ended_at"));
    EXPECT_TRUE(x.contains("play_url"));
    EXPECT_EQ(x["seat_no"], x["seat_id"] == seat1 ? "01" : "02");
    recorded.insert(x["stream_name"].get<std::string>());
    // Each recording under its own key: the seat and role, then the time and a tag.
    const std::string key = x["object_key"];
    // For lesson 5, seat 7 and the top camera this is recordings/sessions/5/seat7_top_.
    const std::string stem = "recordings/sessions/" + std::to_string(id) + "/seat" +
                             std::to_string(x["seat_id"].get<int64_t>()) + "_" +
                             x["role"].get<std::string>() + "_";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(key.rfind(stem, 0), 0u) << key;
    EXPECT_EQ(key.substr(key.size() - 4), ".mp4");
    EXPECT_EQ(x["stream_name"], "session_" + std::to_string(id) + "_seat_" +
                                    std::to_string(x["seat_id"].get<int64_t>()) + "_" +
                                    x["role"].get<std::string>());
    const int64_t size = x["size_bytes"];
    EXPECT_GT(size, 0);
    // A missing object is reported as a failure of this recording, and the loop goes on to the
    // others.
    try {
      EXPECT_EQ(s3_->StatObject("videos", x["object_key"]).size, size);
    } catch (const s3::Error& err) {
      ADD_FAILURE() << "recording not stored: " << err.what();
    }
  }
  EXPECT_EQ(recorded, streams);

  // The submission: the answer card and the seat's two camera videos.
  HttpResult sub = Get(LessonPath(id, "/submissions"), teacher_);
  ASSERT_EQ(sub.status, 200) << sub.body;
  const json subs = sub.Json()["items"];
  // One entry only: the second terminal never handed in, and ending the lesson made no submission
  // for it.
  ASSERT_EQ(subs.size(), 1u) << sub.body;
  EXPECT_EQ(subs[0]["device_id"], dev1);
  EXPECT_EQ(subs[0]["seat_no"], "01");
  EXPECT_EQ(subs[0]["status"], "submitted");
  std::map<std::string, json> files;
  for (const json& f : subs[0]["files"]) files[f["file_role"]] = f;
  ASSERT_EQ(files.size(), 3u) << sub.body;
  ASSERT_TRUE(files.count("answer_card"));
  EXPECT_EQ(files["answer_card"]["object_key"], slot["object_key"]);
  EXPECT_EQ(files["answer_card"]["md5"], md5);
  EXPECT_EQ(files["answer_card"]["md5_verified"], true);
  EXPECT_EQ(files["answer_card"]["size_bytes"], static_cast<int64_t>(png.size()));
  // The seat's recordings are attached: the top camera as the main video.
  EXPECT_EQ(files["video_main"]["object_key"], seat1_keys["top"]);
  EXPECT_EQ(files["video_side"]["object_key"], seat1_keys["side"]);
  for (const char* role : {"video_main", "video_side"}) {
    ASSERT_TRUE(files.count(role)) << role;
    EXPECT_EQ(files[role]["content_type"], "video/mp4");
    EXPECT_GT(files[role]["size_bytes"].get<int64_t>(), 0);
  }
  for (const auto& [role, f] : files) EXPECT_TRUE(f.contains("play_url")) << role;

  // The seat grid and the summary.
  HttpResult grid = Get(LessonPath(id, "/seats"), teacher_);
  ASSERT_EQ(grid.status, 200) << grid.body;
  const json seats = grid.Json()["items"];
  ASSERT_EQ(seats.size(), 2u) << grid.body;
  EXPECT_EQ(seats[0]["seat_no"], "01");
  EXPECT_EQ(seats[0]["device_id"], dev1);
  EXPECT_EQ(seats[1]["seat_no"], "02");
  EXPECT_EQ(seats[1]["device_id"], dev2);
  // Both sockets are still open, so both seats count as online even after the lesson has ended.
  EXPECT_EQ(seats[0]["online"], true);
  EXPECT_EQ(seats[1]["online"], true);
  // The finisher's row stays submitted; the other running row became idle at the end.
  EXPECT_EQ(seats[0]["status"], "submitted");
  EXPECT_EQ(seats[1]["status"], "idle");
  // A finished lesson shows no previews.
  EXPECT_FALSE(seats[0].contains("preview_urls")) << grid.body;
  HttpResult sum = Get(LessonPath(id, "/summary"), teacher_);
  ASSERT_EQ(sum.status, 200) << sum.body;
  EXPECT_EQ(sum.Json(), json({{"session_id", id},
                              {"session_type", "lesson"},
                              {"status", "finished"},
                              {"duration_minutes", 0},
                              {"remaining_seconds", 0},
                              {"total_seats", 2},
                              {"submitted", 1},
                              {"online", 2}}));

  // The event log.
  HttpResult ev = Get(LessonPath(id, "/events"), teacher_);
  ASSERT_EQ(ev.status, 200) << ev.body;
  const json events = ev.Json()["items"];
  std::vector<std::string> types;
  for (const json& x : events) types.push_back(x["event_type"]);
  // The order counts, not just the set of types. The second seat's change to idle adds no event.
  EXPECT_EQ(types, (std::vector<std::string>{"session_created", "session_started", "file_uploaded",
                                             "submission_submitted", "session_ended"}))
      << ev.body;

  // The CSV exports.
  HttpResult csv = Get(LessonPath(id, "/export.csv"), teacher_);
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  auto rows = csv::ReadAll(csv.body);
  ASSERT_EQ(rows.size(), 3u) << csv.body;
  EXPECT_EQ(rows[0], (csv::Row{"seat_no", "device_id", "online", "device_status",
                               "submission_status", "submitted_at", "file_count", "answer_card_md5",
                               "video_main_md5", "files_md5"}));
  // The files give the submission's time to the second (the JSON view to the microsecond).
  std::string submitted_at = subs[0]["submitted_at"];
  // Cuts the fraction and keeps the zone: 08:15:30.250000Z has its dot at 8 and the Z at 15, so 7
  // characters go and 08:15:30Z stays. The search starts at the dot, so the hyphens of the date
  // are not taken for an offset. A time without a fraction is left alone.
  if (const size_t dot = submitted_at.find('.'); dot != std::string::npos) {
    submitted_at.erase(dot, submitted_at.find_first_of("Z+-", dot) - dot);
  }
  // The recordings carry no terminal-reported MD5: only the answer card's is listed.
  EXPECT_EQ(rows[1], (csv::Row{"01", dev1, "yes", "submitted", "submitted", submitted_at, "3", md5,
                               "", "answer_card=" + md5}));
  // A seat without a submission still has its row, with status none and a file count of 0.
  EXPECT_EQ(rows[2], (csv::Row{"02", dev2, "yes", "idle", "none", "", "0", "", "", ""}));

  csv = Get(LessonPath(id, "/submissions/export.csv"), teacher_);
  ASSERT_EQ(csv.status, 200) << csv.body;
  rows = csv::ReadAll(csv.body);
  // The heading and one row for each of the three files; the seat that handed in nothing has no
  // row here.
  ASSERT_EQ(rows.size(), 4u) << csv.body;
  EXPECT_EQ(rows[0], (csv::Row{"seat_no", "device_id", "status", "submitted_at", "score",
                               "review_comment", "file_role", "md5", "server_md5", "md5_verified",
                               "size_bytes", "content_type", "media_width", "media_height",
                               "video_codec", "video_duration_ms", "object_key"}));
  std::map<std::string, csv::Row> by_role;
  // Column 6 is file_role; counting from 1 skips the heading.
  for (size_t i = 1; i < rows.size(); ++i) by_role[rows[i][6]] = rows[i];
  ASSERT_EQ(by_role.size(), 3u);
  // The MD5 stands twice, as the terminal reported it and as the server's own. Score and comment
  // are empty because nobody reviewed the hand-in, and the codec and duration are empty for a
  // picture.
  EXPECT_EQ(by_role["answer_card"],
            (csv::Row{"01", dev1, "submitted", submitted_at, "", "", "answer_card", md5, md5,
                      "true", std::to_string(png.size()), "image/png", "3", "2", "", "",
                      slot["object_key"].get<std::string>()}));
  for (const char* role : {"video_main", "video_side"}) {
    const csv::Row& row = by_role[role];
    // Looking up a missing role yields an empty row, so the size is asserted before columns up to
    // 16 are read.
    ASSERT_EQ(row.size(), 17u) << role;
    EXPECT_EQ(row[7], "") << role;
    EXPECT_EQ(row[9], "false") << role;
    EXPECT_EQ(row[10], std::to_string(files[role]["size_bytes"].get<int64_t>())) << role;
    EXPECT_EQ(row[11], "video/mp4") << role;
    EXPECT_EQ(row[16], files[role]["object_key"]) << role;
  }

  csv = Get(LessonPath(id, "/events/export.csv"), teacher_);
  ASSERT_EQ(csv.status, 200) << csv.body;
  rows = csv::ReadAll(csv.body);
  // The heading and the five events, so row 2 is the second event and row 5 the last.
  ASSERT_EQ(rows.size(), 6u) << csv.body;
  EXPECT_EQ(rows[0], (csv::Row{"id", "event_type", "actor_name", "created_at", "payload_json"}));
  EXPECT_EQ(rows[2][1], "session_started");
  EXPECT_EQ(rows[5][1], "session_ended");

  // No temporary recording files are left behind.
  EXPECT_TRUE(std::filesystem::is_empty(recording_dir_));
  // Done last, after the checks that expect both terminals online.
  for (const std::string& d : {dev1, dev2}) Redis().Del("device:online:" + d);
}

}  // namespace
}  // namespace orvella::testing
