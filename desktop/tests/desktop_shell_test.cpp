// The whole shell in a real window under Xvfb with openbox, against a real orvella-server that
// the stack script's bash twin starts on the suite's services: start to health, the setup wizard,
// the console, stop, full stop, the three close choices (through the window manager), the take-
// over at the next start, the upper link and the terminals (the local API's stand-in in front
// of the server), the update hand-over and the rollback, the hot keys, and a second start that
// brings the first window forward.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/ui/setup_dialog.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/whole_stack.h"
#include "platform/httpclient/httpclient.h"
#include "tests/harness/classroom.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;
using testing::ShellFixture;
using testing::WholeStack;
using testing::XDo;

QString WinId(QWidget* w) { return QString::number(w->winId()); }

// Closes the window the way a person does: Alt+F4 through the window manager, once the window
// is the active one; true once the close request reached it. The keys go again only when none
// arrived a while after them (a gesture the window manager never got).
bool CloseThroughTheWindowManager(ui::HostWindow* w) {
  int requests = 0;
  const QMetaObject::Connection counting =
      QObject::connect(w, &ui::HostWindow::closeRequested, w, [&requests] { ++requests; });
  QElapsedTimer since;
  since.start();
  while (requests == 0 && since.elapsed() < testing::kStateDeadlineMs) {
    XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), WinId(w)});
    RunUntil([&] { return w->isActiveWindow(); }, 15000);
    XDo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    RunUntil([&] { return requests > 0; }, 15000);
  }
  QObject::disconnect(counting);
  return requests > 0;
}

std::pair<int, std::string> Fetch(const std::string& method, const std::string& url,
                                  const std::string& body = "") {
  httpclient::Request r;
  r.method = method;
  r.url = url;
  r.body = body;
  if (!body.empty()) r.headers = {{"Content-Type", "application/json"}};
  r.timeout = std::chrono::seconds(10);
  const httpclient::Response resp = httpclient::Do(r);
  return {resp.status, resp.body};
}

// Whether the picture holds a white square of `side` pixels (an icon drawn white on white).
bool HasWhiteSquare(const QImage& image, int side) {
  const qreal ratio = image.devicePixelRatio();
  const int n = static_cast<int>(side * ratio);
  auto white = [&](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
  };
  for (int y = 0; y + n <= image.height(); ++y) {
    for (int x = 0; x + n <= image.width(); ++x) {
      bool all = true;
      for (int dy = 0; dy < n && all; ++dy) {
        for (int dx = 0; dx < n && all; ++dx) all = white(x + dx, y + dy);
      }
      if (all) return true;
    }
  }
  return false;
}

// The suite's services' ports (the fixed ones stay untouched on this machine).
int SuitePort(const char* var, int fallback) {
  const QString v = qEnvironmentVariable(var);
  const QUrl url(v.contains(QStringLiteral("://")) ? v : QStringLiteral("tcp://") + v);
  return url.port(fallback);
}

class WholeShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The administration console's start page.
    admin_ = f.env().root() + QStringLiteral("/admin");
    testing::WriteFile(admin_ + QStringLiteral("/index.html"),
                       "<html><title>Orvella 管理端</title></html>");
  }
  // The database, cache and object store of the ports table are the suite's.
  void SuiteServices() {
    f.env().addr.postgres = SuitePort("ORVELLA_TEST_PG_URL", 5450);
    f.env().addr.redis = SuitePort("ORVELLA_TEST_REDIS_ADDR", 6400);
    f.env().addr.minio = SuitePort("ORVELLA_TEST_S3_ENDPOINT", 9030);
  }
  ShellFixture f;
  QString admin_;
};

