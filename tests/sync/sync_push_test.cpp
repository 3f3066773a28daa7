// What a school sends its upper node, over HTTP between two servers: a lesson that ends while
// the upper node does not answer ends at once, its push is retried from one outbox row with the
// back-off and arrives once the upper node answers again, then its recording and files follow;
// exam progress, the terminal figures and the analytics of an exam task arrive as well.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/relay.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

s3::Client& PushS3() {
  static s3::Client client(TestS3Config());
  return client;
}

class SyncSessionPush : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(EnsureBucket(PushS3(), "videos"));
    ASSERT_TRUE(EnsureBucket(PushS3(), "sync"));
    upper_ = new UpperNode("J-PUSH");
    // The school reaches its upper node through a relay that can stop passing bytes.
    relay_ = new FreezingRelay("127.0.0.1", upper_->srv.Port());
    url_ = "http://127.0.0.1:" + std::to_string(relay_->port());
    StartServer({.extra_yaml = SyncYaml(url_,
                                        "  recording_sync: true\n"
                                        "  submission_file_sync: true\n")});
    HttpResult r = LinkAndRegister(Srv(), admin_, url_, "J-PUSH");
    ASSERT_EQ(r.status, 200) << r.body;
    code_ = r.Json()["school_code"];
    child_ = Upper()
                 .QueryRow("SELECT id FROM registered_schools WHERE school_code = $1", code_)[0]
                 .as<int64_t>();
  }
  static void TearDownTestSuite() {
    StopServer();
    delete relay_;
    delete upper_;
    relay_ = nullptr;
    upper_ = nullptr;
  }

 protected:
  static pg::Pool& Upper() { return upper_->srv.Db().Pool(); }
  // The session's outbox rows: how many, and the first one's status, retries and whether it
  // is due only after 20 seconds or more.
  struct OutboxState {
    int64_t rows = 0;
    std::string status;
    int retries = 0;
    bool backed_off = false;
    std::string last_error;
  };
  static OutboxState SessionOutbox(int64_t session) {
    pg::Result r = Db().Query(
        "SELECT status, retry_count, next_retry_at > now() + interval '20 seconds',"
        " COALESCE(last_error, '') FROM sync_outbox WHERE event_type = 'session.finished'"
        " AND (payload_json->>'session_id')::bigint = $1 ORDER BY id",
        session);
    OutboxState s;
    s.rows = static_cast<int64_t>(r.size());
    if (!r.empty()) {
      s.status = r[0][0].as<std::string>();
      s.retries = r[0][1].as<int>();
      s.backed_off = r[0][2].as<bool>();
      s.last_error = r[0][3].as<std::string>();
    }
    return s;
  }
  static std::string LogStatus(const std::string& table, const std::string& key, int64_t id,
                               const std::string& column = "status") {
    pg::Result r =
        Db().Query("SELECT " + column + " FROM " + table + " WHERE " + key + " = $1", id);
    return r.empty() ? "" : r[0][0].as<std::string>();
  }

  static inline UpperNode* upper_ = nullptr;
  static inline FreezingRelay* relay_ = nullptr;
  static inline std::string url_;
  static inline std::string code_;
  static inline int64_t child_ = 0;
};

