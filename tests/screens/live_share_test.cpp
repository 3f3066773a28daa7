// Live share and replay to terminals through the running server: the teacher shares the teacher
// stream, a seat camera, a video link, a student's demonstration or two cameras side by side;
// seated terminals on the push websocket check who is told what, and read back the share that
// applies to their seat.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

class LiveShareApi : public MediaSuite {
 protected:
  // Runs once, before the first test. The server has to start first because the experiment is
  // seeded through its store. The videos bucket is asked for because the rows written by Recording
  // name it and the replay test expects signed links to its objects.
  static void SetUpTestSuite() {
    StartMediaServer({.videos_bucket = true});
    exp_ = SeedExperiment(Store(), {.name = "共享实验"});
  }

  // Reads the seat id from the digits after the last '-': an id ending in "-12" gives 12. With no
  // '-' at all, rfind returns npos, npos + 1 wraps to 0 and the whole string is parsed; stoll
  // throws when no number stands there.
  static int64_t SeatOf(const std::string& device_id) {
    return std::stoll(device_id.substr(device_id.rfind('-') + 1));
  }
  // A camera the seat's terminal publishes.
  static void Camera(int64_t seat, const std::string& role) {
    // The row goes straight into the database, so tests add cameras before the share that has to
    // find them. Two cameras of one seat get the same device key here and differ by role alone.
    Db().Exec(
        "INSERT INTO seat_video_sources (seat_id, role, source_type, usb_device_key,"
        " record_owner) VALUES ($1, $2, 'usb', 'cam-key', 'terminal')",
        seat, role);
  }
  // Tests open the socket before making the share whose push they read on it.
  static std::unique_ptr<WsClient> Connect(const std::string& device_id) {
    return ConnectTerminal(Srv().Port(), device_id);
  }
  // The defaults give a running lesson, which both sharing and replay accept. Pass start = false
  // for a session that Share refuses with 409, or type "exam" for one that runs but cannot replay.
  static int64_t Session(int64_t lab, bool start = true, const std::string& type = "lesson") {
    return TeacherSession("共享", exp_, lab, start, type);
  }
  // Sends the change as the teacher and hands back the raw result, so the same helper serves
  // accepted and refused shares. A test for another role has to call Put itself.
  static HttpResult Share(int64_t id, const json& body) {
    return Put(LessonPath(id, "/live-share"), body, teacher_);
  }
  // Plain json sorts object keys, which would hide the order the server wrote them in.
  // ordered_json keeps that order, so a key list taken from this result checks order as well as
  // presence.
  static ojson Ordered(const HttpResult& r) { return ojson::parse(r.body); }
  static Strings Keys(const ojson& j) {
    Strings out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  }
  // The terminal's view of the share ({"item": ...}).
  static json DeviceShare(const std::string& device_id) {
    // EXPECT is used because ASSERT cannot return from a function that has a result. On a failed
    // request the caller gets a null json, which differs from {"item": null}, so a comparison with
    // the whole view fails too.
    HttpResult r = Get("/api/v1/device/live-share", TerminalHeaders(device_id));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.Json() : json();
  }
  static json StoredWall(int64_t id) {
    // COALESCE turns an SQL NULL into the JSON text null, so a session without a stored wall
    // parses to a null json instead of failing on the string conversion.
    auto row =
        Db().QueryRow("SELECT COALESCE(display_state, 'null') FROM sessions WHERE id = $1", id);
    return json::parse(row[0].as<std::string>());
  }
  static std::string Play(const std::string& stream) {
    return go2rtc_->BaseURL() + "/stream.html?src=" + stream;
  }
  static std::string MP4(const std::string& stream) {
    return go2rtc_->BaseURL() + "/api/stream.mp4?src=" + stream;
  }
  // Writes the row alone and uploads no object; the key is just text for the link. A nullopt seat
  // is stored as NULL, as for a teacher screen recording. The parameters take status before key,
  // while the statement binds key as $4 and status as $5, so keep both orders in mind when
  // changing either.
  static int64_t Recording(int64_t session, std::optional<int64_t> seat, const std::string& role,
                           const std::string& status, const std::string& key) {
    return Db()
        .QueryRow(
            "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key,"
            " status) VALUES ($1, $2, $3, 'videos', $4, $5) RETURNING id",
            session, seat, role, key, status)[0]
        .as<int64_t>();
  }