TEST_F(WholeShell, StartSetupConsoleStopFullStopAndCloseChoices) {
  f.Runtime("");
  orvella::testing::TestServerOptions opts;
  opts.admin_static = admin_.toStdString();
  SuiteServices();
  WholeStack stack(f, opts);
  stack.HoldApiPort();
  f.Start();
  // The first full probe: the suite's database listens, the API does not answer yet.
  ASSERT_TRUE(RunUntil([&] { return f.page()->status().has_value(); }));
  EXPECT_EQ(f.page()->status()->sign, QStringLiteral("依赖已启动，等待 API 就绪…"));
  // A program of this runtime holds the API port, as a leftover of an earlier run would: the
  // page offers to stop it; a tap beside the question leaves it.
  const QString leftover =
      QStringLiteral(
          "本机 Local 运行时仍占用端口：%1。\n通常是上次直接关窗导致。是否现在停止残留进程？")
          .arg(f.addr().api);
  ASSERT_TRUE(f.AwaitText(leftover));
  f.Shot(QStringLiteral("dialog_leftover"));
  QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(RunUntil(
      [&] { return f.overlay()->topDialog() == nullptr && f.page()->bootstrapTask().done(); }));
  f.Shot(QStringLiteral("service_dependencies_up"));

  // A start while other programs hold the stack's database, cache and object store ports: the
  // shell ends only what it may (the taskkill stand-in refuses the suite's services) and says so.
  ASSERT_TRUE(
      RunUntil([&] { return f.ButtonNamed(QStringLiteral("启动/重启")) && !f.page()->busy(); }));
  ASSERT_TRUE(f.Click(QStringLiteral("启动/重启")));
  const QString refused =
      QStringLiteral(
          "Bad state: 端口 %1, %2, %3 仍被其他程序占用。请手动结束进程，或修改 runtime/.env 端口。")
          .arg(f.addr().postgres)
          .arg(f.addr().redis)
          .arg(f.addr().minio);
  ASSERT_TRUE(f.AwaitMessage(refused, 60000)) << f.overlay()->messageText().toStdString();
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("ERROR ") + refused));
  ASSERT_TRUE(RunUntil([&] { return !f.page()->busy(); }));
  EXPECT_TRUE(stack.Script(QStringLiteral("status")) == 0);  // the suite's services live on

  // The stack's own ports: the start reaches health and the setup wizard opens by itself.
  f.env().addr.postgres = testing::FreePort();
  f.env().addr.redis = testing::FreePort();
  f.env().addr.minio = testing::FreePort();
  ASSERT_TRUE(f.Click(QStringLiteral("启动/重启")));
  ASSERT_TRUE(RunUntil([&] { return f.overlay()->topDialog() != nullptr; }, 120000))
      << f.page()->log().toStdString();
  EXPECT_EQ(f.page()->nav(), ui::LocalNavItem::setup);
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("尚未完成 Setup，打开初始化向导…")));
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("health ok (api + go2rtc)")));
  auto* dialog = f.overlay()->topDialog()->findChild<ui::SetupDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !dialog->loading(); }));
  f.Shot(QStringLiteral("setup_dialog_create_admin"));
  dialog->userName->setText(QStringLiteral(" ab "));
  ASSERT_TRUE(f.Click(QStringLiteral("完成初始化")));
  EXPECT_TRUE(f.HasText(QStringLiteral("用户名至少 3 位")));
  f.Shot(QStringLiteral("setup_dialog_short_name"));
  dialog->userName->setText(QStringLiteral("schooladmin"));
  dialog->siteName->setText(QStringLiteral("第一实验中学"));
  dialog->password->setText(QStringLiteral("Passw0rd!"));
  // Each typed character shows as "•".
  EXPECT_EQ(dialog->password->displayText(), QString(9, QChar(0x2022)));
  f.Shot(QStringLiteral("setup_dialog_password"));
  ASSERT_TRUE(f.Click(QStringLiteral("完成初始化")));
  ASSERT_TRUE(RunUntil([&] { return f.overlay()->topDialog() == nullptr; }));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("初始化完成，可打开管理端登录")));
  // The console opens once the overview says setup is done; its start page is served.
  ASSERT_TRUE(RunUntil([&] { return !f.env().opened.isEmpty(); })) << f.page()->log().toStdString();
  EXPECT_EQ(f.env().opened.last().toString(), f.addr().adminUrl());
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("打开管理端…")));
  const auto admin = Fetch("GET", f.addr().adminUrl().toStdString());
  EXPECT_EQ(admin.first, 200);
  EXPECT_NE(admin.second.find("Orvella 管理端"), std::string::npos);
  const auto login = Fetch("POST", f.addr().apiBase().toStdString() + "/api/v1/auth/login",
                           R"({"username":"schooladmin","password":"Passw0rd!"})");
  EXPECT_EQ(login.first, 200) << login.second;
  ASSERT_TRUE(RunUntil([&] {
    return !f.page()->busy() && f.page()->status() &&
           f.page()->status()->state == RuntimeState::running;
  }));
  // The setup panel's button shows its settings icon on its own colour.
  ASSERT_EQ(f.page()->nav(), ui::LocalNavItem::setup);
  f.Settle();
  QPushButton* openSetup = f.ButtonNamed(QStringLiteral("打开 Setup"));
  ASSERT_NE(openSetup, nullptr);
  EXPECT_FALSE(HasWhiteSquare(openSetup->grab().toImage(), 12));
  f.Shot(QStringLiteral("setup_panel_done"));
  f.page()->select(ui::LocalNavItem::service);
  f.Shot(QStringLiteral("service_running"));
  EXPECT_EQ(f.page()->shell()->topBar()->dot()->color(), ui::color::kGreen);

  // Stop.
  ASSERT_TRUE(f.Click(QStringLiteral("停止")));
  ASSERT_TRUE(RunUntil([&] { return !stack.Healthy() && !f.page()->busy(); }, 60000))
      << f.page()->log().toStdString();
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("stopped")));

  // Full stop asks first; a tap beside the question runs nothing.
  ASSERT_TRUE(f.Click(QStringLiteral("启动/重启")));
  ASSERT_TRUE(RunUntil([&] { return stack.Healthy() && !f.page()->busy(); }, 120000));
  f.Settle();
  ASSERT_TRUE(f.Click(QStringLiteral("彻底停止")))
      << "busy " << f.page()->busy() << " nav " << static_cast<int>(f.page()->nav()) << " dialog "
      << (f.overlay()->topDialog() != nullptr) << f.page()->log().toStdString();
  ASSERT_TRUE(f.AwaitText(QStringLiteral("将停止全部原生进程，数据目录保留。")));
  f.Shot(QStringLiteral("dialog_full_stop"));
  QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(RunUntil([&] { return f.overlay()->topDialog() == nullptr; }));
  EXPECT_FALSE(f.page()->busy());
  EXPECT_TRUE(stack.Healthy());
  ASSERT_TRUE(f.Click(QStringLiteral("彻底停止")));
  ASSERT_TRUE(f.Click(QStringLiteral("确认")));
  ASSERT_TRUE(RunUntil(
      [&] { return f.page()->log().contains(QStringLiteral("已停止（数据目录保留）")); }, 60000));
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("native stop (彻底停止，数据保留) …")));
  EXPECT_FALSE(stack.Healthy());

  // Closing while the stack runs asks; "取消" keeps the window.
  ASSERT_TRUE(RunUntil([&] { return !f.page()->busy(); }));
  ASSERT_TRUE(f.Click(QStringLiteral("启动/重启")));
  ASSERT_TRUE(RunUntil(
      [&] {
        return stack.Healthy() && !f.page()->busy() && f.page()->status() &&
               f.page()->status()->state == RuntimeState::running;
      },
      120000));
  ASSERT_TRUE(CloseThroughTheWindowManager(f.window()));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("退出 Orvella School Local")));
  f.Shot(QStringLiteral("dialog_close_choices"));
  QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(5, 5));  // not closed by a tap beside
  f.Settle();
  ASSERT_NE(f.overlay()->topDialog(), nullptr);
  ASSERT_TRUE(f.Click(QStringLiteral("取消")));
  ASSERT_TRUE(RunUntil([&] { return f.overlay()->topDialog() == nullptr; }));
  f.Settle();
  EXPECT_TRUE(f.window()->isVisible());
  // "仅退出壳（服务继续）": the window goes, the stack stays.
  QPointer<QWidget> first(f.window());
  ASSERT_TRUE(CloseThroughTheWindowManager(f.window()));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("退出 Orvella School Local")));
  ASSERT_TRUE(f.Click(QStringLiteral("仅退出壳（服务继续）")));
  ASSERT_TRUE(RunUntil([&] { return !first || !first->isVisible(); }));
  EXPECT_TRUE(stack.Healthy());
}

