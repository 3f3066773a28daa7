#include "internal/middleware/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/runtime/auth/auth.h"
#include "platform/jwt/jwt.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::middleware {
namespace {

// A request with the given headers and body.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Req {
  web::Request req;
  web::Response res;
  web::Context ctx{req, res};
  explicit Req(const HeaderList& headers, std::string body = "") {
    for (const auto& [k, v] : headers) req.headers.Add(k, v);
    req.body = std::move(body);
  }
  Req(const Req&) = delete;  // the context refers to this object's request
};

TEST(BearerToken, TakesWhatFollowsTheExactPrefixElseTheWholeHeader) {
  const struct {
    const char* header;  // nullptr: no header
    const char* want;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"   ", ""},
      {"Bearer abc", "abc"},
      {"  Bearer abc  ", "abc"},     // the header is trimmed first
      {"Bearer  abc", " abc"},       // two blanks: the token begins with one
      {"Bearer ", "Bearer"},         // trimmed to six characters: no prefix, taken whole
      {"bearer abc", "bearer abc"},  // another case: the whole header
      {"BEARER abc", "BEARER abc"},
      {"Bearer\tabc", "Bearer\tabc"},  // not a blank
      {"abc", "abc"},                  // no prefix: the whole header
      {"Token abc", "Token abc"},
  };
  for (const auto& c : cases) {
    Req r(c.header ? HeaderList{{"Authorization", c.header}} : HeaderList{});
    EXPECT_EQ(DeviceBearerToken(r.req), c.want) << (c.header ? c.header : "(none)");
  }
}

TEST(ParseDeviceCredentials, HeaderFirstThenTheBody) {
  const struct {
    const char* device_header;  // nullptr: no header
    const char* auth;           // nullptr: no header
    const char* body;
    const char* want_id;
    const char* want_token;
    bool present;
  } cases[] = {
      {"dev-1", "Bearer tok", "", "dev-1", "tok", true},
      {"  dev-1 ", "Bearer tok", "", "dev-1", "tok", true},
      {"dev-1", "Bearer tok", R"({"device_id":"dev-2"})", "dev-1", "tok", true},  // header wins
      {nullptr, "Bearer tok", R"({"device_id":" dev-2 ","x":1})", "dev-2", "tok", true},
      {"   ", "Bearer tok", R"({"device_id":"dev-2"})", "dev-2", "tok", true},  // blank header
      {nullptr, "Bearer tok", R"({"Device_ID":"dev-3"})", "dev-3", "tok", true},
      {nullptr, "Bearer tok", "", "", "tok", false},
      {nullptr, "Bearer tok", "not json", "", "tok", false},
      {nullptr, "Bearer tok", R"(["dev-2"])", "", "tok", false},
      {nullptr, "Bearer tok", R"({"device_id":7})", "", "tok", false},
      {nullptr, "Bearer tok", R"({"device_id":null})", "", "tok", false},
      {"dev-1", nullptr, "", "dev-1", "", false},  // a device ID without a token
      {"dev-1", "", "", "dev-1", "", false},
      {"dev-1", "Bearer ", "", "dev-1", "Bearer", true},  // refused later as a wrong token
  };
  for (const auto& c : cases) {
    HeaderList headers;
    if (c.device_header) headers.emplace_back("X-Device-ID", c.device_header);
    if (c.auth) headers.emplace_back("Authorization", c.auth);
    Req r(headers, c.body);
    DeviceCredentials got = ParseDeviceCredentials(r.req);
    SCOPED_TRACE(std::string(c.device_header ? c.device_header : "-") + " | " + c.body);
    EXPECT_EQ(got.device_id, c.want_id);
    EXPECT_EQ(got.token, c.want_token);
    EXPECT_EQ(got.present(), c.present);
    EXPECT_EQ(r.req.body, c.body);  // left for the endpoint
  }
}