TEST_F(SyncSessionPush, ALessonEndedWhileTheUpperStallsArrivesLaterFromOneOutboxRow) {
  Classroom room = MakeClassroom({.seat_nos = {"01"}, .status = ""});
  const int64_t id = TeacherSession("同步课", room.experiment, room.lab);
  // The seat's submission with its answer card, and a finished recording of its camera, as
  // the terminal's upload and the recorder leave them.
  const std::string stem = "sync-it/" + code_ + "/" + std::to_string(id) + "/";
  PushS3().PutObject("videos", stem + "card.jpg", "card-bytes", {.content_type = "image/jpeg"});
  PushS3().PutObject("videos", stem + "top.mp4", "video-bytes", {.content_type = "video/mp4"});
  const int64_t sub =
      Db().QueryRow(
              "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
              " VALUES ($1, $2, '01', 'submitted', now()) RETURNING id",
              id, room.devices[0])[0]
          .as<int64_t>();
  const int64_t file =
      Db().QueryRow(
              "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, "
              "size_bytes,"
              " content_type, md5) VALUES ($1, 'answer_card', 'videos', $2, 10, 'image/jpeg', 'm5')"
              " RETURNING id",
              sub, stem + "card.jpg")[0]
          .as<int64_t>();
  const int64_t rec =
      Db().QueryRow(
              "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key, "
              "status,"
              " size_bytes, ended_at) VALUES ($1, $2, 'top', 'videos', $3, 'completed', 11, now())"
              " RETURNING id",
              id, room.seats[0], stem + "top.mp4")[0]
          .as<int64_t>();

  // The upper node stalls: connections open, nothing answers within the 3 s deadline. The
  // lesson ends before the push has even failed.
  relay_->Freeze();
  HttpResult r = Post(LessonPath(id, "/end"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(LogStatus("sync_outbound_log", "session_id", id), "");

  // The push fails, and its one outbox row is retried by the worker with the back-off: no new
  // row a tick. Two more runs of the worker pass, each seen by a row of a type that ends at
  // once.
  ASSERT_TRUE(Await([&] { return SessionOutbox(id).retries >= 1; }));
  EXPECT_EQ(LogStatus("sync_outbound_log", "session_id", id), "failed");
  for (int run = 0; run < 2; ++run) {
    const int64_t marker =
        Db().QueryRow("INSERT INTO sync_outbox (event_type) VALUES ('worker.run') RETURNING id")[0]
            .as<int64_t>();
    ASSERT_TRUE(Await([&] { return LogStatus("sync_outbox", "id", marker) == "done"; })) << run;
  }
  OutboxState o = SessionOutbox(id);
  EXPECT_EQ(o.rows, 1);
  EXPECT_EQ(o.status, "pending");
  EXPECT_EQ(o.retries, 1);
  EXPECT_TRUE(o.backed_off);
  EXPECT_FALSE(o.last_error.empty());
  // A push on demand of everything unsynced fails as well, and adds no row.
  EXPECT_EQ(Post("/api/v1/sync/push-pending", json::object()).Json()["pushed"], 0);
  EXPECT_EQ(SessionOutbox(id).rows, 1);

  // The upper node answers again; the back-off's wait is cut short.
  relay_->Thaw();
  Db().Exec(
      "UPDATE sync_outbox SET next_retry_at = now() WHERE event_type = 'session.finished'"
      " AND (payload_json->>'session_id')::bigint = $1",
      id);
  ASSERT_TRUE(Await([&] { return SessionOutbox(id).status == "done"; }));
  EXPECT_EQ(SessionOutbox(id).rows, 1);
  EXPECT_EQ(LogStatus("sync_outbound_log", "session_id", id), "success");
  pg::Result got = Upper().Query(
      "SELECT id, title, origin_school_code, submitted, total_seats FROM synced_sessions"
      " WHERE school_id = $1 AND external_session_id = $2",
      child_, id);
  ASSERT_EQ(got.size(), 1u);
  const int64_t synced = got[0][0].as<int64_t>();
  EXPECT_EQ(got[0][1].as<std::string>(), "同步课");
  EXPECT_EQ(got[0][2].as<std::string>(), code_);
  EXPECT_EQ(got[0][3].as<int>(), 1);
  EXPECT_EQ(got[0][4].as<int>(), 1);

  // Then its files, each logged once it arrived.
  ASSERT_TRUE(Await([&] {
    return LogStatus("sync_recording_outbound_log", "recording_id", rec) == "success" &&
           LogStatus("sync_submission_file_outbound_log", "submission_file_id", file) == "success";
  }));
  pg::Row up_rec = Upper().QueryRow(
      "SELECT bucket, object_key, size_bytes FROM synced_session_recordings"
      " WHERE synced_session_id = $1 AND external_recording_id = $2",
      synced, rec);
  EXPECT_EQ(up_rec[2].as<int64_t>(), 11);
  EXPECT_EQ(PushS3().GetObject(up_rec[0].as<std::string>(), up_rec[1].as<std::string>()),
            "video-bytes");
  pg::Row up_file = Upper().QueryRow(
      "SELECT f.file_synced, f.bucket, f.object_key FROM synced_submission_files f"
      " JOIN synced_submissions s ON s.id = f.synced_submission_id"
      " WHERE s.synced_session_id = $1 AND f.external_file_id = $2",
      synced, file);
  EXPECT_TRUE(up_file[0].as<bool>());
  EXPECT_EQ(PushS3().GetObject(up_file[1].as<std::string>(), up_file[2].as<std::string>()),
            "card-bytes");
}

TEST_F(SyncSessionPush, FilesGoUpOnDemandByKind) {
  // A finished lesson pushed with both uploads switched off for this push.
  Classroom room = MakeClassroom({.name = "按需上传", .seat_nos = {"01"}, .status = "finished"});
  const std::string stem = "sync-it/" + code_ + "/" + std::to_string(room.session) + "/";
  const int64_t sub =
      Db().QueryRow(
              "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
              " VALUES ($1, $2, '01', 'submitted', now()) RETURNING id",
              room.session, room.devices[0])[0]
          .as<int64_t>();
  auto file = [&](const std::string& role, const std::string& name, const std::string& bytes) {
    PushS3().PutObject("videos", stem + name, bytes, {});
    return Db()
        .QueryRow(
            "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, "
            "size_bytes)"
            " VALUES ($1, $2, 'videos', $3, $4) RETURNING id",
            sub, role, stem + name, static_cast<int64_t>(bytes.size()))[0]
        .as<int64_t>();
  };
  const int64_t card = file("answer_card", "card.jpg", "card");
  const int64_t video = file("video_main", "main.mp4", "main-video");
  PushS3().PutObject("videos", stem + "side.mp4", "side", {});
  const int64_t rec =
      Db().QueryRow(
              "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key, "
              "status,"
              " size_bytes, ended_at) VALUES ($1, $2, 'side', 'videos', $3, 'completed', 4, now())"
              " RETURNING id",
              room.session, room.seats[0], stem + "side.mp4")[0]
          .as<int64_t>();
  HttpResult r = Post("/api/v1/sync/sessions/" + std::to_string(room.session) + "/push",
                      {{"recording_sync", false}, {"submission_file_sync", false}});
  ASSERT_EQ(r.status, 200) << r.body;

  // Each kind on demand. The uploads run one after the other on their own task, so the session
  // push's (none) are over by the time an on-demand one answers.
  struct Step {
    const char* path;
    int64_t pushed;
  };
  const Step steps[] = {{"/api/v1/sync/push-answer-sheets", 1},
                        {"/api/v1/sync/push-submission-files", 1},
                        {"/api/v1/sync/push-recordings", 1},
                        {"/api/v1/sync/push-submission-files", 0}};
  auto card_log = [&] {
    return LogStatus("sync_submission_file_outbound_log", "submission_file_id", card);
  };
  auto video_log = [&] {
    return LogStatus("sync_submission_file_outbound_log", "submission_file_id", video);
  };
  auto rec_log = [&] { return LogStatus("sync_recording_outbound_log", "recording_id", rec); };
  const std::string after[][3] = {{"success", "", ""},
                                  {"success", "success", ""},
                                  {"success", "success", "success"},
                                  {"success", "success", "success"}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    r = Post(steps[i].path, json::object());
    ASSERT_EQ(r.status, 200) << steps[i].path << " " << r.body;
    EXPECT_EQ(r.Json()["pushed"], steps[i].pushed) << i;
    EXPECT_EQ(card_log(), after[i][0]) << i;
    EXPECT_EQ(video_log(), after[i][1]) << i;
    EXPECT_EQ(rec_log(), after[i][2]) << i;
  }
}

TEST_F(SyncSessionPush, AnUnknownSessionAnswersTheLoadsRefusal) {
  for (const char* id : {"999999999", "abc"}) {
    HttpResult r = Post(std::string("/api/v1/sync/sessions/") + id + "/push", json::object());
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(r.body, R"({"error":"not found"})") << id;
  }
}

TEST_F(SyncSessionPush, OutboxRowsOfGoneSessionsEndAndLapsedClaimsAreTakenAgain) {
  // Rows another process left: its claim lapsed (the process ended mid-push), a claim still
  // held, and a row of a session that is gone.
  const int64_t lapsed = MakeClassroom({.name = "租约过期", .status = "finished"}).session;
  const int64_t held = MakeClassroom({.name = "租约有效", .status = "finished"}).session;
  auto row = [](int64_t session, const std::string& status, const std::string& lease) {
    return Db()
        .QueryRow(
            "INSERT INTO sync_outbox (event_type, payload_json, status, lease_until)"
            " VALUES ('session.finished', json_build_object('session_id', $1::bigint), $2, " +
                lease + ") RETURNING id",
            session, status)[0]
        .as<int64_t>();
  };
  const int64_t r_lapsed = row(lapsed, "processing", "now() - interval '1 minute'");
  const int64_t r_held = row(held, "processing", "now() + interval '1 hour'");
  const int64_t r_gone = row(999999999, "pending", "NULL");
  auto status = [](int64_t row_id) {
    return Db()
        .QueryRow("SELECT status FROM sync_outbox WHERE id = $1", row_id)[0]
        .as<std::string>();
  };
  ASSERT_TRUE(Await([&] { return status(r_lapsed) == "done" && status(r_gone) == "done"; }));
  EXPECT_EQ(LogStatus("sync_outbound_log", "session_id", lapsed), "success");
  EXPECT_EQ(Upper()
                .QueryRow("SELECT COUNT(*) FROM synced_sessions WHERE school_id = $1"
                          " AND external_session_id = $2",
                          child_, lapsed)[0]
                .as<int64_t>(),
            1);
  EXPECT_EQ(status(r_held), "processing");
  EXPECT_EQ(LogStatus("sync_outbound_log", "session_id", held), "");
  // Nothing retries the gone session.
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM sync_outbox WHERE"
                          " (payload_json->>'session_id')::bigint = 999999999")[0]
                .as<int64_t>(),
            1);
}