TEST_F(WholeShell, TakeOverAtTheNextStartThenStopAndQuit) {
  f.Runtime("");
  orvella::testing::TestServerOptions opts;
  opts.admin_static = admin_.toStdString();
  WholeStack stack(f, opts);
  stack.server().CompleteSetup();
  ASSERT_EQ(stack.Script(QStringLiteral("restart")), 0);
  ASSERT_TRUE(RunUntil([&] { return stack.Healthy(); }, 60000));
  // A shell started over a running stack takes it over.
  f.Start();
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral(
      "检测到服务仍在运行（可能上次未正常退出），已自动接管。关闭窗口前请选择停止服务。")));
  f.Shot(QStringLiteral("bar_take_over"));
  // Minimised, the poll rests; restored, it refreshes at once.
  XDo({QStringLiteral("windowminimize"), QStringLiteral("--sync"), WinId(f.window())});
  ASSERT_TRUE(RunUntil([&] { return !f.page()->windowVisible(); }));
  const int before = f.page()->refreshCount();
  XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), WinId(f.window())});
  ASSERT_TRUE(
      RunUntil([&] { return f.page()->windowVisible() && f.page()->refreshCount() > before; }));
  // "停止服务并退出": the stack stops, then the window goes.
  QPointer<QWidget> window(f.window());
  ASSERT_TRUE(CloseThroughTheWindowManager(f.window()));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("退出 Orvella School Local")));
  ASSERT_TRUE(f.Click(QStringLiteral("停止服务并退出")));
  ASSERT_TRUE(RunUntil([&] { return !window || !window->isVisible(); }, 60000));
  EXPECT_FALSE(stack.Healthy());
  EXPECT_TRUE(f.page()->log().contains(QStringLiteral("退出前停止服务…")));
}

// Reads `name` from the data folder's .env.
QString EnvValue(const ShellFixture& f, const QString& name) {
  for (const QString& line :
       QString::fromUtf8(testing::ReadFile(f.data + QStringLiteral("/.env"))).split(u'\n')) {
    if (line.startsWith(name + u'=')) return line.mid(name.size() + 1);
  }
  return {};
}

// The PostgreSQL server's process ID (none when it is not running).
qint64 PostmasterPid(const ShellFixture& f) {
  return QString::fromUtf8(testing::ReadFile(f.data + QStringLiteral("/postgres/postmaster.pid")))
      .section(u'\n', 0, 0)
      .toLongLong();
}

