// The shared shell core: masking, the script runner (through the powershell stand-in and its bash
// twins), the single-instance guard and the diagnostic archive.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <yaml-cpp/yaml.h>

#include "desktop/shell_core/errors.h"
#include "desktop/shell_core/log_exporter.h"
#include "desktop/shell_core/native_script_runner.h"
#include "desktop/shell_core/single_instance.h"
#include "desktop/shell_core/tech_mask.h"
#include "desktop/tests/support/shell_test_env.h"
#include "platform/zip/reader.h"

namespace orvella::desktop {
namespace {

using testing::FakeClock;
using testing::RunUntil;
using testing::TestPlatform;
using testing::WriteFile;

TEST(TechMask, MasksEachWordInAnyCaseLongestFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"PostgreSQL ready", "po* ready"},
      {"redis-server on 6381, Redis up", "re* on 6381, re* up"},
      {"started Go2RTC", "started go*"},
      {"vendor/orvella-server.exe", "vendor/or*.exe"},
      {"minio pgsql ffmpeg postgres", "mi* pg* ff* po*"},
      {"nothing to hide", "nothing to hide"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(maskTechText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

// A script and its bash twin (the stand-in runs the twin).
QString Script(const TestPlatform& env, const QString& name, const QByteArray& body) {
  const QString ps1 = env.root() + u'/' + name + QStringLiteral(".ps1");
  WriteFile(ps1, "# the bash twin beside it runs in the tests\n");
  WriteFile(env.root() + u'/' + name + QStringLiteral(".sh"), body);
  return ps1;
}

class ScriptRunner : public ::testing::Test {
 protected:
  TestPlatform env;
  FakeClock clock;
  testing::RecordingRunner runner;
};

TEST_F(ScriptRunner, CollectsTrimmedLinesOfBothStreamsInOrder) {
  const QString s =
      Script(env, QStringLiteral("out"), "printf 'a   \\n\\n'; echo 'boom ' >&2; printf 'last'\n");
  QStringList lines;
  auto t = RunPowerShellFile(
      runner, clock, {QStringLiteral("x")}, [&](const QString& l) { lines << l; }, s,
      std::chrono::seconds(600), env.root());
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  const NativeScriptResult r = t.result();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutText, QStringLiteral("a\nlast\n"));
  EXPECT_EQ(r.stderrText, QStringLiteral("boom\n"));
  EXPECT_EQ(lines.size(), 3);
  EXPECT_EQ(lines.value(0), QStringLiteral("a"));
  EXPECT_TRUE(lines.contains(QStringLiteral("boom")));
  EXPECT_TRUE(runner.started.value(0).startsWith(
      QStringLiteral("powershell -NoProfile -ExecutionPolicy Bypass -File ")));
  EXPECT_TRUE(runner.started.value(0).endsWith(QStringLiteral("out.ps1 x")));
}

TEST_F(ScriptRunner, SilenceGivesANoticeEveryTickOnlyWithACallback) {
  const QString s = Script(env, QStringLiteral("quiet"), "echo started; exec sleep 120\n");
  QStringList lines;
  auto t = RunPowerShellFile(
      runner, clock, {}, [&](const QString& l) { lines << l; }, s, std::chrono::seconds(600),
      env.root());
  ASSERT_TRUE(RunUntil([&] { return lines.size() == 1; }));
  clock.advance(44000);
  EXPECT_EQ(lines.size(), 1);
  clock.advance(1000);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1], IdleNotice(45));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("仍在执行…（已 0 分 45 秒无新输出；")));
  clock.advance(45000);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[2], IdleNotice(45));  // counted from the last notice

  // Without a callback only the time-out waits on the clock.
  const int before = clock.timerCount();
  auto silent =
      RunPowerShellFile(runner, clock, {}, nullptr, s, std::chrono::seconds(600), env.root());
  // The idle notice's timer would be made before the time-out's.
  ASSERT_TRUE(RunUntil([&] { return clock.timerCount() >= before + 1; }));
  EXPECT_EQ(clock.timerCount(), before + 1);
  ASSERT_TRUE(clock.advanceUntil([&] { return t.done() && silent.done(); }, 1000));
  EXPECT_TRUE(t.failed());
  EXPECT_TRUE(silent.failed());
}

