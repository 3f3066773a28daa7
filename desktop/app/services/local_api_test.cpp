// The local server clients against a scripted server on the shell's API port: replies become
// records or the operator's message, with the fallbacks of each operation.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "desktop/app/services/local_api.h"
#include "desktop/shell_core/errors.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;

// Runs the real clients against one scripted server. A test sets the answer with Reply, runs an
// operation through Await or Failure, and can then check the recorded request with Last. The same
// answer is served until Reply changes it, and mu guards the answer and the request because the
// server's handler uses both.
class LocalApiClients : public ::testing::Test {
 protected:
  // The server takes the API port of the test shell, so the clients reach it through their usual
  // addresses.
  LocalApiClients()
      : shell(clock),
        server(
            [this](const FakeRequest& r) {
              QMutexLocker lock(&mu);
              last = r;
              return reply;
            },
            shell.platform.addr.api) {}

  void Reply(int status, QByteArray body) {
    QMutexLocker lock(&mu);
    reply = FakeResponse{status, {}, std::move(body)};
  }
  FakeRequest Last() {
    QMutexLocker lock(&mu);
    return last;
  }
  template <typename T>
  T Await(Task<T> t) {
    // Once the task is done, result() hands out its value or rethrows its failure, so an
    // unexpected failure ends the test.
    EXPECT_TRUE(RunUntil([&] { return t.done(); }));
    if constexpr (std::is_void_v<T>) {
      t.result();
    } else {
      return t.result();
    }
  }
  // The message of a failed operation (without "Bad state: "); empty when it succeeded.
  template <typename T>
  QString Failure(Task<T> t) {
    EXPECT_TRUE(RunUntil([&] { return t.done(); }));
    // Success gives an empty string, so comparing with QString() asserts that the operation
    // succeeded.
    if (!t.failed()) return {};
    try {
      t.result();
    } catch (const ShellStateError& e) {
      // text() carries the "Bad state: " prefix and message() does not; both forms are checked
      // here for each failure.
      EXPECT_EQ(e.text(), QStringLiteral("Bad state: ") + e.message());
      return e.message();
    }
    return QStringLiteral("<other failure>");
  }

  // The order of these members matters: shell is built from clock, and server from the shell's
  // port. The handler uses mu, last and reply, so they are declared before server and outlive it.
  Clock clock;
  testing::TestShell shell;
  QMutex mu;
  FakeRequest last;
  FakeResponse reply;
  FakeHttpServer server;
};

TEST_F(LocalApiClients, SetupStatusReadsLenientlyAndFailsWithTheServersText) {
  SetupService setup(shell.ctx);
  // The string "true" is not JSON true, so setup_completed reads false; the two absent flags read
  // true.
  Reply(200, R"({"setup_completed": "true", "mode": "school", "site_name": "一中"})");
  SetupStatus s = Await(setup.status());
  EXPECT_FALSE(s.setup_completed);
  EXPECT_TRUE(s.reinit_allowed);
  EXPECT_TRUE(s.factory_wipe_allowed);
  EXPECT_EQ(s.site_name, QStringLiteral("一中"));
  EXPECT_EQ(Last().path, QByteArray("/api/v1/setup/status"));

  // 404 is below 500 and so counts as a reply. Its body is not JSON, which leaves the base text
  // with the status.
  Reply(404, "<html>not here</html>");
  EXPECT_EQ(Failure(setup.status()), QStringLiteral("无法读取 Setup 状态 (404)"));
  // A good status is not enough: status() needs a body it can read.
  Reply(200, "");
  EXPECT_EQ(Failure(setup.status()), QStringLiteral("无法读取 Setup 状态 (200)"));
  // 500 is refused by the client settings, and here the client's own description wins over the
  // "error" in the body.
  Reply(500, R"({"error": "read setup status"})");
  EXPECT_EQ(Failure(setup.status()), QStringLiteral("HTTP 500"));
}