bool Listens(int port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  return s.waitForConnected(2000);
}

// The runtime as installed, with its own database, cache and object store in vendor: the first
// start creates the database cluster, the role and the database the server's configuration
// names and waits for the object store (slow to listen) before the server; a restart restarts
// PostgreSQL too; a stop ends every program and frees its ports.
TEST_F(WholeShell, OwnRuntimeStartsFromItsVendorFolderRestartsAndStops) {
  f.Runtime("");
  WholeStack stack(f, testing::OwnServices{});
  f.Start();
  ASSERT_TRUE(
      RunUntil([&] { return f.page()->bootstrapTask().done() && !f.page()->busy(); }, 60000));
  // Each start reaches health with setup missing: the wizard opens; "稍后" leaves it.
  auto startToTheWizard = [&] {
    f.page()->select(ui::LocalNavItem::service);
    if (!f.Click(QStringLiteral("启动/重启"))) return false;
    // (A failed start logs its error.)
    if (!RunUntil(
            [&] {
              return f.overlay()->topDialog() != nullptr ||
                     f.page()->log().contains(QStringLiteral("ERROR "));
            },
            240000) ||
        !f.overlay()->topDialog()) {
      return false;
    }
    return f.Click(QStringLiteral("稍后")) &&
           RunUntil(
               [&] {
                 return f.overlay()->topDialog() == nullptr && !f.page()->busy() &&
                        f.page()->status() && f.page()->status()->state == RuntimeState::running;
               },
               60000);
  };
  ASSERT_TRUE(startToTheWizard()) << f.page()->log().toStdString();
  const QString log = f.page()->log();
  EXPECT_TRUE(log.contains(QStringLiteral("initialising PostgreSQL"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("creating the database school_local")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("health ok (api + go2rtc)"))) << log.toStdString();
  f.page()->select(ui::LocalNavItem::service);
  f.Shot(QStringLiteral("service_own_runtime_running"));
  // The role and the database of the configuration, behind the password of the .env.
  QProcess psql;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert(QStringLiteral("PGPASSWORD"), EnvValue(f, QStringLiteral("ORVELLA_PG_PASSWORD")));
  psql.setProcessEnvironment(pe);
  psql.start(stack.vendor + QStringLiteral("/pgsql/bin/psql"),
             {QStringLiteral("-X"), QStringLiteral("-tA"), QStringLiteral("-h"),
              QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(f.addr().postgres),
              QStringLiteral("-U"), QStringLiteral("school_op"), QStringLiteral("-d"),
              QStringLiteral("school_local"), QStringLiteral("-c"),
              QStringLiteral("SELECT current_user || ' ' || current_database() || ' ' || count(*) "
                             "FROM schema_migrations")});
  ASSERT_TRUE(psql.waitForFinished(60000));
  EXPECT_TRUE(QString::fromUtf8(psql.readAllStandardOutput())
                  .startsWith(QStringLiteral("school_op school_local ")))
      << psql.readAllStandardError().toStdString();

  // A restart stops the runtime's PostgreSQL and starts it again.
  const qint64 firstPostmaster = PostmasterPid(f);
  ASSERT_GT(firstPostmaster, 0);
  ASSERT_TRUE(startToTheWizard()) << f.page()->log().toStdString();
  EXPECT_GT(PostmasterPid(f), 0);
  EXPECT_NE(PostmasterPid(f), firstPostmaster);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(firstPostmaster)));
  EXPECT_TRUE(stack.Healthy());

  // A stop ends every program of the runtime.
  f.page()->select(ui::LocalNavItem::service);
  ASSERT_TRUE(f.Click(QStringLiteral("停止")));
  ASSERT_TRUE(RunUntil(
      [&] {
        return !f.page()->busy() && f.page()->status() &&
               f.page()->status()->state == RuntimeState::stopped;
      },
      120000))
      << f.page()->log().toStdString();
  for (int port :
       {f.addr().postgres, f.addr().redis, f.addr().minio, f.addr().api, f.addr().go2rtc}) {
    EXPECT_FALSE(Listens(port)) << port;
  }
  EXPECT_FALSE(QFileInfo::exists(f.data + QStringLiteral("/postgres/postmaster.pid")));
}

TEST_F(WholeShell, ClosingAStoppedShellNeedsNoQuestion) {
  f.Runtime("");
  WholeStack stack(f);
  f.env().addr.api = testing::FreePort();  // nothing answers where the shell looks
  f.Start();
  ASSERT_TRUE(RunUntil([&] { return f.page()->status() && !f.page()->busy(); }));
  QPointer<QWidget> window(f.window());
  ASSERT_TRUE(CloseThroughTheWindowManager(f.window()));
  ASSERT_TRUE(RunUntil([&] { return !window || !window->isVisible(); }));
  EXPECT_EQ(f.overlay()->topDialog(), nullptr);
}

