// Stack control through the stack script's bash twin, the stand-ins (netstat from the machine's
// listening sockets, Get-Process from /proc, taskkill of this run's processes) and real
// listeners: probes and their signs, start, stop, health waits, port holders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "desktop/app/services/runtime_service.h"
#include "desktop/shell_core/errors.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;
using testing::WriteFile;

FakeResponse Status(int s) { return FakeResponse{s, {}, "{}"}; }

// A Python HTTP server answering `status` on `ports`, started from `exe` (a copy of the
// interpreter, so that its executable lies where the test wants it).
class Listener {
 public:
  Listener(const QString& exe, QList<int> ports, int status = 404) {
    QFile::copy(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath(), exe);
    QFile(exe).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList args{
        QStringLiteral("-c"),
        QStringLiteral(
            "import http.server,socketserver,sys,threading\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "  def do_GET(self): self.send_response(int(sys.argv[1])); self.end_headers()\n"
            "  def log_message(self,*a): pass\n"
            "for p in sys.argv[2:]:\n"
            "  s=http.server.ThreadingHTTPServer(('127.0.0.1',int(p)),H)\n"
            "  threading.Thread(target=s.serve_forever,daemon=True).start()\n"
            "print('up',flush=True)\n"
            "threading.Event().wait()\n")};
    args << QString::number(status);
    for (int p : ports) args << QString::number(p);
    proc_.start(exe, args);
    proc_.waitForReadyRead(60000);
  }
  ~Listener() {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  bool running() const { return proc_.state() == QProcess::Running; }
  qint64 pid() const { return proc_.processId(); }

 private:
  QProcess proc_;
};

class StackControl : public ::testing::Test {
 protected:
  StackControl() : shell(clock) {
    rt = shell.platform.root() + QStringLiteral("/runtime");
    data = shell.platform.root() + QStringLiteral("/data");
    shell.platform.preferences().setValue(QStringLiteral("orvella_school_runtime_dir"), rt);
    shell.platform.preferences().setValue(QStringLiteral("orvella_school_data_dir"), data);
    WriteFile(rt + QStringLiteral("/vendor/orvella-server.exe"), "");
    WriteFile(rt + QStringLiteral("/native.ps1"), "");
    Twin("echo '{}'\n");
  }
  // The body of the stack script's twin (its arguments: verb, -DataDir, folder).
  void Twin(const QByteArray& body) { WriteFile(rt + QStringLiteral("/native.sh"), body); }
  const StackAddresses& a() { return shell.platform.addr; }
  template <typename T>
  T Await(Task<T> t, int ms = 60000) {
    EXPECT_TRUE(RunUntil([&] { return t.done(); }, ms));
    return t.result();
  }
  QString FailureOf(Task<> t, int ms = 60000) {
    EXPECT_TRUE(RunUntil([&] { return t.done(); }, ms));
    return t.failed() ? ErrorText(t.error()) : QString();
  }
  QStringList Names(const RuntimeStatus& s) {
    QStringList n;
    for (const auto& c : s.components) n << c.name + u' ' + (c.up ? u'+' : u'-') + c.detail;
    return n;
  }