TEST_F(ScriptRunner, TimeOutKillsTwiceAndFailsWithItsOwnKind) {
  const QString s = Script(env, QStringLiteral("hang"), "exec sleep 120\n");
  auto t = RunPowerShellFile(runner, clock, {}, nullptr, s, std::chrono::seconds(90), env.root());
  ASSERT_TRUE(RunUntil([&] { return clock.timerCount() == 1; }));
  clock.advance(90000);
  ASSERT_TRUE(RunUntil([&] { return clock.untilNext() >= 0; }));  // the 1 s pause
  EXPECT_FALSE(t.done());
  clock.advance(1000);
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  try {
    t.result();
    FAIL() << "no time-out";
  } catch (const ScriptTimeoutError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("powershell timeout after 90s"));
    EXPECT_EQ(e.duration(), std::chrono::seconds(90));
  }
  int kills = 0;
  for (const QString& st : runner.started)
    kills += st.startsWith(QStringLiteral("taskkill /PID ")) ? 1 : 0;
  EXPECT_EQ(kills, 2);
}

// A runner whose first taskkill hangs (a long sleep in its place, ended only by its limit on the
// clock) and which tells, per start in call order, whether the started process has gone.
class FirstKillHangs : public testing::RecordingRunner {
 public:
  Task<std::unique_ptr<RunningProcess>> start(ProcessSpec spec) override {
    const int i = static_cast<int>(gone.size());
    gone.push_back(false);
    if (spec.program == QStringLiteral("taskkill") && kills++ == 0) {
      spec = Program(QStringLiteral("sleep"), {QStringLiteral("120")});
    }
    return Watch(RecordingRunner::start(std::move(spec)), i);
  }
  QList<bool> gone;

 private:
  Task<std::unique_ptr<RunningProcess>> Watch(Task<std::unique_ptr<RunningProcess>> started,
                                              int i) {
    std::unique_ptr<RunningProcess> p = co_await started;
    const auto mark = [this, i] { gone[i] = true; };
    QObject::connect(p.get(), &QObject::destroyed, mark);
    co_return std::move(p);
  }
  int kills = 0;
};

TEST_F(ScriptRunner, ATimedOutRunFailsOnlyOnceItsFirstKillHasEnded) {
  const QString s = Script(env, QStringLiteral("hang"), "exec sleep 120\n");
  FirstKillHangs hanging;
  auto t = RunPowerShellFile(hanging, clock, {}, nullptr, s, std::chrono::seconds(90), env.root());
  ASSERT_TRUE(RunUntil([&] { return clock.timerCount() == 1; }));
  clock.advance(90000);
  ASSERT_TRUE(RunUntil([&] { return clock.untilNext() >= 0; }));  // the 1 s pause
  clock.advance(1000);
  // Starts: the script, the first kill (hanging), the second kill (ends the script).
  ASSERT_TRUE(RunUntil([&] { return hanging.gone.size() == 3 && hanging.gone[2]; }));
  EXPECT_FALSE(t.done()) << "the run failed while its first kill still ran on the clock";
  clock.advance(15000);  // the first kill's limit
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  EXPECT_TRUE(t.failed());
  // Nothing of the run is left waiting on the clock or running.
  EXPECT_EQ(clock.timerCount(), 0);
  EXPECT_EQ(hanging.gone, (QList<bool>{true, true, true}));
}

TEST_F(ScriptRunner, KillWithoutAnIdSkipsTaskkill) {
  auto t = KillProcessTree(runner, clock, nullptr, 0);
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  EXPECT_TRUE(runner.started.isEmpty());
}

// A step's local that notes when it ends.
class EndNote {
 public:
  EndNote(QStringList* ends, QString name) : ends_(ends), name_(std::move(name)) {}
  EndNote(const EndNote&) = delete;
  EndNote& operator=(const EndNote&) = delete;
  ~EndNote() { *ends_ << name_; }

 private:
  QStringList* ends_;
  QString name_;
};