TEST_F(WholeShell, UpperLinkAndTerminalsThroughTheLocalApi) {
  f.Runtime("");
  // A Redis database of its own: the overview counts every presence key there as online, and
  // other tests' terminals keep theirs in the suite's database 0.
  orvella::testing::TestServerOptions opts;
  opts.redis_yaml = "  db: 15\n";
  WholeStack stack(f, opts);
  stack.server().CompleteSetup();
  // Two terminals in a room of the school server.
  {
    repository::Store store{stack.server().Db().Pool()};
    const int64_t lab = orvella::testing::SeedLab(store, "物理实验室");
    orvella::testing::RegisterTerminal(store, "dev-a", orvella::testing::SeedSeat(store, lab, "1"));
    orvella::testing::RegisterTerminal(store, "dev-b", std::nullopt, "disabled");
  }
  // A real upper node whose children register with the join code "JOIN-1".
  orvella::testing::TestServer upper({.mode = "upper"});
  upper.CompleteSetup();
  const int64_t upperAdmin = upper.SeedUser("upper_admin", "Passw0rd-1", "admin");
  ASSERT_EQ(
      upper
          .Do("PUT", "/api/v1/upper/sync-join-code", R"({"join_code":"JOIN-1"})",
              {{"Authorization", "Bearer " + upper.TokenFor(upperAdmin, "upper_admin", "admin")},
               {"Content-Type", "application/json"}})
          .status,
      200);
  ASSERT_EQ(stack.Script(QStringLiteral("restart")), 0);
  f.Start();
  ASSERT_TRUE(RunUntil([&] { return f.page()->overview().has_value(); }));

  f.page()->select(ui::LocalNavItem::terminals);
  // Both registered just now: online by their last contact.
  ASSERT_TRUE(f.AwaitText(QStringLiteral("已注册 2 · 启用 1 · 心跳在线 2 · WS 0")))
      << f.Texts().join(u'|').toStdString();
  EXPECT_TRUE(f.HasText(QStringLiteral("当前无终端接入课中推送（需绑定实验室后才会出现）")));
  EXPECT_TRUE(f.HasText(QStringLiteral("dev-a")));
  EXPECT_TRUE(f.HasTextContaining(
      QStringLiteral("物理实验室 · 座位 01 · 状态 active · WS 未接入 · 上次 20")));
  EXPECT_TRUE(f.HasTextContaining(QStringLiteral("状态 disabled · WS 未接入 · 上次 20")));
  f.Shot(QStringLiteral("terminals_panel"));

  f.page()->select(ui::LocalNavItem::upper);
  f.Settle();
  ASSERT_TRUE(f.Click(QStringLiteral("保存")));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("请填写上级地址")));
  const QString upperUrl = QString::fromStdString(upper.BaseURL());
  f.page()->upperUrlField()->setText(upperUrl + u'/');
  ASSERT_TRUE(f.Click(QStringLiteral("探测连通")));
  ASSERT_TRUE(
      RunUntil([&] { return f.page()->upperProbeMessage().has_value() && !f.page()->busy(); }));
  EXPECT_EQ(*f.page()->upperProbeMessage(),
            QStringLiteral("上级可达：") + upperUrl + QStringLiteral(" (HTTP 200)"));
  EXPECT_TRUE(*f.page()->upperProbeOk());
  f.page()->joinCodeField()->setText(QStringLiteral("JOIN-1"));
  ASSERT_TRUE(f.Click(QStringLiteral("保存")));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("上级地址已保存")));
  ASSERT_TRUE(RunUntil([&] { return !f.page()->busy(); }));
  ASSERT_TRUE(f.Click(QStringLiteral("注册到上级")));
  // The upper node now lists the school under the code the school chose for itself.
  ASSERT_TRUE(RunUntil([&] { return !f.page()->busy(); }));
  const auto children = upper.Db().Pool().Query("SELECT school_code FROM registered_schools");
  ASSERT_EQ(children.size(), 1u) << f.overlay()->messageText().toStdString();
  const QString code = QString::fromStdString(children[0][0].as<std::string>());
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("已注册到上级（校代码 %1）").arg(code)));
  f.Settle();
  EXPECT_TRUE(f.HasText(QStringLiteral("同步凭证已就绪")));
  f.Shot(QStringLiteral("upper_panel_registered"));
  // The school's own record of the link, through its loopback API.
  const auto link = stack.server().Get("/api/v1/local/upper-link");
  ASSERT_EQ(link.status, 200) << link.body;
  const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(link.body)).object();
  EXPECT_EQ(state.value("upper_url").toString(), upperUrl + u'/');
  EXPECT_EQ(state.value("join_code").toString(), QStringLiteral("J****1"));  // shown masked
  EXPECT_EQ(state.value("school_code").toString(), code);
  EXPECT_TRUE(state.value("sync_token_ready").toBool());
  // An upper node answering its health check with 503.
  FakeHttpServer sick([](const FakeRequest&) { return FakeResponse{503, {}, "{}"}; });
  f.page()->upperUrlField()->setText(sick.base());
  ASSERT_TRUE(RunUntil([&] { return !f.page()->busy(); }));
  ASSERT_TRUE(f.Click(QStringLiteral("探测连通")));
  ASSERT_TRUE(RunUntil([&] {
    return !f.page()->busy() && f.page()->upperProbeMessage() &&
           f.page()->upperProbeMessage()->contains(u"503");
  }));
  EXPECT_EQ(*f.page()->upperProbeMessage(), QStringLiteral("上级不可达：HTTP 503"));
}

