// Stream publishing by terminals over HTTP: stream registration (token refusal form) and the
// teacher desktop endpoints (usual refusal form plus a teacher account, rate-limited), on a
// server whose media server is switched off (the orchestrator makes no request).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class DeviceStreams : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"session_devices", "sessions", "client_devices", "seats", "labs"});
    seat_ = SeedSeat(Store(), SeedLab(Store(), "Lab"), "01");
    RegisterTerminal(Store(), "seated", seat_);
    RegisterTerminal(Store(), "loose", std::nullopt);
    RegisterTerminal(Store(), "off", seat_, "disabled");
  }

  static HttpResult Register(const json& body, const httpclient::Headers& as) {
    return Post("/api/v1/device/stream/register", body, as);
  }
  static json Desktop(const std::string& user, const std::string& password) {
    return {{"teacher_username", user}, {"teacher_password", password}};
  }
  static HttpResult Publish(const json& body, const httpclient::Headers& as) {
    return Post("/api/v1/device/teacher-desktop/publish", body, as);
  }

  int64_t seat_ = 0;
};

TEST_F(DeviceStreams, RegistrationRefusalsInTheTokenForm) {
  const json ok = {{"streams", {{{"role", "top"}, {"publish_url", "rtsp://x/a"}}}}};
  const struct {
    httpclient::Headers as;
    int status;
    const char* error;
  } cases[] = {
      {{}, 401, "missing device credentials"},
      {TerminalHeaders("seated", "wrong"), 401, "invalid_token"},
      {TerminalHeaders("nobody"), 403, "not_registered"},
      {TerminalHeaders("off"), 403, "device_disabled"},
      {TerminalHeaders("loose"), 400, "device not bound to seat"},
  };
  for (const auto& c : cases) {
    HttpResult r = Register(ok, c.as);
    EXPECT_EQ(r.status, c.status) << c.error << ": " << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // The seat is checked before the body.
  EXPECT_EQ(Err(Register(json::object(), TerminalHeaders("loose"))), "device not bound to seat");
}

TEST_F(DeviceStreams, RegistrationBodyChecks) {
  const std::string long_role(33, 'r');
  const struct {
    json body;
    const char* error;
  } cases[] = {
      {json::object(),
       "Key: 'streams' Error:Field validation for 'streams' failed on the 'required' tag"},
      {{{"streams", json::array()}},
       "Key: 'streams' Error:Field validation for 'streams' failed on the 'min' tag"},
      {{{"streams", "top"}}, "json: cannot unmarshal string into field streams of type array"},
      {{{"streams", {1}}}, "json: cannot unmarshal number into field streams[0] of type object"},
      {{{"streams", {{{"role", "top"}, {"publish_url", "u"}}, {{"publish_url", "u"}}}}},
       "Key: 'streams[1].role' Error:Field validation for 'role' failed on the 'required' tag"},
      {{{"streams", {{{"role", long_role}, {"publish_url", "u"}}}}},
       "Key: 'streams[0].role' Error:Field validation for 'role' failed on the 'max' tag"},
      {{{"streams", {{{"role", "top"}, {"publish_url", std::string(513, 'u')}}}}},
       "Key: 'streams[0].publish_url' Error:Field validation for 'publish_url' failed on the 'max' "
       "tag"},
  };
  for (const auto& c : cases) {
    HttpResult r = Register(c.body, TerminalHeaders("seated"));
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
}

TEST_F(DeviceStreams, RegistrationCountsTheWellFormedStreams) {
  // Without a media orchestrator nothing is made on a media server, but the count stands.
  const json body = {{"streams",
                      {{{"role", "top"}, {"publish_url", "rtsp://h/a"}},
                       {{"role", "side"}, {"publish_url", "   "}},
                       {{"role", "  "}, {"publish_url", "rtsp://h/c"}},
                       {{"role", " front "}, {"publish_url", "rtsp://h/d"}}}}};
  HttpResult r = Register(body, TerminalHeaders("seated"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"registered":2})");
}

TEST_F(DeviceStreams, TeacherDesktopChecksBodyThenTerminalThenTeacher) {
  Srv().SeedUser("desk_teacher", kSeedPassword, "teacher");
  Srv().SeedUser("desk_student", kSeedPassword, "student");
  const int64_t idle = Srv().SeedUser("desk_idle", kSeedPassword, "teacher");
  Db().Exec("UPDATE users SET is_active = FALSE WHERE id = $1", idle);

  // The body is checked before the terminal's credentials are looked at.
  HttpResult none =
      SendRaw("POST", "/api/v1/device/teacher-desktop/publish", "", "application/json", {});
  EXPECT_EQ(none.status, 400) << none.body;
  HttpResult half = Publish({{"teacher_username", "desk_teacher"}}, {});
  EXPECT_EQ(Err(half),
            "Key: 'teacher_password' Error:Field validation for 'teacher_password' failed on the "
            "'required' tag");

  const struct {
    httpclient::Headers as;
    json body;
    int status;
    const char* error;
  } cases[] = {
      {{}, Desktop("desk_teacher", kSeedPassword), 401, "missing device credentials"},
      {TerminalHeaders("seated", "wrong"), Desktop("desk_teacher", kSeedPassword), 403,
       "invalid_token"},
      {TerminalHeaders("nobody"), Desktop("desk_teacher", kSeedPassword), 403, "not_registered"},
      {TerminalHeaders("off"), Desktop("desk_teacher", kSeedPassword), 403, "device_disabled"},
      {TerminalHeaders("loose"), Desktop("   ", kSeedPassword), 400, "请输入教师用户名和密码"},
      {TerminalHeaders("loose"), Desktop("desk_teacher", "wrong"), 401, "教师账号或密码不正确"},
      {TerminalHeaders("loose"), Desktop("desk_nobody", kSeedPassword), 401,
       "教师账号或密码不正确"},
      {TerminalHeaders("loose"), Desktop("desk_idle", kSeedPassword), 401, "教师账号或密码不正确"},
      {TerminalHeaders("loose"), Desktop("desk_student", kSeedPassword), 403,
       "需要教师或管理员账号才能提交落库"},
      // Accepted (the name is trimmed; the terminal needs no seat): the one desktop stream and
      // its publish address; no player addresses while media is off.
      {TerminalHeaders("loose"), Desktop(" desk_teacher ", kSeedPassword), 200, ""},
      {TerminalHeaders("seated"), Desktop("suite_admin", kSeedPassword), 200, ""},
  };
  for (const auto& c : cases) {
    HttpResult r = Publish(c.body, c.as);
    EXPECT_EQ(r.status, c.status) << c.error << ": " << r.body;
    EXPECT_EQ(Err(r), c.error);
    if (r.status != 200) continue;
    json j = r.Json();
    EXPECT_EQ(j["stream_name"], "teacher_desktop");
    EXPECT_EQ(j["rtsp_publish_url"], "rtsp://127.0.0.1:8554/teacher_desktop");
    EXPECT_EQ(j["playback_url"], "");
    EXPECT_EQ(j["webrtc_url"], "");
  }

  HttpResult stop = Post("/api/v1/device/teacher-desktop/stop",
                         Desktop("desk_teacher", kSeedPassword), TerminalHeaders("loose"));
  EXPECT_EQ(stop.status, 200) << stop.body;
  EXPECT_EQ(stop.body, R"({"ok":true})");
  EXPECT_EQ(Err(Post("/api/v1/device/teacher-desktop/stop", Desktop("desk_student", kSeedPassword),
                     TerminalHeaders("loose"))),
            "需要教师或管理员账号才能提交落库");
  EXPECT_EQ(
      Post("/api/v1/device/teacher-desktop/stop", json::object(), TerminalHeaders("loose")).status,
      400);
}

TEST_F(DeviceStreams, WrongTeacherPasswordsAreLimitedPerTerminalAndPerName) {
  Srv().SeedUser("limit_teacher", kSeedPassword, "teacher");
  RegisterTerminal(Store(), "limit-a", std::nullopt);
  RegisterTerminal(Store(), "limit-b", std::nullopt);
  RegisterTerminal(Store(), "limit-c", std::nullopt);
  const json wrong = Desktop("limit_teacher", "wrong");
  const json right = Desktop("limit_teacher", kSeedPassword);

  // Ten wrong attempts from one terminal close it for every name, the right password included.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Publish(wrong, TerminalHeaders("limit-a")).status, 401) << i;
  }
  HttpResult closed = Publish(right, TerminalHeaders("limit-a"));
  EXPECT_EQ(closed.status, 429);
  EXPECT_EQ(Err(closed), "rate_limited");
  EXPECT_EQ(Err(Publish(Desktop("suite_admin", kSeedPassword), TerminalHeaders("limit-a"))),
            "rate_limited");
  // Another terminal still gets through, until the name has had twenty wrong attempts.
  EXPECT_EQ(Publish(right, TerminalHeaders("limit-b")).status, 200);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Publish(wrong, TerminalHeaders("limit-b")).status, 401) << i;
  }
  EXPECT_EQ(Err(Publish(right, TerminalHeaders("limit-c"))), "rate_limited");
  // Other names from a fresh terminal are not touched.
  EXPECT_EQ(Publish(Desktop("suite_teacher", kSeedPassword), TerminalHeaders("limit-c")).status,
            200);
}

}  // namespace
}  // namespace orvella::testing