Task<int> WaitTrigger(QStringList* ends, Trigger t) {
  const EndNote note(ends, QStringLiteral("trigger"));
  co_await t;
  co_return 1;
}

Task<> WaitName(QStringList* ends, QObject* sender) {
  const EndNote note(ends, QStringLiteral("signal"));
  co_await NextSignal(sender, &QObject::objectNameChanged);
}

Task<> Caller(QStringList* ends, Trigger t, bool* resumed) {
  const EndNote note(ends, QStringLiteral("caller"));
  co_await WaitTrigger(ends, t);
  *resumed = true;
}

TEST(Tasks, CancellingEndsEveryWaitingStepNewestFirstAndNothingWakesThemAfter) {
  const std::size_t before = RunningTaskCount();
  QStringList ends;
  bool resumed = false;
  Trigger trigger;
  QObject sender;
  const Task<> caller = Caller(&ends, trigger, &resumed);
  const Task<> named = WaitName(&ends, &sender);
  EXPECT_EQ(RunningTaskCount(), before + 3);
  CancelRunningTasks();
  // A step goes before the caller that awaits it; each one's locals end with it.
  EXPECT_EQ(ends, (QStringList{QStringLiteral("signal"), QStringLiteral("trigger"),
                               QStringLiteral("caller")}));
  EXPECT_EQ(RunningTaskCount(), 0u);
  // What they waited for comes after their end and resumes nothing.
  trigger.Fire(0);
  sender.setObjectName(QStringLiteral("renamed"));
  testing::Flush();
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(caller.done());
  EXPECT_FALSE(named.done());
  EXPECT_EQ(ends.size(), 3);
  // Later steps run as before.
  Trigger next;
  bool again = false;
  const Task<> later = Caller(&ends, next, &again);
  next.Fire(0);
  ASSERT_TRUE(RunUntil([&] { return later.done(); }));
  EXPECT_TRUE(again);
}

TEST(SingleInstance, SecondAcquireActivatesTheFirst) {
  FakeClock clock;
  const int port = testing::FreePort();
  auto first = SingleInstanceGuard::acquire(port, clock);
  ASSERT_TRUE(RunUntil([&] { return first.done(); }));
  std::unique_ptr<SingleInstanceGuard> guard =
      std::move(const_cast<std::unique_ptr<SingleInstanceGuard>&>(first.result()));
  ASSERT_NE(guard, nullptr);
  int activations = 0;
  // A request that arrives before the listener starts waits for it.
  auto second = SingleInstanceGuard::acquire(port, clock);
  ASSERT_TRUE(RunUntil([&] { return second.done(); }));
  EXPECT_EQ(second.result(), nullptr);
  guard->onActivate([&] { ++activations; });
  // (The request's connection and its silence timer go once it has been handled.)
  ASSERT_TRUE(RunUntil([&] { return activations == 1 && clock.timerCount() == 0; }));

  // A connection that sends nothing activates once it has been silent for 2 s.
  QTcpSocket quiet;
  quiet.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  ASSERT_TRUE(RunUntil(
      [&] { return quiet.state() == QAbstractSocket::ConnectedState && clock.timerCount() == 1; }));
  clock.advance(1999);
  EXPECT_EQ(activations, 1);
  clock.advance(1);
  EXPECT_EQ(activations, 2);
}