  // Set by SetUpTestSuite and read by each Session call; 0 until then.
  static inline int64_t exp_ = 0;
};

TEST_F(LiveShareApi, TeacherStreamIsSharedToTheRoomAndMirroredOnTheWall) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "share");
  const std::string t2 = RegisterSeatTerminal(Store(), lab, "02", "share");
  auto ws1 = Connect(t1);
  auto ws2 = Connect(t2);
  const int64_t id = Session(lab);

  // Nothing shared yet.
  HttpResult r = Get(LessonPath(id, "/live-share"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The raw text is compared, so a session without a share must answer with this one field and
  // nothing else.
  EXPECT_EQ(r.body, R"({"enabled":false})");
  EXPECT_EQ(DeviceShare(t1), json({{"item", nullptr}}));

  // With only "enabled" in the body, the rest comes from defaults: the teacher stream, the name
  // teacher_desktop, the standard title and window mode.
  r = Share(id, {{"enabled", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  ojson share = Ordered(r);
  // The exact list also proves what is left out: a teacher share carries no seat, no target list
  // and no share_kind.
  EXPECT_EQ(Keys(share),
            (Strings{"session_id", "enabled", "source_type", "title", "role", "url", "webrtc_url",
                     "stream_name", "stream_mp4_url", "demo_mode", "updated_at"}));
  EXPECT_EQ(share["session_id"], id);
  EXPECT_EQ(share["source_type"], "teacher_rtsp");
  EXPECT_EQ(share["title"], "教师屏幕演示");
  EXPECT_EQ(share["role"], "teacher");
  EXPECT_EQ(share["stream_name"], "teacher_desktop");
  EXPECT_EQ(share["url"], Play("teacher_desktop"));
  EXPECT_EQ(share["webrtc_url"], Play("teacher_desktop") + "&mode=webrtc");
  EXPECT_EQ(share["stream_mp4_url"], MP4("teacher_desktop"));
  EXPECT_EQ(share["demo_mode"], "window");
  // The value depends on the clock, so only its type is checked here. The comparisons below still
  // cover it, because the pushed and stored shares must equal this whole response.
  EXPECT_TRUE(share["updated_at"].is_number_integer());
  // The teacher desktop publishes into a push slot made ready on the media server.
  EXPECT_TRUE(go2rtc_->HasStream("teacher_desktop"));

  // No targets were given, so both terminals must receive the share. Parsing both sides to plain
  // json makes this a comparison of content, not of key order.
  for (auto* ws : {ws1.get(), ws2.get()}) {
    json m = ws->ReadType("lesson.live_share");
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["payload"], json::parse(r.body));
  }
  EXPECT_EQ(Get(LessonPath(id, "/live-share"), teacher_).Json(), json::parse(r.body));
  EXPECT_EQ(DeviceShare(t2)["item"], json::parse(r.body));
  // The event stores an empty share_kind for a plain share, although the response above leaves
  // that key out.
  EXPECT_EQ(SessionEvents(id, "live_share_updated"),
            (std::vector<json>{
                {{"enabled", true}, {"source_type", "teacher_rtsp"}, {"share_kind", ""}}}));

  // A pulled teacher stream, mirrored on the wall's first slot.
  r = Share(id, {{"enabled", true},
                 {"stream_name", " teacher_cam "},
                 {"rtsp_src", "rtsp://10.1.2.3/desk"},
                 {"title", "演示"},
                 {"sync_display", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["stream_name"], "teacher_cam");
  // Spaces around the stream name are trimmed before it is registered, so " teacher_cam " becomes
  // the key "teacher_cam", and the given address becomes that stream's source.
  EXPECT_EQ(go2rtc_->Streams()["teacher_cam"], "rtsp://10.1.2.3/desk");
  // sync_display is what writes the wall. The slot repeats the share's title as its label, along
  // with its links and stream name, and the push read below must carry the same slots as the
  // stored state.
  json wall = StoredWall(id);
  ASSERT_EQ(wall["slots"].size(), 1u) << wall;
  EXPECT_EQ(wall["slots"][0], json({{"slot", 0},
                                    {"source_type", "teacher_rtsp"},
                                    {"label", "演示"},
                                    {"url", Play("teacher_cam")},
                                    {"webrtc_url", Play("teacher_cam") + "&mode=webrtc"},
                                    {"stream_name", "teacher_cam"}}));
  json layout = ws1->ReadType("display.layout_updated");
  ASSERT_FALSE(layout.is_null());
  EXPECT_EQ(layout["payload"]["slots"], wall["slots"]);

  // Names and sources the media server is never given.
  const struct {
    json body;
    std::string error;
  } refused[] = {
      {{{"enabled", true}, {"stream_name", "desk top"}}, "invalid stream_name"},
      {{{"enabled", true}, {"stream_name", std::string(65, 'a')}}, "invalid stream_name"},
      {{{"enabled", true}, {"rtsp_src", "rtsp://host/a b"}}, "invalid rtsp_src"},
      {{{"enabled", true}, {"source_type", "video_url"}, {"video_url", "  "}},
       "video_url required"},
      {{{"enabled", true}, {"source_type", "seat_rtsp"}}, "seat_id required for seat live share"},
  };
  // Outer spaces were accepted above, but a space inside a name or address is refused, as is a
  // name of 65 characters. A link of blanks counts as no link. EXPECT lets the remaining cases run
  // after a failure, and the printed body tells which case it was.
  for (const auto& c : refused) {
    HttpResult f = Share(id, c.body);
    EXPECT_EQ(f.status, 400) << c.body;
    EXPECT_EQ(Err(f), c.error) << c.body;
  }
  EXPECT_EQ(go2rtc_->Streams().count("desk top"), 0u);
  // The refused changes left the last share in place.
  EXPECT_EQ(Get(LessonPath(id, "/live-share"), teacher_).Json()["stream_name"], "teacher_cam");
  // Two events for the two accepted shares; the five refused bodies added none.
  EXPECT_EQ(SessionEvents(id, "live_share_updated").size(), 2u);
}

TEST_F(LiveShareApi, VideoShareReachesOnlyItsTargetSeatsUntilItEnds) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t7 = RegisterSeatTerminal(Store(), lab, "07", "share");
  const std::string t8 = RegisterSeatTerminal(Store(), lab, "08", "share");
  const std::string t9 = RegisterSeatTerminal(Store(), lab, "09", "share");
  auto ws7 = Connect(t7);
  // Seat 08 gets no socket, so its side of the share is checked through the device route alone.
  auto ws9 = Connect(t9);
  const int64_t id = Session(lab);

  // An empty source type with a seat and a link shares the link.
  HttpResult r = Share(id, {{"enabled", true},
                            {"seat_id", SeatOf(t8)},
                            {"video_url", " http://videos.example/a.mp4 "},
                            {"demo_mode", "fullscreen"},
                            {"target_seat_nos", {" 07", "07", "", "08 "}}});
  ASSERT_EQ(r.status, 200) << r.body;
  ojson share = Ordered(r);
  // The seat id stays in a link share, but there is no seat number, stream name or player link.
  EXPECT_EQ(Keys(share),
            (Strings{"session_id", "enabled", "source_type", "title", "seat_id", "role",
                     "video_url", "target_seat_nos", "demo_mode", "updated_at"}));
  EXPECT_EQ(share["source_type"], "video_url");
  EXPECT_EQ(share["title"], "课堂录像回放");
  // The body named no role, so the default "top" is filled in.
  EXPECT_EQ(share["role"], "top");
  EXPECT_EQ(share["video_url"], "http://videos.example/a.mp4");
  // Numbers are trimmed, blanks dropped and repeats removed, keeping the first: " 07", "07", "",
  // "08 " becomes "07", "08".
  EXPECT_EQ(share["target_seat_nos"], json({"07", "08"}));
  EXPECT_EQ(share["demo_mode"], "fullscreen");

  json m = ws7->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["video_url"], "http://videos.example/a.mp4");
  EXPECT_EQ(DeviceShare(t7)["item"], json::parse(r.body));
  EXPECT_EQ(DeviceShare(t8)["item"]["source_type"], "video_url");
  // This terminal is connected and in the same room, so its empty view comes from the target list.
  EXPECT_EQ(DeviceShare(t9), json({{"item", nullptr}}));

  // Ending goes to the whole room; the seat outside the targets hears only that.
  r = Share(id, {{"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":false})");
  // The end message has a fixed updated_at of 0, which lets the whole payload be compared.
  const json off = {{"session_id", id}, {"enabled", false}, {"updated_at", 0}};
  // This is the first share message read on this socket. Had the targeted share been pushed here
  // as well, it would be read first and fail the comparison.
  m = ws9->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], off);
  m = ws7->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], off);
  EXPECT_EQ(Get(LessonPath(id, "/live-share"), teacher_).body, R"({"enabled":false})");
  EXPECT_EQ(DeviceShare(t7), json({{"item", nullptr}}));
  EXPECT_EQ(SessionEvents(id, "live_share_updated").size(), 1u);  // ending writes none
}