TEST_F(SyncSessionPush, ProgressFiguresAndAnalyticsArrive) {
  // An active exam task: the heartbeat reports its progress. The node logs a push once the
  // upper node has answered, and the upper node stores it before it answers.
  const int64_t task = SeedExamTask(Db(), "active");
  ASSERT_TRUE(Await([&] {
    return LogStatus("exam_execution_sync_log", "exam_task_id", task, "last_status") == "success";
  }));
  EXPECT_EQ(Upper()
                .QueryRow("SELECT COUNT(*) FROM synced_exam_executions WHERE school_id = $1"
                          " AND external_exam_task_id = $2",
                          child_, task)[0]
                .as<int64_t>(),
            1);

  // A terminal registers: the node's figures follow.
  const std::string dev = TerminalID("sync-fig", "1");
  const int64_t lab = SeedLab(Store(), "同步机房");
  SeedSeat(Store(), lab, "01", "SN-" + dev);
  HttpResult reg = Post("/api/v1/device/register",
                        {{"device_id", dev}, {"device_sn", "SN-" + dev}, {"platform", "w"}}, {});
  ASSERT_EQ(reg.status, 200) << reg.body;
  const int64_t total = Db().QueryRow("SELECT COUNT(*) FROM client_devices")[0].as<int64_t>();
  ASSERT_TRUE(Await([&] {
    return Upper()
               .QueryRow(
                   "SELECT COALESCE(stats_lab_terminals_total, -1) FROM registered_schools"
                   " WHERE id = $1",
                   child_)[0]
               .as<int64_t>() == total;
  }));

  // The analytics of the task on demand.
  HttpResult r =
      Post("/api/v1/sync/exam-tasks/" + std::to_string(task) + "/push-analytics", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"pushed"})");
  pg::Result an = Upper().Query(
      "SELECT report_json::text FROM synced_exam_analytics WHERE school_id = $1"
      " AND external_exam_task_id = $2",
      child_, task);
  ASSERT_EQ(an.size(), 1u);
  EXPECT_EQ(json::parse(an[0][0].as<std::string>())["scope"], "exam_task");
  r = Post("/api/v1/sync/exam-tasks/999999999/push-analytics", json::object());
  EXPECT_EQ(r.status, 400);
}

}  // namespace
}  // namespace orvella::testing