TEST(LogExport, ArchiveHoldsTheMembersInOrderWithSecretsStarred) {
  TestPlatform env;
  FakeClock clock;
  testing::RecordingRunner runner;
  const QString data = env.root() + QStringLiteral("/data");
  const QString rt = env.root() + QStringLiteral("/runtime");
  WriteFile(data + QStringLiteral("/.env"),
            "ORVELLA_PG_PASSWORD=s3cret\nORVELLA_API_PORT=8081\ndb_url=postgres://"
            "orvella:pw@127.0.0.1:5434/db\n"
            "jwt_token=abc\n");
  WriteFile(data + QStringLiteral("/logs/server.log"), "server line\n");
  WriteFile(data + QStringLiteral("/logs/pg/postgres.log"), "pg line\n");
  WriteFile(data + QStringLiteral("/logs/windows_events.txt"), "an old export's events\n");
  WriteFile(rt + QStringLiteral("/vendor/Server.LOG"), "vendor log\n");
  WriteFile(rt + QStringLiteral("/vendor/config.json"), "{}");
  WriteFile(rt + QStringLiteral("/vendor/sub/deep.log"), "deep\n");
  WriteFile(rt + QStringLiteral("/vendor/config.yaml"),
            "server:\n  addr: \":8081\"\nauth:\n  jwt_secret: \"xyz\"\nminio:\n  access_key: AK\n  "
            "secret_key: SK\npostgres:\n  url: \"postgres://u:p4ss@h/db\"\n");
  // Settings in flow style and in JSON.
  WriteFile(rt + QStringLiteral("/vendor/flow.yaml"),
            "minio: {endpoint: \"127.0.0.1:9010\", access_key: AK, secret_key: SK}\n");
  WriteFile(rt + QStringLiteral("/vendor/json.yaml"),
            R"({"auth": {"jwt_secret": "xyz"}, "mode": "school"})");
  const QString archive = env.root() + QStringLiteral("/Desktop/orvella_school_logs_1.zip");
  auto t = LogExporter::exportLogs(runner, clock, env, data, archive, rt);
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  t.result();
  const QByteArray bytes = testing::ReadFile(archive);
  const auto entries = zip::ReadEntries(std::string_view(bytes.constData(), bytes.size()), {},
                                        [](const std::string&) { return true; });
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  ASSERT_EQ(names.size(), 8u);
  std::vector<std::string> sortedNames(names.begin() + 3, names.begin() + 7);
  EXPECT_EQ(names[0], ".env");
  EXPECT_EQ(names[1], "logs/pg/postgres.log");
  EXPECT_EQ(names[2], "logs/server.log");
  std::sort(sortedNames.begin(), sortedNames.end());
  EXPECT_EQ(sortedNames, (std::vector<std::string>{"vendor/config.yaml", "vendor/flow.yaml",
                                                   "vendor/json.yaml", "vendor/server.log"}));
  EXPECT_EQ(names[7], "logs/windows_events.txt");
  EXPECT_EQ(entries[0].data,
            "ORVELLA_PG_PASSWORD=***\nORVELLA_API_PORT=8081\ndb_url=postgres://"
            "orvella:***@127.0.0.1:5434/db\n"
            "jwt_token=***\n");
  for (const auto& e : entries) {
    if (e.name == "vendor/config.yaml") {
      EXPECT_EQ(e.data,
                "server:\n  addr: \":8081\"\nauth:\n  jwt_secret: \"***\"\nminio:\n  access_key: "
                "\"***\"\n  "
                "secret_key: \"***\"\npostgres:\n  url: \"postgres://u:***@h/db\"\n");
    }
    if (e.name == "vendor/flow.yaml") {
      EXPECT_EQ(
          e.data,
          "minio: {endpoint: \"127.0.0.1:9010\", access_key: \"***\", secret_key: \"***\"}\n");
    }
    if (e.name == "vendor/json.yaml") {
      EXPECT_EQ(e.data, R"({"auth": {"jwt_secret": "***"}, "mode": "school"})");
    }
    if (e.name == "logs/windows_events.txt") {
      EXPECT_NE(e.data.find("Application Error"), std::string::npos);
    }
  }
  // The events query never carries the path in its text.
  EXPECT_FALSE(LogExporter::eventsQuery().contains(data));
}