TEST(RefusalStatus, ThreeForms) {
  const struct {
    const char* code;
    int usual, strict, token;
  } cases[] = {
      {kMissingDeviceCredentials, 401, 401, 401},
      {kInvalidToken, 403, 401, 401},
      {kNotRegistered, 403, 401, 403},
      {kDeviceDisabled, 403, 403, 403},
      {kInternalError, 403, 403, 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalStatus(RefusalForm::kUsual, c.code), c.usual) << c.code;
    EXPECT_EQ(RefusalStatus(RefusalForm::kStrict, c.code), c.strict) << c.code;
    EXPECT_EQ(RefusalStatus(RefusalForm::kToken, c.code), c.token) << c.code;
    try {
      Refuse(RefusalForm::kToken, c.code);
      ADD_FAILURE();
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status(), c.token);
      EXPECT_EQ(e.body(), nlohmann::json({{"error", c.code}}).dump());
    }
  }
}

constexpr const char* kCloudKey = "fake-cloud-key";

// The guard over a real database: registered terminals with local tokens, and tokens of a fake
// cloud signed with the key the guard is given.
class Guard : public testing::StoreSuite {
 protected:
  Guard() : StoreSuite({"client_devices", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab = repository::CreateLab(store(), {"一室", "", "lab", "", ""}).id;
    seat_ = repository::UpsertSeat(store(), lab, "3", "SN-3", "").seat.id;
  }

  // Registers a terminal and returns its new local token.
  std::string Register(const std::string& device_id, std::optional<int64_t> seat = std::nullopt) {
    auth::DeviceToken t = auth::GenerateDeviceToken();
    repository::RegisterDevice(store(), {device_id, "SN", "", "windows", "", seat, t.hash});
    return t.token;
  }
  static std::string Cloud(const std::string& subject, const std::string& typ = "orvella_device",
                           std::chrono::seconds ttl = std::chrono::hours(1),
                           const std::string& key = kCloudKey) {
    nlohmann::ordered_json payload = {{"typ", typ}, {"school", "S-1"}};
    jwt::RegisteredClaims claims;
    claims.subject = subject;
    claims.expires_at = jwt::ToNumericDate(std::chrono::system_clock::now() + ttl);
    jwt::WriteRegisteredClaims(claims, payload);
    return jwt::SignHS256(payload, key);
  }
  // The refusal (status and code) of RequireDevice for a request, or {0, device ID} when it passes.
  std::pair<int, std::string> Outcome(const Req& r, RefusalForm form) {
    try {
      return {0, RequireDevice(store(), r.ctx, form, kCloudKey).device_id};
    } catch (const web::HttpError& e) {
      return {e.status(), nlohmann::json::parse(e.body())["error"].get<std::string>()};
    }
  }
  static Req Auth(const std::string& device_id, const std::string& authorization) {
    return Req(HeaderList{{"X-Device-ID", device_id}, {"Authorization", authorization}});
  }

  int64_t seat_ = 0;

 private:
};

TEST_F(Guard, AcceptsTheCurrentLocalToken) {
  const std::string token = Register("term-1", seat_);
  DeviceCheck ok = CheckDevice(store(), "term-1", token, kCloudKey);
  EXPECT_TRUE(ok.accepted);
  EXPECT_EQ(ok.refusal, "");
  ASSERT_TRUE(ok.device.has_value());
  EXPECT_EQ(ok.device->seat_no, "03");
  EXPECT_EQ(ok.device->lab_name, "一室");

  for (RefusalForm form : {RefusalForm::kUsual, RefusalForm::kStrict, RefusalForm::kToken}) {
    EXPECT_EQ(Outcome(Auth("term-1", "Bearer " + token), form),
              std::make_pair(0, std::string("term-1")));
  }
  EXPECT_EQ(RequireDevice(store(), Auth(" term-1 ", "Bearer " + token).ctx, RefusalForm::kStrict,
                          kCloudKey)
                .device_id,
            "term-1");
  // The token alone, without the prefix, is taken whole.
  EXPECT_EQ(Outcome(Auth("term-1", token), RefusalForm::kUsual).first, 0);

  // The device ID in the body only; the body stays for the endpoint.
  Req body(HeaderList{{"Authorization", "Bearer " + token}}, R"({"device_id":"term-1","cpu":3})");
  EXPECT_EQ(Outcome(body, RefusalForm::kUsual).first, 0);
  EXPECT_EQ(body.req.body, R"({"device_id":"term-1","cpu":3})");
}

TEST_F(Guard, TheCheckWritesNothing) {
  const std::string token = Register("term-1", seat_);
  const char* row =
      "SELECT last_seen_at::text || status || COALESCE(seat_id, 0) || updated_at::text"
      " FROM client_devices WHERE device_id = 'term-1'";
  const std::string before = pool().QueryRow(row)[0].as<std::string>();
  EXPECT_TRUE(CheckDevice(store(), "term-1", token, kCloudKey).accepted);
  EXPECT_EQ(CheckDevice(store(), "term-1", "wrong", kCloudKey).refusal, kInvalidToken);
  EXPECT_EQ(pool().QueryRow(row)[0].as<std::string>(), before);
}

TEST_F(Guard, RefusesInTheFormOfTheEndpoint) {
  const std::string token = Register("term-1");
  Register("term-off");
  pool().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = 'term-off'");

  const struct {
    Req req;
    const char* code;
    int usual, strict, token;
  } cases[] = {
      {Req(HeaderList{}), kMissingDeviceCredentials, 401, 401, 401},
      {Req(HeaderList{{"X-Device-ID", "term-1"}}), kMissingDeviceCredentials, 401, 401, 401},
      {Auth("term-1", ""), kMissingDeviceCredentials, 401, 401, 401},
      {Req(HeaderList{{"Authorization", "Bearer " + token}}), kMissingDeviceCredentials, 401, 401,
       401},
      {Auth("nobody", "Bearer " + token), kNotRegistered, 403, 401, 403},
      {Auth("term-1", "Bearer wrong"), kInvalidToken, 403, 401, 401},
      {Auth("TERM-1", "Bearer " + token), kNotRegistered, 403, 401, 403},
      {Auth("term-1", "bearer " + token), kInvalidToken, 403, 401, 401},   // whole header
      {Auth("term-1", "Bearer  " + token), kInvalidToken, 403, 401, 401},  // leading blank
      {Auth("term-off", "Bearer " + token), kDeviceDisabled, 403, 403, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.req.headers.Get("X-Device-ID") + " " + c.code);
    EXPECT_EQ(Outcome(c.req, RefusalForm::kUsual), std::make_pair(c.usual, std::string(c.code)));
    EXPECT_EQ(Outcome(c.req, RefusalForm::kStrict), std::make_pair(c.strict, std::string(c.code)));
    EXPECT_EQ(Outcome(c.req, RefusalForm::kToken), std::make_pair(c.token, std::string(c.code)));
  }

  // A disabled terminal's record comes back with its refusal.
  DeviceCheck off = CheckDevice(store(), "term-off", "x", kCloudKey);
  EXPECT_FALSE(off.accepted);
  EXPECT_EQ(off.refusal, kDeviceDisabled);
  ASSERT_TRUE(off.device.has_value());
  EXPECT_EQ(off.device->device_id, "term-off");
  DeviceCheck wrong = CheckDevice(store(), "term-1", "x", kCloudKey);
  EXPECT_EQ(wrong.refusal, kInvalidToken);
  EXPECT_FALSE(wrong.device.has_value());
}

TEST_F(Guard, ANewRegistrationRetiresTheOldTokenAndDisplacedTerminalsPass) {
  const std::string first = Register("term-1", seat_);
  const std::string second = Register("term-1", seat_);
  ASSERT_NE(first, second);
  EXPECT_EQ(CheckDevice(store(), "term-1", first, kCloudKey).refusal, kInvalidToken);
  EXPECT_TRUE(CheckDevice(store(), "term-1", second, kCloudKey).accepted);

  pool().Exec("UPDATE client_devices SET status = 'displaced', seat_id = NULL");
  DeviceCheck displaced = CheckDevice(store(), "term-1", second, kCloudKey);
  EXPECT_TRUE(displaced.accepted);
  EXPECT_EQ(displaced.device->status, "displaced");
}

TEST_F(Guard, CloudTokensOfTheSameDeviceOnly) {
  Register("term-1");
  EXPECT_TRUE(CheckDevice(store(), "term-1", Cloud("term-1"), kCloudKey).accepted);
  const struct {
    std::string device_id;
    std::string token;
    const char* code;
  } cases[] = {
      {"term-1", Cloud("term-2"), kInvalidToken},   // another device's
      {"term-1", Cloud("TERM-1"), kInvalidToken},   // byte for byte
      {"term-2", Cloud("term-2"), kNotRegistered},  // no row for it
      {"term-1", Cloud("term-1", "other"), kInvalidToken},
      {"term-1", Cloud("term-1", "orvella_device", std::chrono::hours(-1)), kInvalidToken},
      {"term-1", Cloud("term-1", "orvella_device", std::chrono::hours(1), "another-key"),
       kInvalidToken},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckDevice(store(), c.device_id, c.token, kCloudKey).refusal, c.code) << c.device_id;
  }
  // Without a cloud key no cloud token passes.
  EXPECT_EQ(CheckDevice(store(), "term-1", Cloud("term-1"), "").refusal, kInvalidToken);