// The cloud fake: the update endpoint and an installer with HEAD, ranges (206), a 200 to a range
// or 416.
struct Cloud {
  explicit Cloud(const QString& file, QByteArray sha)
      : installer(file), server([this, sha](const FakeRequest& r) {
          QMutexLocker lock(&mu);
          if (r.path == "/api/v1/app/update") {
            return FakeResponse{
                200,
                {{"Content-Type", "application/json"}},
                R"({"update_available": true, "latest": "5.1.0", "current": "5.0.58", "url": "/files/setup.exe",
                                    "notes": "修复若干问题", "sha256": ")" +
                    sha + R"("})"};
          }
          const qint64 size = QFileInfo(installer).size();
          const QByteArray range = r.headers.value("range");
          if (r.method == "GET" && range.startsWith("bytes=")) {
            ranges << range;
            if (refuseRanges) return FakeResponse{416, {}, {}};
            const qint64 from = range.mid(6).split('-').value(0).toLongLong();
            FakeResponse part{206,
                              {{"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                     QByteArray::number(size - 1) + "/" +
                                                     QByteArray::number(size)}},
                              {},
                              installer};
            part.fileOffset = from;
            return part;
          }
          FakeResponse whole{200, {}, {}, installer};
          if (r.method == "GET" && cutFirst) {
            cutFirst = false;
            whole.cutAfter = size / 3;  // the connection breaks: a partial file stays
          }
          return whole;
        }) {}
  QString installer;
  QMutex mu;
  bool refuseRanges = false;
  bool cutFirst = true;
  QList<QByteArray> ranges;
  FakeHttpServer server;
};

TEST_F(WholeShell, UpdateResumesVerifiesAndHandsOverThenANeverHealthyRuntimeRollsBack) {
  f.Runtime("");
  WholeStack stack(f);
  stack.server().CompleteSetup();
  QByteArray bytes(2 << 20, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 253);
  const QString file = f.env().root() + QStringLiteral("/setup.exe");
  testing::WriteFile(file, bytes);
  Cloud cloud(file, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  f.env().preferences().setValue(QStringLiteral("cloud_channel_base"), cloud.server.base());
  f.shell().cloud.load();
  ASSERT_EQ(stack.Script(QStringLiteral("restart")), 0);
  f.Start();
  // The silent check at start offers the version (and downloads it in the background).
  ASSERT_TRUE(f.AwaitText(QStringLiteral("发现新版本")));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("当前 5.0.58 → 最新 5.1.0")));
  f.Shot(QStringLiteral("dialog_update"));
  // The background download broke off (the cloud cut it) and has ended.
  ASSERT_TRUE(RunUntil([&] {
    QMutexLocker lock(&cloud.mu);
    return !cloud.cutFirst && !f.page()->updates().prefetching();
  }));
  // The first download broke off; "立即更新" resumes it with a range, which the cloud refuses
  // (416): the partial file goes and the download starts over.
  {
    QMutexLocker lock(&cloud.mu);
    cloud.refuseRanges = true;
  }
  ASSERT_TRUE(f.Click(QStringLiteral("立即更新")));
  ASSERT_TRUE(RunUntil([&] { return !f.shell().runner.detached.isEmpty(); }, 60000))
      << f.overlay()->topDialog()->findChildren<QLabel*>().size();
  EXPECT_FALSE(cloud.ranges.isEmpty());
  const auto started = f.shell().runner.detached.first();
  EXPECT_TRUE(started.first.endsWith(QStringLiteral("/5.1.0_setup.exe")));
  EXPECT_EQ(testing::ReadFile(started.first), bytes);
  EXPECT_EQ(started.second.first(), QStringLiteral("/VERYSILENT"));
  ASSERT_TRUE(RunUntil([&] { return !f.env().exits.isEmpty(); }));
  EXPECT_EQ(f.env().exits, (QList<int>{0}));
  // The install preparation stopped the stack, kept the old runtime and noted the version.
  EXPECT_FALSE(stack.Healthy());
  EXPECT_TRUE(QFileInfo(f.rt + QStringLiteral("/vendor_backup/orvella-server.exe")).isFile());
  EXPECT_EQ(
      f.env().preferences().value(QStringLiteral("orvella_school_pending_update_to")).toString(),
      QStringLiteral("5.1.0"));
}