// Settings files are read by their parsers: every value below a key holding PASSWORD, SECRET,
// TOKEN or KEY is starred at any depth, the rest kept as written.
TEST(LogExport, SettingsAreStarredWhereTheParserFindsTheSecrets) {
  const std::pair<const char*, const char*> cases[] = {
      // Flow style, nested, with a list and a URL's password.
      {"minio: {access_key: AK, secret_key: 'S''K', opts: {token: [t1, \"t2\"]}}\ndb: {url: "
       "\"postgres://u:pw@h/d\"}\n",
       "minio: {access_key: \"***\", secret_key: \"***\", opts: {token: [\"***\", \"***\"]}}\ndb: "
       "{url: \"postgres://u:***@h/d\"}\n"},
      // JSON, compact and indented with tabs; numbers and whole objects below a secret key.
      {R"({"auth":{"jwt_secret":"xyz","ttl":3600},"api_keys":{"a":1,"b":[true]}})",
       R"({"auth":{"jwt_secret":"***","ttl":3600},"api_keys":{"a":"***","b":["***"]}})"},
      {"{\n\t\"auth\": {\n\t\t\"Password\": \"p\\\"q\"\n\t}\n}\n",
       "{\n\t\"auth\": {\n\t\t\"Password\": \"***\"\n\t}\n}\n"},
      // Block style at depth, in a list, with comments, an anchor and a tag, and CRLF lines.
      {"# 服务配置\nnodes:\n  - name: a\n    api_key: K1  # rotate yearly\n    auth: {jwt_secret: "
       "&s !!str xyz}\nother: *s\n",
       "# 服务配置\nnodes:\n  - name: a\n    api_key: \"***\"  # rotate yearly\n    auth: "
       "{jwt_secret: &s !!str \"***\"}\nother: *s\n"},
      {"mode: school\r\nredis:\r\n  password: p\r\n",
       "mode: school\r\nredis:\r\n  password: \"***\"\r\n"},
      // A block scalar, ended by the next key of its map.
      {"tls:\n  private_key: |\n    -----BEGIN-----\n\n    abc\n  cert: c\n",
       "tls:\n  private_key: \"***\"\n  cert: c\n"},
      // Empty and null secrets stay; a text without secrets is unchanged.
      {"password:\ntoken: ~\nkey: \"\"\n", "password:\ntoken: ~\nkey: \"***\"\n"},
      {"server:\n  addr: \":8081\"\n", "server:\n  addr: \":8081\"\n"},
      // Neither YAML (a tab for indentation) nor JSON: line by line.
      {"auth:\n  jwt_secret: \"xyz\"\n\tmode: a\n", "auth:\n  jwt_secret: \"***\"\n\tmode: a\n"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(LogExporter::redactSettings(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
  // A plain value over two lines cannot be placed in the text: the file is written anew.
  const QString anew = LogExporter::redactSettings(
      QStringLiteral("auth:\n  jwt_secret: abc\n    def\nmode: school\n"));
  EXPECT_FALSE(anew.contains(u"abc") || anew.contains(u"def")) << anew.toStdString();
  const YAML::Node read = YAML::Load(anew.toStdString());
  EXPECT_EQ(read["auth"]["jwt_secret"].as<std::string>(), "***");
  EXPECT_EQ(read["mode"].as<std::string>(), "school");
  // JSON that yaml-cpp refuses (a key longer than 1024 characters) is read by the JSON reader.
  const QString longKey(1100, u'k');
  const QString json = LogExporter::redactSettings(
      QStringLiteral(R"({"%1": 1, "db": {"password": "p"}})").arg(longKey));
  const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
  EXPECT_EQ(o.value("db").toObject().value("password").toString(), QStringLiteral("***"));
  EXPECT_EQ(o.value(longKey).toInt(), 1);
}

TEST(LogExport, ArchivePathFallsBackToTheSystemDrive) {
  TestPlatform env;
  env.sep = QStringLiteral("\\");
  EXPECT_EQ(LogExporter::archivePath(env, 1700000000123),
            QStringLiteral("C:\\Desktop\\orvella_school_logs_1700000000123.zip"));
  env.vars.insert(QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\op"));
  EXPECT_EQ(LogExporter::archivePath(env, 5),
            QStringLiteral("C:\\Users\\op\\Desktop\\orvella_school_logs_5.zip"));
}

TEST(LogExport, AnArchiveThatCannotBeCreatedFails) {
  TestPlatform env;
  FakeClock clock;
  testing::RecordingRunner runner;
  WriteFile(env.root() + QStringLiteral("/blocker"), "a file where the folder should be");
  auto t = LogExporter::exportLogs(runner, clock, env, env.root() + QStringLiteral("/none"),
                                   env.root() + QStringLiteral("/blocker/x.zip"), env.root());
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  EXPECT_TRUE(t.failed());
}

}  // namespace
}  // namespace orvella::desktop