  // A disabled terminal is refused whatever its token.
  pool().Exec("UPDATE client_devices SET status = 'disabled'");
  EXPECT_EQ(CheckDevice(store(), "term-1", Cloud("term-1"), kCloudKey).refusal, kDeviceDisabled);
}

// A store that fails to read the terminal refuses it as the terminal protocol's internal error
// (the upload form: its own 500); a database that cannot be reached at all refuses nothing, the
// loss goes on (answered 503 "database unavailable" by the engine).
TEST_F(Guard, AStoreThatCannotBeReadRefusesAsInternalError) {
  {
    testing::TableAway away(pool(), "client_devices");
    DeviceCheck check = CheckDevice(store(), "term-1", "tok", kCloudKey);
    EXPECT_FALSE(check.accepted);
    EXPECT_EQ(check.refusal, kInternalError);
    for (RefusalForm form :
         {RefusalForm::kUsual, RefusalForm::kStrict, RefusalForm::kToken, RefusalForm::kUpload}) {
      try {
        RequireDevice(store(), Auth("term-1", "Bearer tok").ctx, form, kCloudKey);
        ADD_FAILURE();
      } catch (const web::HttpError& e) {
        const bool upload = form == RefusalForm::kUpload;
        EXPECT_EQ(e.status(), upload ? 500 : 403);
        EXPECT_EQ(e.body(),
                  upload ? R"({"error":"lookup device failed"})" : R"({"error":"internal_error"})");
      }
    }
  }
  pg::Pool dead("postgresql://orvella@127.0.0.1:1/none?connect_timeout=2",
                pg::PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(2000)});
  repository::Store unreachable{dead};
  auto lost = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return pg::IsConnectionLost(e);
    }
    return false;
  };
  EXPECT_TRUE(lost([&] { CheckDevice(unreachable, "term-1", "tok", kCloudKey); }));
  for (RefusalForm form : {RefusalForm::kUsual, RefusalForm::kUpload}) {
    EXPECT_TRUE(lost(
        [&] { RequireDevice(unreachable, Auth("term-1", "Bearer tok").ctx, form, kCloudKey); }));
  }
}