  Clock clock;
  testing::TestShell shell;
  QString rt;
  QString data;
  QStringList log;
  LogFn onLog = [this](const QString& l) { log << l; };
};

TEST_F(StackControl, WithoutTheServerProgramNothingIsTried) {
  QFile::remove(rt + QStringLiteral("/vendor/orvella-server.exe"));
  RuntimeService svc(shell.ctx);
  const RuntimeStatus s = Await(svc.probe());
  EXPECT_EQ(s.state, RuntimeState::error);
  EXPECT_EQ(s.sign, QStringLiteral("原生运行时未组装 — 请执行 assemble-native-runtime.ps1"));
  EXPECT_EQ(Names(s),
            QStringList{QStringLiteral("vendor -缺少 vendor/orvella-server.exe 或 native.ps1")});
  EXPECT_TRUE(shell.runner.started.isEmpty());
  EXPECT_EQ(FailureOf(svc.start(onLog)),
            QStringLiteral("Bad state: 原生运行时未组装。请先在 deploy/local-school 执行 "
                           "assemble-native-runtime.ps1"));
}

TEST_F(StackControl, ProbesGiveTheirSigns) {
  RuntimeService svc(shell.ctx);
  Twin(QStringLiteral("echo "
                      "'{\"postgres\":{\"listening\":false,\"port\":%1},\"go2rtc\":{\"listening\":"
                      "false,\"port\":%2}}'\n")
           .arg(a().postgres)
           .arg(a().go2rtc)
           .toUtf8());
  RuntimeStatus s = Await(svc.probe());
  EXPECT_EQ(s.state, RuntimeState::stopped);
  EXPECT_EQ(s.sign, QStringLiteral("已停止"));
  EXPECT_EQ(Names(s),
            (QStringList{QStringLiteral("vendor +native"), QStringLiteral("postgres -down"),
                         QStringLiteral("go2rtc -down"), QStringLiteral("api -unreachable")}));
  ASSERT_TRUE(s.orphans.has_value());
  EXPECT_TRUE(
      shell.runner.started.value(0).contains(QStringLiteral("native.ps1 status -DataDir ") + data));

  {  // An own leftover on the API port.
    Listener own(rt + QStringLiteral("/vendor/python3"), {a().api});
    ASSERT_TRUE(own.running());
    s = Await(svc.probe());
    EXPECT_EQ(s.state, RuntimeState::error);
    EXPECT_EQ(s.sign, QStringLiteral("检测到本机残留进程占用端口（上次可能未正常退出），可点「启动"
                                     "」自动清理，或点「停止」"));
    ASSERT_EQ(s.orphans->own.size(), 1);
    EXPECT_EQ(s.orphans->own[0].pid.value_or(0), own.pid());
    // A light probe never reports holders.
    s = Await(svc.probe(true));
    // The port listens, but the health check replaces the API's entry: stopped, no holders.
    EXPECT_EQ(s.state, RuntimeState::stopped);
    EXPECT_EQ(s.sign, QStringLiteral("已停止"));
    EXPECT_FALSE(s.orphans.has_value());
  }
  {  // A foreign program on the API port (this test program).
    FakeHttpServer foreign([](const FakeRequest&) { return Status(503); }, a().api);
    s = Await(svc.probe());
    EXPECT_EQ(s.state, RuntimeState::error);
    EXPECT_EQ(s.sign,
              QStringLiteral("端口 %1 被其他程序占用 — 点「启动/重启」将强制释放").arg(a().api));
  }
  {  // Only the database listens.
    FakeHttpServer pg([](const FakeRequest&) { return Status(400); }, a().postgres);
    Twin(QStringLiteral("echo '{\"postgres\":{\"listening\":true,\"port\":%1}}'\n")
             .arg(a().postgres)
             .toUtf8());
    EXPECT_EQ(Await(svc.probe()).sign, QStringLiteral("依赖已启动，等待 API 就绪…"));
    s = Await(svc.probe(true));
    EXPECT_EQ(s.state, RuntimeState::starting);
    EXPECT_EQ(s.components.value(1).detail, u':' + QString::number(a().postgres));
  }
  {  // The API healthy, the media server not; then the media server answering.
    FakeHttpServer api([](const FakeRequest& r) { return Status(r.path == "/health" ? 200 : 404); },
                       a().api);
    Twin(QStringLiteral("echo '{\"go2rtc\":{\"listening\":true,\"port\":%1}}'\n")
             .arg(a().go2rtc)
             .toUtf8());
    s = Await(svc.probe());
    EXPECT_EQ(s.state, RuntimeState::starting);
    EXPECT_EQ(s.sign, QStringLiteral("API 已就绪，媒体 go2rtc 未启动 — 请点「启动/重启」全量拉起"));
    FakeHttpServer media([](const FakeRequest&) { return Status(200); }, a().go2rtc);
    Twin("echo 'not json'\n");
    s = Await(svc.probe());
    EXPECT_EQ(s.state, RuntimeState::running);
    EXPECT_EQ(s.sign, QStringLiteral("校级平台运行中（含媒体 go2rtc）"));
    EXPECT_EQ(Names(s), (QStringList{QStringLiteral("vendor +native"),
                                     QStringLiteral("api +") + a().healthUrl(),
                                     QStringLiteral("go2rtc +:") + QString::number(a().go2rtc)}));
    EXPECT_TRUE(RuntimeService::stackLikelyUp(s));
  }
}

TEST_F(StackControl, StartRechecksAndExplainsFailures) {
  RuntimeService svc(shell.ctx);
  // A start while one runs fails at once and leaves the first alone.
  Twin("case \"$1\" in restart) sleep 1; echo 'restart ok';; *) echo '{}';; esac\n");
  auto first = svc.start(onLog);
  auto second = svc.start(onLog);
  EXPECT_EQ(FailureOf(second), QStringLiteral("Bad state: 启动正在进行中，请勿重复点击"));
  EXPECT_EQ(FailureOf(first), QString());
  EXPECT_TRUE(RuntimeService::startInProgress == false);
  EXPECT_TRUE(log.contains(QStringLiteral("进程已拉起，等待 /health 与 go2rtc …")));
  EXPECT_TRUE(log.contains(QStringLiteral(
      "首次或未完成初始化：将初始化 PostgreSQL / 跑数据库迁移并拉起全部服务；低配电脑（如 Celeron "
      "J1900）可能需要 10–20 分钟，请勿重复点击")));
  EXPECT_TRUE(log.contains(
      QStringLiteral("native restart …（先停止全部服务含 go2rtc，再完整启动；超时 25 分钟）")));
  EXPECT_TRUE(QFileInfo(data + QStringLiteral("/logs")).isDir());  // ensureEnv ran first

  // Non-zero with a denied line on standard error: the line and the permission hint.
  WriteFile(data + QStringLiteral("/postgres/PG_VERSION"), "15");
  WriteFile(data + QStringLiteral("/.stack_ready"), "x");
  log.clear();
  Twin(
      "case \"$1\" in restart) echo 'step one'; echo 'pg_ctl: could not open: Access is denied' "
      ">&2; exit 3;; *) echo '{}';; esac\n");
  EXPECT_EQ(
      FailureOf(svc.start(onLog)),
      QStringLiteral(
          "Bad state: 启动失败: pg_ctl: could not open: Access is denied\n\n提示：ProgramData "
          "数据目录权限不足。请关闭 App 后再次点击「启动/重启」；若仍失败，请右键 Orvella School "
          "Local → 以管理员身份运行（仅需一次）。"));
  EXPECT_TRUE(log.contains(
      QStringLiteral("native restart …（先停止全部服务含 go2rtc，再完整启动；超时 10 分钟）")));

  // Non-zero while the stack's own API and media server answer: the start goes on.
  Listener own(rt + QStringLiteral("/vendor/python3"), {a().api, a().go2rtc}, 200);
  log.clear();
  EXPECT_EQ(FailureOf(svc.start(onLog)), QString());
  EXPECT_TRUE(
      log.contains(QStringLiteral("native.ps1 返回非零，但复检 API + go2rtc 已就绪，继续")));
  EXPECT_TRUE(log.contains(QStringLiteral(
      "检测到本机服务已在运行/启动中，将由 native restart 先停后启（请勿重复点击）")));
  EXPECT_TRUE(own.running());
}

TEST_F(StackControl, StartFreesPortsOfForeignHoldersFirst) {
  RuntimeService svc(shell.ctx);
  Twin("echo ok\n");
  Listener foreign(shell.platform.root() + QStringLiteral("/elsewhere-python3"),
                   {a().redis, a().minio});
  ASSERT_TRUE(foreign.running());
  EXPECT_EQ(FailureOf(svc.start(onLog)), QString());
  EXPECT_TRUE(log.contains(
      QStringLiteral("检测到非本程序占用端口（%1, %2），强制结束…").arg(a().redis).arg(a().minio)));
  int freed = 0;
  for (const QString& l : log) freed += l.startsWith(QStringLiteral("强制释放端口 ")) ? 1 : 0;
  EXPECT_EQ(freed, 1);  // one process, two ports: ended once
  EXPECT_TRUE(RunUntil([&] { return !foreign.running(); }));
  int taskkills = 0;
  for (const QString& st : shell.runner.started)
    taskkills += st.startsWith(QStringLiteral("taskkill /PID ")) ? 1 : 0;
  EXPECT_EQ(taskkills, 1);
}

TEST_F(StackControl, TimedOutRestartLeavesNoLockAndSaysSo) {
  testing::FakeClock fake;
  testing::TestShell s2(fake);
  s2.platform.preferences().setValue(QStringLiteral("orvella_school_runtime_dir"), rt);
  s2.platform.preferences().setValue(QStringLiteral("orvella_school_data_dir"), data);
  WriteFile(data + QStringLiteral("/postgres/PG_VERSION"), "15");
  WriteFile(data + QStringLiteral("/.stack_ready"), "x");
  Twin(
      "case \"$1\" in restart) touch \"$3/native.stack.lock\"; echo locked; exec sleep 100;; *) "
      "echo '{}';; esac\n");
  RuntimeService svc(s2.ctx);
  auto t = svc.start(onLog);
  ASSERT_TRUE(RunUntil([&] { return log.contains(QStringLiteral("locked")); }));
  ASSERT_TRUE(fake.advanceUntil([&] { return t.done(); }, 5000));
  ASSERT_TRUE(t.failed());
  EXPECT_EQ(ErrorText(t.error()),
            QStringLiteral("Bad state: native.ps1 restart "
                           "超时（600s）。服务可能已启动；请点刷新，若仍异常可点「停止」后重试。"));
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/native.stack.lock")));
}

TEST_F(StackControl, StopRechecksAndDownKeepsTheData) {
  RuntimeService svc(shell.ctx);
  Twin("case \"$1\" in stop) echo 'stop failed' >&2; exit 1;; *) echo '{}';; esac\n");
  EXPECT_EQ(FailureOf(svc.stop(onLog)), QString());
  EXPECT_EQ(log, (QStringList{QStringLiteral("native stop …（含 go2rtc 端口释放）"),
                              QStringLiteral("stop failed"),
                              QStringLiteral("停止等待超时，但复检显示服务已关闭")}));
  FakeHttpServer api([](const FakeRequest&) { return Status(200); }, a().api);
  log.clear();
  EXPECT_EQ(FailureOf(svc.down(onLog)), QStringLiteral("Bad state: 停止失败: stop failed\n\n"));
  EXPECT_EQ(log.first(), QStringLiteral("native stop (彻底停止，数据保留) …"));
  EXPECT_TRUE(
      log.contains(QStringLiteral("停止超时且仍有服务在监听 — 请点「彻底停止」或再试一次")));
  EXPECT_FALSE(log.contains(QStringLiteral("已停止（数据目录保留）")));
  Twin("echo bye\n");
  log.clear();
  EXPECT_EQ(FailureOf(svc.down(onLog)), QString());
  EXPECT_EQ(log.last(), QStringLiteral("已停止（数据目录保留）"));
  EXPECT_TRUE(log.contains(QStringLiteral("stopped")));
}

TEST_F(StackControl, HealthWaitCountsAttemptsAndMarksReadiness) {
  testing::FakeClock fake;
  testing::TestShell s2(fake);
  s2.platform.preferences().setValue(QStringLiteral("orvella_school_data_dir"), data);
  QDir().mkpath(data);
  RuntimeService svc(s2.ctx);
  auto t = svc.waitHealthy(onLog, std::chrono::seconds(10));
  ASSERT_TRUE(fake.advanceUntil([&] { return t.done(); }, 2000));
  EXPECT_FALSE(t.result());
  EXPECT_EQ(log, (QStringList{QStringLiteral("仍在等待就绪… (5) api=down go2rtc=down"),
                              QStringLiteral("等待 health 超时（需 API + go2rtc 均就绪）")}));
  FakeHttpServer api([](const FakeRequest&) { return Status(200); }, s2.platform.addr.api);
  FakeHttpServer media([](const FakeRequest&) { return Status(204); }, s2.platform.addr.go2rtc);
  log.clear();
  auto ok = svc.waitHealthy(onLog, std::chrono::seconds(10));
  ASSERT_TRUE(fake.advanceUntil([&] { return ok.done(); }, 2000));
  EXPECT_TRUE(ok.result());
  EXPECT_EQ(log, QStringList{QStringLiteral("health ok (api + go2rtc)")});
  EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/.stack_ready")));
}

TEST_F(StackControl, NetstatLinesAreReadByPortAndListeningState) {
  // A netstat of its own for this test, first on PATH.
  const QString bin = shell.platform.root() + QStringLiteral("/bin");
  WriteFile(bin + QStringLiteral("/netstat"),
            "#!/bin/sh\nprintf '  TCP    0.0.0.0:18081          0.0.0.0:0              LISTENING   "
            "    11\\r\\n"
            "  TCP    0.0.0.0:80810          0.0.0.0:0              LISTENING       12\\r\\n"
            "  TCP    127.0.0.1:8081         127.0.0.1:50000        ESTABLISHED     13\\r\\n"
            "  TCP    0.0.0.0:8081           0.0.0.0:0              LISTENING       4199999\\r\\n"
            "  TCP    [::]:8081              [::]:0                 LISTENING       99\\r\\n"
            "  TCP    0.0.0.0:5434           0.0.0.0:0              LISTENING       x\\r\\n'\n");
  QFile(bin + QStringLiteral("/netstat")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + path);
  RuntimeService svc(shell.ctx);
  const QList<PortConflict> c = Await(svc.checkPortConflicts({8081, 5434, 6381}));
  qputenv("PATH", path);
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c[0].port, 8081);
  EXPECT_EQ(c[0].pid.value_or(0), 4199999);
  EXPECT_FALSE(c[0].processPath.has_value());  // no such process: not own, foreign
  EXPECT_FALSE(c[0].isOwn);
  EXPECT_EQ(c[1].port, 5434);
  EXPECT_FALSE(c[1].pid.has_value());
  // A sibling folder whose name starts with the runtime folder's counts as own (a text prefix).
  EXPECT_TRUE(svc.pathIsOurs(rt + QStringLiteral("-old/vendor/x.exe")));
  EXPECT_TRUE(svc.pathIsOurs(rt.toUpper().replace(u'/', u'\\') +
                             QStringLiteral("\\VENDOR\\orvella-server.exe")));
  EXPECT_FALSE(svc.pathIsOurs(std::nullopt));
  EXPECT_FALSE(svc.pathIsOurs(QStringLiteral("/usr/bin/python3")));
}

TEST_F(StackControl, FreeingPortsNobodyHoldsReturnsAtOnce) {
  testing::FakeClock fake;
  testing::TestShell s2(fake);
  RuntimeService svc(s2.ctx);
  auto t = svc.forceFreePorts(QList<int>{s2.platform.addr.api}, onLog);
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));  // no 600 ms pause on the clock
  EXPECT_TRUE(log.isEmpty());
}

}  // namespace
}  // namespace orvella::desktop