TEST_F(LocalApiClients, SetupActionsSendTheirBodiesAndReportFailures) {
  SetupService setup(shell.ctx);
  // complete() succeeds on a 200 whatever the body holds.
  Reply(200, "not json");
  EXPECT_EQ(Failure(setup.complete(QStringLiteral(" admin "), QStringLiteral(" pw "),
                                   QStringLiteral(" 管理员 "), QStringLiteral(" 站点 "))),
            QString());
  const QJsonObject sent = QJsonDocument::fromJson(Last().body).object();
  EXPECT_EQ(sent.value("username").toString(), QStringLiteral("admin"));
  // The password keeps its outer spaces, while the other three fields are trimmed; trimming it
  // would change the credential.
  EXPECT_EQ(sent.value("password").toString(), QStringLiteral(" pw "));
  EXPECT_EQ(sent.value("display_name").toString(), QStringLiteral("管理员"));
  EXPECT_EQ(sent.value("site_name").toString(), QStringLiteral("站点"));

  Reply(401, R"({"error": "invalid admin credentials"})");
  EXPECT_EQ(Failure(setup.reinit(QStringLiteral("admin"), QStringLiteral("x"))),
            QStringLiteral("invalid admin credentials"));
  const QJsonObject reinit = QJsonDocument::fromJson(Last().body).object();
  EXPECT_EQ(reinit.value("confirm").toString(), QStringLiteral("REINIT"));
  // The type is checked first because toBool() also gives false for a missing key.
  EXPECT_TRUE(reinit.value("clear_business").isBool());
  EXPECT_FALSE(reinit.value("clear_business").toBool());

  // Unlike status(), factoryWipe() takes its message from the body of a 500 as well.
  Reply(500, R"({"error": "reset failed: boom"})");
  EXPECT_EQ(Failure(setup.factoryWipe(QStringLiteral("ops"))),
            QStringLiteral("reset failed: boom"));
  EXPECT_EQ(QJsonDocument::fromJson(Last().body).object().value("confirm").toString(),
            QStringLiteral("WIPE_ALL"));
  // A null "error" counts as missing, so "message" is used.
  Reply(400, R"({"error": null, "message": "from message"})");
  EXPECT_EQ(Failure(setup.factoryWipe(QStringLiteral("ops"))), QStringLiteral("from message"));
}

TEST_F(LocalApiClients, UpperLinkSaveRegisterAndProbe) {
  UpperLinkService upper(shell.ctx);
  // A blank "error" gives way to the base text with the status.
  Reply(400, R"({"error": "   "})");
  EXPECT_EQ(Failure(upper.save(QStringLiteral(" http://u:8080 "), QStringLiteral(" j "))),
            QStringLiteral("保存失败 (400)"));
  EXPECT_EQ(Last().method, QByteArray("PUT"));
  const QJsonObject sent = QJsonDocument::fromJson(Last().body).object();
  EXPECT_EQ(sent.value("upper_url").toString(), QStringLiteral("http://u:8080"));
  EXPECT_EQ(sent.value("join_code").toString(), QStringLiteral("j"));
  // save() sends no "enabled" key, so the request says nothing about that setting.
  EXPECT_FALSE(sent.contains("enabled"));

  // An empty reply fails the registration even with status 200.
  Reply(200, "");
  EXPECT_EQ(Failure(upper.registerUpper(QStringLiteral("http://u"), QString())),
            QStringLiteral("注册到上级失败 (200)"));
  Reply(404, "404 page not found");
  EXPECT_EQ(Failure(upper.status()), QStringLiteral("无法读取上级关联状态 (404)"));

  // For probe() a 400 is still a result. Its status field comes from the body, not from HTTP, so
  // it is 0 here because the key is absent.
  Reply(400, R"({"ok": false, "error": "upper_url required"})");
  UpperProbeResult p = Await(upper.probe(QString()));
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, QStringLiteral("upper_url required"));
  EXPECT_EQ(p.status, 0);
  // The reverse case: HTTP says 200 and the record carries the 404 from the body.
  Reply(200, R"({"ok": false, "upper_url": "http://127.0.0.1:8080", "status": 404})");
  p = Await(upper.probe(QStringLiteral("http://127.0.0.1:8080/")));
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(p.error.isEmpty());
  EXPECT_EQ(p.status, 404);
  // A refused status becomes the error text of a normal result, so the task itself does not fail.
  Reply(500, R"({"error": "x"})");
  p = Await(upper.probe(QString()));
  EXPECT_EQ(p.error, QStringLiteral("HTTP 500"));
  // An empty body also gives a result with an error text, in contrast to the non-object body
  // below.
  Reply(200, "");
  EXPECT_EQ(Await(upper.probe(QString())).error, QStringLiteral("无响应"));
  // A body that is no object fails the read.
  Reply(200, "[1]");
  // Await would rethrow the failure, so the task is run to its end and inspected directly.
  auto bad = upper.probe(QString());
  ASSERT_TRUE(RunUntil([&] { return bad.done(); }));
  EXPECT_TRUE(bad.failed());
}