// A store whose connections are all taken is busy, not broken: no refusal of the terminal, the
// pool's own error (answered 503 "database busy" by the engine).
TEST_F(Guard, ABusyStoreIsNoRefusal) {
  pg::Pool busy(db().Url(),
                pg::PoolOptions{.max_conns = 1, .acquire_wait = std::chrono::milliseconds(100)});
  repository::Store store{busy};
  pg::Pool::Conn held = busy.Acquire();
  EXPECT_THROW(CheckDevice(store, "term-1", "tok", kCloudKey), pg::PoolBusy);
  for (RefusalForm form : {RefusalForm::kUsual, RefusalForm::kUpload}) {
    EXPECT_THROW(RequireDevice(store, Auth("term-1", "Bearer tok").ctx, form, kCloudKey),
                 pg::PoolBusy);
  }
}

// The guard as a step of a route's chain: the accepted terminal reaches the endpoint through the
// context; a refusal answers before the endpoint runs.
TEST_F(Guard, AsMiddlewareItHandsTheTerminalToTheEndpoint) {
  const std::string token = Register("term-1", seat_);
  web::Router router;
  web::Group strict =
      router.Root().Sub("", {RequireTerminal(store(), RefusalForm::kStrict, kCloudKey)});
  int reached = 0;
  strict.GET("/t", [&](web::Context& c) {
    ++reached;
    c.JSON(200, web::ojson{{"device_id", Terminal(c).device_id}, {"seat_no", Terminal(c).seat_no}});
  });
  auto serve = [&](const HeaderList& headers) {
    web::Request req;
    req.method = "GET";
    req.target = req.path = req.raw_path = "/t";
    for (const auto& [k, v] : headers) req.headers.Add(k, v);
    web::Response res;
    router.Serve(req, res);
    return std::make_pair(res.status, res.body);
  };
  EXPECT_EQ(serve({{"X-Device-ID", "term-1"}, {"Authorization", "Bearer " + token}}),
            std::make_pair(200, std::string(R"({"device_id":"term-1","seat_no":"03"})")));
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(serve({{"X-Device-ID", "nobody"}, {"Authorization", "Bearer " + token}}),
            std::make_pair(401, std::string(R"({"error":"not_registered"})")));
  EXPECT_EQ(reached, 1);

  // An endpoint outside a terminal group has no terminal to read.
  Req bare(HeaderList{});
  EXPECT_THROW(Terminal(bare.ctx), std::logic_error);
}