TEST_F(WholeShell, ARuntimeThatNeverGetsHealthyIsRolledBack) {
  // Health waits on a clock 60 times faster than real time: 360 s take 6 s.
  testing::ScaledClock fast(60);
  ShellFixture g(&fast);
  g.Runtime("");
  WholeStack stack(g);
  stack.server().CompleteSetup();
  // The installed runtime: a server that listens but never answers healthy; the old one waits
  // in vendor_backup.
  QDir().rename(stack.vendor, g.rt + QStringLiteral("/vendor_backup"));
  QDir().mkpath(stack.vendor);
  QFile::copy(g.rt + QStringLiteral("/vendor_backup/python3"),
              stack.vendor + QStringLiteral("/python3"));
  QFile(stack.vendor + QStringLiteral("/python3"))
      .setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  QFile::copy(g.rt + QStringLiteral("/vendor_backup/go2rtc"),
              stack.vendor + QStringLiteral("/go2rtc"));
  testing::WriteFile(stack.vendor + QStringLiteral("/orvella-server.exe"),
                     "#!" + stack.vendor.toUtf8() +
                         "/python3\n"
                         "import http.server, os\n"
                         "class H(http.server.BaseHTTPRequestHandler):\n"
                         "    def do_GET(self):\n"
                         "        self.send_response(503); self.send_header('Content-Length', "
                         "'0'); self.end_headers()\n"
                         "    def log_message(self, *a): pass\n"
                         "http.server.ThreadingHTTPServer(('127.0.0.1', "
                         "int(os.environ['ORVELLA_API_PORT'])), H).serve_forever()\n");
  QFile(stack.vendor + QStringLiteral("/orvella-server.exe"))
      .setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  const QString rolledBack = QStringLiteral("新版本启动失败，已自动回滚到上一个版本。");
  g.onBar = [&](const QString& text) {
    if (text == rolledBack) g.ShotNow(QStringLiteral("bar_rolled_back"));
  };
  g.Start();
  ASSERT_TRUE(g.AwaitMessage(rolledBack, 120000)) << g.page()->log().toStdString();
  // The message stays its 10 s (a sixth of a second here) and nothing follows it: the stack the
  // shell has just started is not taken over.
  ASSERT_TRUE(
      RunUntil([&] { return g.page()->bootstrapTask().done() && g.bars.size() >= 2; }, 120000))
      << g.messages.join(u'|').toStdString();
  ASSERT_EQ(g.bars.size(), 2) << g.messages.join(u'|').toStdString();
  EXPECT_EQ(g.bars[0].text, rolledBack);
  EXPECT_TRUE(g.bars[0].shown);
  EXPECT_EQ(g.bars[1].text, rolledBack);
  EXPECT_FALSE(g.bars[1].shown);
  EXPECT_GE(g.bars[1].atMicros - g.bars[0].atMicros, 10'000'000);
  const QString log = g.page()->log();
  EXPECT_TRUE(log.contains(QStringLiteral("检测到升级备份，正在验证新版本健康状态...")));
  EXPECT_TRUE(log.contains(QStringLiteral("等待 health 超时（需 API + go2rtc 均就绪）")));
  EXPECT_TRUE(log.contains(QStringLiteral("新版本验证失败，开始回滚...")));
  EXPECT_TRUE(log.contains(QStringLiteral("回滚完成，正在自动拉起旧版本...")));
  EXPECT_FALSE(QFileInfo::exists(g.rt + QStringLiteral("/vendor_backup")));
  // The old runtime is back and running.
  ASSERT_TRUE(RunUntil([&] { return stack.Healthy(); }, 60000));
  EXPECT_FALSE(g.page()->busy());
}