TEST_F(LiveShareApi, SeatShareTakesThePlayableCamera) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t5 = RegisterSeatTerminal(Store(), lab, "05", "share");
  Camera(SeatOf(t5), "side");
  Camera(SeatOf(t5), "top");
  const int64_t id = Session(lab);

  // The role asked for when the seat has it.
  HttpResult r = Share(id, {{"enabled", true}, {"seat_id", SeatOf(t5)}, {"role", "side"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json share = r.Json();
  EXPECT_EQ(share["source_type"], "seat_rtsp");
  EXPECT_EQ(share["title"], "教师直播");
  EXPECT_EQ(share["seat_id"], SeatOf(t5));
  EXPECT_EQ(share["seat_no"], "05");
  EXPECT_EQ(share["role"], "side");
  // The server makes up the stream name, so the test requires just that it contains the role and
  // then derives the expected links from it.
  const std::string side = share["stream_name"];
  EXPECT_NE(side.find("side"), std::string::npos) << side;
  EXPECT_EQ(share["url"], Play(side));
  EXPECT_EQ(share["stream_mp4_url"], MP4(side));

  // No microscope: the first playable camera in role order ("side") stands in.
  r = Share(id, {{"enabled", true}, {"seat_id", SeatOf(t5)}, {"role", "microscope"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The seat also has a "top" camera, so this pins that "side" is preferred to "top" when the
  // requested role is absent. The response names the role actually shown, not the one asked for.
  EXPECT_EQ(r.Json()["role"], "side");
  EXPECT_EQ(r.Json()["stream_name"], side);

  // A seat without cameras or a terminal in the session is shared without links.
  const int64_t bare = SeedSeat(Store(), lab, "06");
  r = Share(id, {{"enabled", true}, {"source_type", "rtsp"}, {"seat_id", bare}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The share is accepted, yet it has neither a seat number nor stream links, so a client cannot
  // count on those keys for a seat share. The short source type "rtsp" is answered as "seat_rtsp".
  EXPECT_EQ(Keys(Ordered(r)), (Strings{"session_id", "enabled", "source_type", "title", "seat_id",
                                       "role", "demo_mode", "updated_at"}));
  EXPECT_EQ(r.Json()["source_type"], "seat_rtsp");
}

TEST_F(LiveShareApi, StudentDemonstrationGoesToTheOtherSeatsAndTellsThePresenter) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "share");
  const std::string t2 = RegisterSeatTerminal(Store(), lab, "02", "share");
  const std::string t3 = RegisterSeatTerminal(Store(), lab, "03", "share");
  Camera(SeatOf(t3), "top");
  auto ws1 = Connect(t1);
  auto ws3 = Connect(t3);
  const int64_t id = Session(lab);
  // Seeded after the session started and without a terminal. A plain seat share accepts such a
  // seat, as the camera test shows, but a demonstration refuses it as presenter.
  const int64_t outside = SeedSeat(Store(), lab, "04");

  const struct {
    json body;
    std::string error;
  } refused[] = {
      {{{"enabled", true}, {"share_kind", "student_demo"}, {"seat_id", outside}},
       "presenter seat not found"},
      {{{"enabled", true},
        {"share_kind", "student_demo"},
        {"seat_id", SeatOf(t3)},
        {"target_seat_nos", {"03", "09"}}},
       "no audience seats"},
      {{{"enabled", true}, {"share_kind", "student_demo"}}, "presenter seat not found"},
  };
  // In the second case "03" is the presenter and "09" is no seat of this room, so removing both
  // leaves an empty audience, which is an error and not a share to everyone. Leaving out seat_id
  // gives the same answer as an unknown presenter.
  for (const auto& c : refused) {
    HttpResult f = Share(id, c.body);
    EXPECT_EQ(f.status, 400) << c.body;
    EXPECT_EQ(Err(f), c.error) << c.body;
  }

  HttpResult r = Share(id, {{"enabled", true},
                            {"share_kind", "student_demo"},
                            {"seat_id", SeatOf(t3)},
                            {"sync_display", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  json share = r.Json();
  EXPECT_EQ(share["share_kind"], "student_demo");
  EXPECT_EQ(share["source_type"], "seat_rtsp");
  EXPECT_EQ(share["seat_no"], "03");
  EXPECT_EQ(share["title"], "学生示范 · 03");
  // No targets were sent, so the server fills in the other seats that have terminals. Presenter 03
  // is left out, and so is seat 04, which has none.
  EXPECT_EQ(share["target_seat_nos"], json({"01", "02"}));

  // The presenter gets this message in place of the share. Its audience_count of 2 matches the two
  // target seats above.
  json m = ws3->ReadType("lesson.demo_presenter");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], json({{"active", true},
                                {"session_id", id},
                                {"seat_no", "03"},
                                {"title", "学生示范 · 03"},
                                {"audience_count", 2},
                                {"demo_mode", "window"}}));
  m = ws1->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], share);
  // The presenter's own view stays empty while the audience reads the full share, so a terminal
  // that asks the route does not end up showing its own picture.
  EXPECT_EQ(DeviceShare(t3), json({{"item", nullptr}}));
  EXPECT_EQ(DeviceShare(t2)["item"], share);

  // The wall shows the presenter alone.
  json wall = StoredWall(id);
  EXPECT_EQ(wall["layout"], "single");
  ASSERT_EQ(wall["slots"].size(), 1u) << wall;
  EXPECT_EQ(wall["slots"][0]["source_type"], "seat_rtsp");
  EXPECT_EQ(wall["slots"][0]["seat_id"], SeatOf(t3));
  EXPECT_EQ(wall["slots"][0]["seat_no"], "03");
  EXPECT_EQ(wall["slots"][0]["label"], "学生示范 · 03");
  // Wall and terminals must play the same stream.
  EXPECT_EQ(wall["slots"][0]["stream_name"], share["stream_name"]);

  // Chosen targets keep their order; the presenter is never among them.
  r = Share(id, {{"enabled", true},
                 {"share_kind", "student_demo"},
                 {"seat_id", SeatOf(t3)},
                 {"title", "03 号示范"},
                 {"demo_mode", "fullscreen"},
                 {"target_seat_nos", {"02", "03", "01"}}});
  ASSERT_EQ(r.status, 200) << r.body;
  // From "02", "03", "01" the presenter is taken out and the rest stays as sent, not sorted.
  EXPECT_EQ(r.Json()["target_seat_nos"], json({"02", "01"}));
  EXPECT_EQ(r.Json()["title"], "03 号示范");
  // Changing a running demonstration tells the presenter again, now with the new mode.
  m = ws3->ReadType("lesson.demo_presenter");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["demo_mode"], "fullscreen");

  // Ending goes to the whole room (the first share the presenter hears of), then tells the
  // presenter, with no audience.
  r = Share(id, {{"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  m = ws3->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["enabled"], false);
  m = ws3->ReadType("lesson.demo_presenter");
  ASSERT_FALSE(m.is_null());
  // Seat and title come from the share that just ended, hence the second title, "03 号示范". The
  // count and the mode are cleared.
  EXPECT_EQ(m["payload"], json({{"active", false},
                                {"session_id", id},
                                {"seat_no", "03"},
                                {"title", "03 号示范"},
                                {"audience_count", 0},
                                {"demo_mode", ""}}));
}

TEST_F(LiveShareApi, DualComparisonShowsTwoSeatCameras) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t5 = RegisterSeatTerminal(Store(), lab, "05", "share");
  Camera(SeatOf(t5), "top");
  // This seat has a camera but no terminal, so it can be shown although the share has no seat
  // number for it. The next seat has neither.
  const int64_t lone = SeedSeat(Store(), lab, "11");
  Camera(lone, "side");
  const int64_t bare = SeedSeat(Store(), lab, "12");
  const int64_t id = Session(lab);

  HttpResult r = Share(id, {{"enabled", true},
                            {"share_kind", "dual_compare"},
                            {"streams",
                             {{{"seat_id", SeatOf(t5)}},
                              {{"seat_id", lone}, {"role", " side "}},
                              {{"seat_id", bare}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  ojson share = Ordered(r);
  EXPECT_EQ(Keys(share),
            (Strings{"session_id", "enabled", "source_type", "title", "seat_id", "seat_no", "role",
                     "url", "webrtc_url", "stream_name", "stream_mp4_url", "layout", "streams",
                     "share_kind", "demo_mode", "updated_at"}));
  EXPECT_EQ(share["title"], "双路比对");
  EXPECT_EQ(share["layout"], "dual");
  EXPECT_EQ(share["source_type"], "seat_rtsp");
  // Three pictures were sent and two come back. The third, from the seat without a camera, does
  // not cause a refusal here, whereas the same seat in second place is refused below.
  ASSERT_EQ(share["streams"].size(), 2u);
  const ojson& a = share["streams"][0];
  const ojson& b = share["streams"][1];
  EXPECT_EQ(Keys(a), (Strings{"seat_id", "seat_no", "role", "label", "url", "webrtc_url",
                              "stream_name", "stream_mp4_url"}));
  // A label joins the seat number and the role's display name. Without a seat number it uses the
  // picture's position counted from 1, so the second picture becomes "画面2".
  EXPECT_EQ(a["label"], "05 · 俯视");
  EXPECT_EQ(b["label"], "画面2 · 侧视");
  EXPECT_FALSE(b.contains("seat_no"));
  EXPECT_EQ(b["role"], "side");
  EXPECT_EQ(b["stream_mp4_url"], MP4(b["stream_name"].get<std::string>()));
  // The share's own seat and link fields repeat the first picture, so a client that reads no
  // streams list still has something to play.
  EXPECT_EQ(share["seat_no"], "05");
  EXPECT_EQ(share["url"], a["url"]);

  // The last two bodies carry no share_kind: a list of two streams is enough to be checked as a
  // comparison. Positions in the error texts count from 1.
  const struct {
    json body;
    std::string error;
  } refused[] = {
      {{{"enabled", true}, {"share_kind", "dual_compare"}, {"streams", {{{"seat_id", lone}}}}},
       "dual_compare requires two streams"},
      {{{"enabled", true}, {"streams", {{{"role", "top"}}, {{"seat_id", lone}}}}},
       "stream 1: seat_id required"},
      {{{"enabled", true},
        {"streams", {{{"seat_id", lone}}, {{"seat_id", bare}, {"role", "front"}}}}},
       "stream 2: no preview for seat " + std::to_string(bare) + " role front"},
  };
  for (const auto& c : refused) {
    HttpResult f = Share(id, c.body);
    EXPECT_EQ(f.status, 400) << c.body;
    EXPECT_EQ(Err(f), c.error) << c.body;
  }
  // A picture that is not an object is a body that does not bind.
  HttpResult f = Share(id, {{"enabled", true}, {"streams", {{{"seat_id", "x"}}, json::object()}}});
  EXPECT_EQ(f.status, 400) << f.body;
}

TEST_F(LiveShareApi, SessionAndTerminalRefusals) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "share");
  const int64_t pending = Session(lab, false);

  // Adding 1000 gives an id that no session here has. The request is sent twice, once for the text
  // and once for the status.
  EXPECT_EQ(Err(Get(LessonPath(pending + 1000, "/live-share"), teacher_)), "not found");
  EXPECT_EQ(Get(LessonPath(pending + 1000, "/live-share"), teacher_).status, 404);
  HttpResult r = Share(pending, {{"enabled", true}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
  r = Share(pending + 1000, {{"enabled", true}});
  EXPECT_EQ(r.status, 404);
  // Put takes a json value and cannot send a broken body, so this goes out raw. The answer is 400
  // although the session is not running, which shows that the body is parsed before the 409 check.
  r = SendRaw("PUT", LessonPath(pending, "/live-share"), "{", "application/json", teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(Err(r).empty());

  // A terminal without a running session reads no share; without credentials it is refused.
  EXPECT_EQ(DeviceShare(t1), json({{"item", nullptr}}));
  r = Get("/api/v1/device/live-share");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  // The device id is real and only the token is wrong: that is 403, while sending no credentials
  // at all is 401.
  r = Get("/api/v1/device/live-share", {{"X-Device-ID", t1}, {"Authorization", "Bearer wrong"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "invalid_token");

  // Readers may look; only teachers change it.
  httpclient::Headers viewer = SeedStaff("share_viewer", "viewer");
  EXPECT_EQ(Get(LessonPath(pending, "/live-share"), viewer).status, 200);
  // The session is not running either, yet the answer is 403 and not 409, so the role is checked
  // before the session's state. Share would send the teacher's headers, hence the direct Put.
  EXPECT_EQ(Put(LessonPath(pending, "/live-share"), {{"enabled", true}}, viewer).status, 403);
}

TEST_F(LiveShareApi, ReplaySharesASessionRecordingOrALink) {
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "share");
  const std::string t2 = RegisterSeatTerminal(Store(), lab, "02", "share");
  const std::string t5 = RegisterSeatTerminal(Store(), lab, "05", "share");
  auto ws1 = Connect(t1);
  auto ws5 = Connect(t5);
  const int64_t id = Session(lab);
  // A second running session in its own lab, so that a recording can belong to a session other
  // than the one replaying it.
  const int64_t other = Session(SeedLab(Store(), "共享室"));
  const std::string replay = LessonPath(id, "/replay-to-terminals");

  // A seat recording is shared through a fresh link of its object, also over the body's link.
  const std::string key = "recordings/sessions/" + std::to_string(id) + "/05_top.mp4";
  const int64_t seat_rec = Recording(id, SeatOf(t5), "top", "completed", key);
  // Both a recording and a link are given, and the recording wins: the link checked below points
  // at its object, not at the body's address.
  HttpResult r = Post(replay,
                      {{"recording_id", seat_rec},
                       {"video_url", "http://elsewhere/x.mp4"},
                       {"target_seat_nos", {"01", " 02"}}},
                      teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json share = r.Json();
  EXPECT_EQ(share["source_type"], "video_url");
  EXPECT_EQ(share["title"], "座位 05 操作回放");
  EXPECT_EQ(share["role"], "top");
  EXPECT_EQ(share["demo_mode"], "window");
  EXPECT_EQ(share["target_seat_nos"], json({"01", "02"}));
  const std::string link = share["video_url"];
  // The signature cannot be predicted, so the test looks for the object's file name and the
  // presence of a signature.
  EXPECT_NE(link.find("/05_top.mp4"), std::string::npos) << link;
  EXPECT_NE(link.find("X-Amz-Signature="), std::string::npos) << link;
  EXPECT_FALSE(share.contains("stream_name"));
  EXPECT_FALSE(share.contains("stream_mp4_url"));
  json m = ws1->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], share);
  EXPECT_EQ(DeviceShare(t2)["item"], share);
  // Seat 05 is the one recorded, but it is not among the targets and so gets nothing.
  EXPECT_EQ(DeviceShare(t5), json({{"item", nullptr}}));
  EXPECT_EQ(SessionEvents(id, "replay_to_terminals"),
            (std::vector<json>{{{"title", "座位 05 操作回放"}}}));
  // A replay is stored and pushed like a live share but logged under its own event name, so counts
  // of live_share_updated leave replays out.
  EXPECT_TRUE(SessionEvents(id, "live_share_updated").empty());

  // A teacher screen recording, to the whole room in full screen.
  const int64_t screen =
      Recording(id, std::nullopt, "teacher_screen", "completed",
                "recordings/sessions/" + std::to_string(id) + "/teacher_screen.mp4");
  r = Post(replay, {{"recording_id", screen}, {"demo_mode", "fullscreen"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["title"], "教师演示回放");
  EXPECT_EQ(r.Json()["demo_mode"], "fullscreen");
  EXPECT_FALSE(r.Json().contains("target_seat_nos"));
  // The first replay went to seats 01 and 02, so the first share message this socket reads must be
  // the teacher's recording.
  m = ws5->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["title"], "教师演示回放");

  // A link alone, and a given title.
  r = Post(replay, {{"recording_id", 0}, {"video_url", " http://videos.example/b.mp4 "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["title"], "课堂录像回放");
  EXPECT_EQ(r.Json()["video_url"], "http://videos.example/b.mp4");
  r = Post(replay, {{"recording_id", seat_rec}, {"title", " 回看 "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["title"], "回看");

  // Two ways of not being ready: the first recording is still being written, the second is marked
  // completed but has no object key to link to.
  const int64_t writing = Recording(id, SeatOf(t1), "side", "recording", "k1");
  const int64_t no_key = Recording(id, SeatOf(t1), "top", "completed", "");
  const int64_t foreign = Recording(other, std::nullopt, "teacher_screen", "completed", "k2");
  const struct {
    json body;
    int status;
    std::string error;
  } refused[] = {
      {{{"recording_id", writing}}, 400, "recording is not ready"},
      {{{"recording_id", no_key}}, 400, "recording is not ready"},
      {{{"recording_id", foreign}}, 400, "recording does not belong to session"},
      {{{"recording_id", foreign + 1000}}, 400, "recording not found"},
      {{{"recording_id", -3}}, 400, "video_url or recording_id required"},
      {{{"video_url", "  "}}, 400, "video_url or recording_id required"},
      {{{"video_url", 5}}, 400, ""},
  };
  // An empty expected error means that just the status is checked, as for the link of the wrong
  // type, whose text is not pinned.
  for (const auto& c : refused) {
    HttpResult f = Post(replay, c.body, teacher_);
    EXPECT_EQ(f.status, c.status) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(Err(f), c.error) << c.body;
    }
  }

  // Only a running lesson replays.
  const int64_t exam = Session(SeedLab(Store(), "共享室"), true, "exam");
  const int64_t pending = Session(SeedLab(Store(), "共享室"), false);
  // The exam is running but is not a lesson, and the other is a lesson that has not started. Both
  // conditions give the same 409 text.
  for (int64_t s : {exam, pending}) {
    r = Post(LessonPath(s, "/replay-to-terminals"), {{"video_url", "http://v/1.mp4"}}, teacher_);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(Err(r), "session is not a running lesson");
  }
  r = Post(LessonPath(id + 100000, "/replay-to-terminals"), {{"video_url", "http://v/1.mp4"}},
           teacher_);
  EXPECT_EQ(r.status, 404);
}

TEST_F(LiveShareApi, AMediaServerFailureIsTheRoutesFailure) {
  // A media server that fails while the teacher stream is set up is the route's failure (500
  // with the route's text), not a refusal of the share; nothing is stored or pushed.
  const int64_t lab = SeedLab(Store(), "共享室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "share");
  const int64_t id = Session(lab);
  go2rtc_->SetReply("/api/streams", 500, "boom");
  HttpResult r = Share(id, {{"enabled", true}, {"stream_name", "desk_fail"}});
  go2rtc_->ClearReply("/api/streams");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "update failed");
  EXPECT_EQ(Get(LessonPath(id, "/live-share"), teacher_).body, R"({"enabled":false})");
  EXPECT_EQ(DeviceShare(t1), json({{"item", nullptr}}));
  EXPECT_TRUE(SessionEvents(id, "live_share_updated").empty());

  // The same share once the media server answers again.
  r = Share(id, {{"enabled", true}, {"stream_name", "desk_fail"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["stream_name"], "desk_fail");
}

}  // namespace
}  // namespace orvella::testing