TEST_F(LocalApiClients, OverviewReadsOrGivesNothing) {
  OverviewService overview(shell.ctx);
  // The bare 5 and 3 are not objects and are dropped, leaving one lab row and two devices. The
  // absent active_count does not stop the read.
  Reply(200,
        R"({"ok": true, "setup_done": true, "device_count": 2, "online_count": 1, "ws_connected": 1,
                 "ws_by_lab": [{"lab_id": 7, "lab_name": "", "count": 2}, 5],
                 "devices": [{"device_id": "d1", "seat_no": null}, 3, {"device_id": "d2", "last_seen_at": "2026-01-02T03:04:05Z", "ws": true}]})");
  std::optional<OverviewData> d = Await(overview.fetch());
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->setup_done);
  EXPECT_EQ(d->device_count, 2);
  ASSERT_EQ(d->ws_by_lab.size(), 1);
  EXPECT_EQ(d->ws_by_lab[0].lab_id, 7);
  ASSERT_EQ(d->devices.size(), 2);
  EXPECT_EQ(d->devices[0].seat_no, QString());
  EXPECT_FALSE(d->devices[0].last_seen_at.has_value());
  EXPECT_EQ(d->devices[1].last_seen_at.value_or(QString()), QStringLiteral("2026-01-02T03:04:05Z"));
  EXPECT_TRUE(d->devices[1].ws);
  // A count sent as a string makes Whole throw, and fetch() turns that into none.
  Reply(200, R"({"device_count": "3"})");
  EXPECT_FALSE(Await(overview.fetch()).has_value());
  // The body is a readable object, but the 403 alone rules out an overview.
  Reply(403, R"({"ok": false, "error": "loopback_only"})");
  EXPECT_FALSE(Await(overview.fetch()).has_value());
}

TEST(LocalApiDown, RefusedConnectionsGiveTheClientsDescription) {
  Clock clock;
  testing::TestShell shell(clock);  // nothing listens on its API port
  SetupService setup(shell.ctx);
  auto t = setup.status();
  // No reply arrives, so there is no status or body to build a message from; the text has to come
  // from the client's description or its fallback.
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  ASSERT_TRUE(t.failed());
  try {
    t.result();
  } catch (const ShellStateError& e) {
    EXPECT_FALSE(e.message().isEmpty());
    // The base text belongs to replies that could not be read, and here the server was never
    // reached.
    EXPECT_NE(e.message(), QStringLiteral("无法读取 Setup 状态"));
  }
  UpperLinkService upper(shell.ctx);
  // A refused connection is a finished probe with ok false and an error text, not a failed task.
  auto p = upper.probe(QString());
  ASSERT_TRUE(RunUntil([&] { return p.done(); }));
  EXPECT_FALSE(p.result().ok);
  EXPECT_FALSE(p.result().error.isEmpty());
  OverviewService overview(shell.ctx);
  auto o = overview.fetch();
  ASSERT_TRUE(RunUntil([&] { return o.done(); }));
  EXPECT_FALSE(o.result().has_value());
}

}  // namespace
}  // namespace orvella::desktop