TEST_F(WholeShell, HotKeysSwitchTheChannelOnlyWithTheCode) {
  testing::WriteFile(
      f.env().root() + QStringLiteral("/app/orvella_local_school.ini"),
      "[General]\ncloud_switch_code_hash=" +
          AppConfig::hashSwitchCode(QStringLiteral("Op-7"), "salt-for-tests", 1000).toUtf8() +
          "\n");
  f.Start();
  XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), WinId(f.window())});
  ASSERT_TRUE(RunUntil([&] { return f.window()->isActiveWindow(); }));
  auto keys = [](const QString& k) {
    XDo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), k});
  };
  auto type = [](const QString& t) {
    XDo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), t});
  };
  // Typing goes to a dialog's field once it has the focus.
  auto field = [&](const char* name) -> QLineEdit* {
    ui::DialogCard* top = f.overlay()->topDialog();
    return top ? top->findChild<QLineEdit*>(QLatin1String(name)) : nullptr;
  };
  auto focused = [&](const char* name) {
    return RunUntil([&] { return field(name) && field(name)->hasFocus(); });
  };
  // Control+1 alone does nothing: the keys are handled in order, so once the dialog of the next
  // hot key shows, it is the only one.
  keys(QStringLiteral("ctrl+1"));
  // A wrong code.
  keys(QStringLiteral("ctrl+alt+2"));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("将切换到：本地联调 http://localhost:3000")));
  EXPECT_EQ(f.overlay()->dialogs().size(), 1);
  ASSERT_TRUE(f.HasText(QStringLiteral("切换云端通道")));
  f.Shot(QStringLiteral("dialog_switch_code"));
  ASSERT_TRUE(focused("switchCode"));
  type(QStringLiteral("wrong"));
  ASSERT_TRUE(RunUntil([&] {
    return field("switchCode") && field("switchCode")->text() == QStringLiteral("wrong");
  })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                      : "none");
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("已取消或口令错误")));
  EXPECT_NE(f.shell().cloud.base(), QStringLiteral("http://localhost:3000"));
  // The right code switches to the local base.
  keys(QStringLiteral("ctrl+alt+2"));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("切换云端通道")));
  ASSERT_TRUE(focused("switchCode"));
  type(QStringLiteral("Op-7"));
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("云端通道已切换为：http://localhost:3000")));
  EXPECT_EQ(f.env().preferences().value(QStringLiteral("cloud_channel_base")).toString(),
            QStringLiteral("http://localhost:3000"));
  f.Shot(QStringLiteral("bar_channel_switched"));
  // Control+Alt+Shift+1: the production base.
  keys(QStringLiteral("ctrl+alt+shift+1"));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("切换云端通道")));
  ASSERT_TRUE(focused("switchCode"));
  type(QStringLiteral("Op-7"));
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(
      f.AwaitMessage(QStringLiteral("云端通道已切换为：") + CloudChannel::productionBase()));
  // A custom base that is no web address.
  keys(QStringLiteral("ctrl+alt+3"));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("切换云端通道")));
  ASSERT_TRUE(focused("switchCode"));
  type(QStringLiteral("Op-7"));
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("自定义云端地址")));
  f.Shot(QStringLiteral("dialog_custom_base"));
  ASSERT_TRUE(focused("customBase"));
  keys(QStringLiteral("ctrl+a"));
  type(QStringLiteral("ftp://cloud.example.com"));
  keys(QStringLiteral("Return"));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("地址无效，请使用 http(s):// 开头的完整 URL")));
  EXPECT_EQ(f.shell().cloud.base(), CloudChannel::productionBase());
}

TEST(WindowHost, ADisplayWithoutAServerEndsTheProgramWithExitCodeOne) {
  int display = 900;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) ++display;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
  pe.remove(QStringLiteral("QT_QPA_PLATFORM"));
  pe.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QProcess host;
  host.setProcessEnvironment(pe);
  host.start(testing::HostProgram(), {});
  ASSERT_TRUE(host.waitForFinished(60000));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(host.readAllStandardError().contains("the window cannot be made"));
}

TEST(ShellInstance, ASecondStartBringsTheFirstForwardAndEnds) {
  testing::TestPlatform env;  // folders and free ports only
  const QString config = env.root() + QStringLiteral("/host.json");
  QJsonObject ports{{"api", testing::FreePort()},      {"go2rtc", testing::FreePort()},
                    {"postgres", testing::FreePort()}, {"redis", testing::FreePort()},
                    {"minio", testing::FreePort()},    {"singleInstance", testing::FreePort()}};
  testing::WriteFile(
      config, QJsonDocument(QJsonObject{{"program", env.program},
                                        {"temp", env.temp},
                                        {"prefs", env.root() + QStringLiteral("/prefs.ini")},
                                        {"opened", env.root() + QStringLiteral("/opened.txt")},
                                        {"ports", ports}})
                  .toJson());
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert(QStringLiteral("ORVELLA_DESKTOP_TEST_ENV"), config);
  const QString host = testing::TestHostProgram();
  QProcess first;
  first.setProcessEnvironment(pe);
  first.start(host, {});
  ASSERT_TRUE(first.waitForStarted(60000));
  // Its window, once shown: 1080 x 760, titled "Corvane".
  QString id;
  ASSERT_TRUE(RunUntil([&] {
    QProcess s;
    s.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(first.processId()),
                                        QStringLiteral("--name"), QStringLiteral("^Corvane$")});
    s.waitForFinished(60000);
    id = QString::fromUtf8(s.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
    return !id.isEmpty();
  }));
  QProcess geo;
  geo.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
  geo.waitForFinished(60000);
  EXPECT_TRUE(QString::fromUtf8(geo.readAllStandardOutput())
                  .contains(QStringLiteral("Geometry: 1080x760")));
  XDo({QStringLiteral("windowminimize"), QStringLiteral("--sync"), id});
  // The second start: no window of its own, exit code 0, the first window restored and active.
  QProcess second;
  second.setProcessEnvironment(pe);
  second.start(host, {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(RunUntil([&] {
    QProcess a;
    a.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    a.waitForFinished(60000);
    return QString::fromUtf8(a.readAllStandardOutput()).trimmed() == id;
  }));
  first.terminate();
  if (!first.waitForFinished(60000)) first.kill();
}

}  // namespace
}  // namespace orvella::desktop