// The upload routes' form: the header's device ID and the stored token only.
TEST_F(Guard, TheUploadFormTakesTheHeaderAndTheStoredTokenOnly) {
  const std::string token = Register("term-1", seat_);
  Register("term-off");
  pool().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = 'term-off'");
  const struct {
    Req req;
    int status;
    const char* code;  // "" when accepted
  } cases[] = {
      {Auth("term-1", "Bearer " + token), 0, ""},
      {Req(HeaderList{{"Authorization", "Bearer " + token}}, R"({"device_id":"term-1"})"), 401,
       kMissingDeviceCredentials},
      {Auth("term-1", ""), 401, kMissingDeviceCredentials},
      {Auth("nobody", "Bearer " + token), 401, kNotRegistered},
      {Auth("term-off", "Bearer " + token), 403, kDeviceDisabled},
      {Auth("term-1", "Bearer wrong"), 401, kInvalidToken},
      {Auth("term-1", "Bearer " + Cloud("term-1")), 401, kInvalidToken},  // no cloud tokens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.req.headers.Get("X-Device-ID") + " " + c.code);
    EXPECT_EQ(Outcome(c.req, RefusalForm::kUpload),
              std::make_pair(c.status, std::string(c.status == 0 ? "term-1" : c.code)));
  }
  // A store that cannot be read: see AStoreThatCannotBeReadRefusesAsInternalError.
}

}  // namespace
}  // namespace orvella::middleware
