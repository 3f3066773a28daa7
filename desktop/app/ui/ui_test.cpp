// The shell's screens offscreen on test seams: the frame, the panels, the dialogs and the bars,
// each saved as a picture under <build>/desktop-shots for review. The server's side is a scripted
// HTTP server on the shell's API and media ports.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "desktop/app/core/config.h"
#include "desktop/app/ui/auto_start_tile.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/setup_dialog.h"
#include "desktop/app/ui/update_dialog.h"
#include "desktop/shell_core/errors.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_fixture.h"
#include "platform/zip/reader.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;
using testing::ShellFixture;

// The local server's side: /health, the setup status and actions, the local API, each reply
// settable; the media server's /api.
class FakeServer {
 public:
  // Puts both servers on the fixture's ports, so the shell can find the stack up. The media side
  // answers 200 with an empty object whatever is asked; the API side goes through Answer.
  explicit FakeServer(ShellFixture& f)
      : api_([this](const FakeRequest& r) { return Answer(r); }, f.addr().api),
        media_(
            [](const FakeRequest&) {
              return FakeResponse{200, {}, "{}"};
            },
            f.addr().go2rtc) {}
  // The path is matched exactly and a second Set for it replaces the first, so a test can change
  // an answer between two steps. The lock lets this happen while a request is being answered.
  void Set(const QByteArray& path, int status, QByteArray body) {
    QMutexLocker lock(&mu_);
    replies_[path] = {status, std::move(body)};
  }
  QList<FakeRequest> Requests() const { return api_.requests(); }

 private:
  // Replies from Set come first, so a test can override even /health. The method is not looked at:
  // a read and a save on one path get the same answer. Anything else is a plain-text 404.
  FakeResponse Answer(const FakeRequest& r) {
    QMutexLocker lock(&mu_);
    if (replies_.contains(r.path))
      return FakeResponse{replies_[r.path].first, {}, replies_[r.path].second};
    if (r.path == "/health") return FakeResponse{200, {}, R"({"status":"ok"})"};
    return FakeResponse{404, {}, "404 page not found"};
  }
  // Declared before the two servers, so that the mutex and the map are built before a request can
  // arrive and destroyed only after the servers are.
  QMutex mu_;
  QMap<QByteArray, QPair<int, QByteArray>> replies_;
  FakeHttpServer api_;
  FakeHttpServer media_;
};

TEST(ShellFrame, DotsFollowRunningAndTheVersionTagItsText) {
  // Counts only taps that report `upper`, so a wrong item would leave it at 0.
  int selected = 0;
  ui::LocalAppShellProps p;
  p.currentItem = ui::LocalNavItem::upper;
  p.onSelect = [&](ui::LocalNavItem i) { selected += i == ui::LocalNavItem::upper ? 1 : 0; };
  p.statusText = QStringLiteral("探测中…");
  // Only spaces, which trim to nothing, so no tag is made; " 5.0.58 " below becomes v5.0.58.
  p.version = QStringLiteral("  ");
  ui::LocalAppShell stopped(p);
  EXPECT_EQ(stopped.topBar()->dot()->color(), ui::color::kRed);
  EXPECT_EQ(stopped.rail()->dot()->color(), ui::color::kRed);
  EXPECT_EQ(stopped.findChild<QLabel*>(QStringLiteral("versionTag")), nullptr);
  // Tapping the current item selects it again.
  QTest::mouseClick(stopped.rail()->item(ui::LocalNavItem::upper), Qt::LeftButton);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(stopped.rail()->item(ui::LocalNavItem::upper)->selected());
  p.running = true;
  p.version = QStringLiteral(" 5.0.58 ");
  ui::LocalAppShell running(p);
  EXPECT_EQ(running.topBar()->dot()->color(), ui::color::kGreen);
  EXPECT_EQ(running.rail()->dot()->color(), ui::color::kGreen);
  ASSERT_NE(running.findChild<QLabel*>(QStringLiteral("versionTag")), nullptr);
  EXPECT_EQ(running.findChild<QLabel*>(QStringLiteral("versionTag"))->text(),
            QStringLiteral("v5.0.58"));
  EXPECT_EQ(ui::ToString(ui::LocalNavItem::service), QStringLiteral("LocalNavItem.service"));
  EXPECT_EQ(ui::ToString(ui::CloseAction::quitShellOnly),
            QStringLiteral("_CloseAction.quitShellOnly"));
}

TEST(ShellPage, ServiceRunLogTerminalsAndMasking) {
  ShellFixture f;
  // The runtime script prints a listening media port, the source of the chip checked below: port 1
  // shows as `go*: :1`.
  f.Runtime("echo '{\"go2rtc\":{\"listening\":true,\"port\":1}}'\n");
  FakeServer server(f);
  // Three connections but no lab groups and no devices: the case for the notice about connections
  // outside any lab.
  server.Set(
      "/api/v1/local/overview", 200,
      R"({"ok": true, "setup_done": false, "device_count": 0, "ws_connected": 3, "ws_by_lab": [], "devices": []})");
  f.Start();
  ui::HomePage* page = f.page();
  ASSERT_EQ(page->status()->state, RuntimeState::running);
  // The state line unmasked in the panel, masked in the top bar; chips masked.
  EXPECT_EQ(page->shell()->topBar()->statusText(), QStringLiteral("校级平台运行中（含媒体 go*）"));
  EXPECT_TRUE(f.HasText(QStringLiteral("校级平台运行中（含媒体 go2rtc）")));
  EXPECT_TRUE(f.HasText(QStringLiteral("go*: :1")));
  // The run log: newest first, never above 6000 characters, masked on screen.
  for (int i = 0; i < 400; ++i) page->appendLog(QStringLiteral("line %1 via PostgreSQL").arg(i));
  EXPECT_LE(page->log().size(), 6000);
  EXPECT_TRUE(page->log().section(u'\n', 0, 0).endsWith(QStringLiteral("line 399 via PostgreSQL")));
  f.Settle();
  auto* runLog = page->findChild<QLabel*>(QStringLiteral("runLog"));
  ASSERT_NE(runLog, nullptr);
  // Masking belongs to the label only: the stored log above still ends in the full name, while the
  // label shows `po*`.
  EXPECT_FALSE(runLog->text().contains(QStringLiteral("PostgreSQL")));
  EXPECT_TRUE(runLog->text().contains(QStringLiteral("via po*")));
  f.Shot(QStringLiteral("service_running_with_log"));

  page->select(ui::LocalNavItem::terminals);
  ASSERT_TRUE(
      f.AwaitText(QStringLiteral("已注册 0 · 启用 0 · 心跳在线 0 · WS 3 · 尚未完成 Setup")));
  EXPECT_TRUE(f.HasText(QStringLiteral("有 3 路 WS，但未归入实验室")));
  EXPECT_TRUE(f.HasText(QStringLiteral("暂无终端")));
  // Both devices are active but active_count is 1, and the summary has to say 1: it takes the
  // server's counters and does not count rows. The first device has no name, seat or lab, and the
  // lab group's name is empty, so the fallbacks are covered too.
  server.Set("/api/v1/local/overview", 200,
             R"({"ok": true, "setup_done": true, "device_count": 2, "active_count": 1,
      "online_count": 1, "ws_connected": 2, "ws_by_lab": [{"lab_id": 7, "lab_name": "", "count": 2}],
      "devices": [{"device_id": "t-1", "status": "active", "online": true, "ws": false},
                  {"device_id": "t-2", "device_name": "讲台机", "seat_no": "05", "lab_name": "化学室", "status": "active",
                   "online": false, "ws": true, "last_seen_at": "2026-01-02T03:04:05Z"}]})");
  Spawn(page->refresh(false));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("已注册 2 · 启用 1 · 心跳在线 1 · WS 2")));
  EXPECT_TRUE(f.HasText(QStringLiteral("实验室 #7 · 2")));
  EXPECT_TRUE(f.HasText(QStringLiteral("t-1")));
  // Absent fields are left out of the row rather than shown blank; the second device has them all
  // and fixes their order.
  EXPECT_TRUE(f.HasText(QStringLiteral("状态 active · WS 未接入")));
  EXPECT_TRUE(f.HasText(QStringLiteral("讲台机 (t-2)")));
  EXPECT_TRUE(f.HasText(
      QStringLiteral("化学室 · 座位 05 · 状态 active · WS 已接入 · 上次 2026-01-02T03:04:05Z")));
  f.Shot(QStringLiteral("terminals_rooms_and_rows"));
  // An upper node's overview carries no terminal keys.
  server.Set("/api/v1/local/overview", 200,
             R"({"ok": true, "mode": "upper", "setup_done": true, "school_count": 2})");
  Spawn(page->refresh(false));
  // Missing counters read as 0, and the text about unfinished setup is gone since setup_done is
  // true.
  ASSERT_TRUE(f.AwaitText(QStringLiteral("已注册 0 · 启用 0 · 心跳在线 0 · WS 0")));
  EXPECT_TRUE(f.HasText(QStringLiteral("当前无终端接入课中推送（需绑定实验室后才会出现）")));
}

TEST(ShellPage, PollRestsWhileBusyOrMinimisedAndFieldsKeepTypedText) {
  // The page's poll runs on this clock, so a tick comes only from advance().
  testing::FakeClock clock;
  ShellFixture f(&clock);
  // The stop command takes 3 seconds, which keeps the page busy long enough to test ticks and a
  // restore during an action.
  f.Runtime("case \"$1\" in stop) sleep 3;; *) echo '{}';; esac\n");
  FakeServer server(f);
  server.Set(
      "/api/v1/local/upper-link", 200,
      R"({"upper_url": "http://upper.example:8080", "join_code": "J-9", "school_code": "", "sync_token_ready": false, "enabled": false})");
  f.Start();
  ui::HomePage* page = f.page();
  ASSERT_TRUE(RunUntil([&] { return page->bootstrapTask().done(); }));
  // The fields take the saved link only while blank after trimming.
  EXPECT_EQ(page->upperUrlField()->text(), QStringLiteral("http://upper.example:8080"));
  EXPECT_EQ(page->joinCodeField()->text(), QStringLiteral("J-9"));
  page->upperUrlField()->setText(QStringLiteral("http://typed.example"));
  // Three spaces count as blank, so the next refresh replaces them with J-10, while the typed
  // address stays although the server sends another.
  page->joinCodeField()->setText(QStringLiteral("   "));
  server.Set(
      "/api/v1/local/upper-link", 200,
      R"({"upper_url": "http://other.example", "join_code": "J-10", "school_code": "S7", "sync_token_ready": true, "enabled": true})");
  int before = page->refreshCount();
  clock.advance(8000);  // a poll tick
  // The count rises when a refresh starts and refreshing() falls when it ends, so both are needed
  // before the fields are read.
  ASSERT_TRUE(RunUntil([&] { return page->refreshCount() > before && !page->refreshing(); }));
  EXPECT_EQ(page->upperUrlField()->text(), QStringLiteral("http://typed.example"));
  EXPECT_EQ(page->joinCodeField()->text(), QStringLiteral("J-10"));
  page->select(ui::LocalNavItem::upper);
  f.Settle();
  EXPECT_TRUE(f.HasText(QStringLiteral("同步凭证已就绪")));
  f.Shot(QStringLiteral("upper_panel_filled"));

  // A poll tick while an action runs, or while minimised, starts nothing; a restore refreshes at
  // once even while an action runs.
  Spawn(page->stop());
  // stop() sets busy before its first wait, so no turn of the event loop is needed here.
  ASSERT_TRUE(page->busy());
  before = page->refreshCount();
  clock.advance(8000);
  EXPECT_EQ(page->refreshCount(), before);
  emit f.window()->minimized();
  EXPECT_FALSE(page->windowVisible());
  emit f.window()->restored();
  // Exactly one more, checked without waiting: the restore starts its refresh directly, not at the
  // next tick.
  EXPECT_EQ(page->refreshCount(), before + 1);
  // Both have to end here, or the busy state could hide the effect of being minimised in the next
  // check.
  ASSERT_TRUE(RunUntil([&] { return !page->busy() && !page->refreshing(); }));
  emit f.window()->minimized();
  before = page->refreshCount();
  clock.advance(8000);
  EXPECT_EQ(page->refreshCount(), before);
  // A stopped stack: no overview, the last link and the fields stay.
  emit f.window()->restored();
  ASSERT_TRUE(RunUntil([&] { return !page->refreshing(); }));
  EXPECT_TRUE(page->upper().has_value());
}

TEST(ShellPage, UpperLinkActionsRefuseLocallyAndReportTheServersAnswers) {
  ShellFixture f;
  f.Runtime("echo '{}'\n");
  // No fake server exists yet, so the page finds the stack stopped.
  f.Start();
  ui::HomePage* page = f.page();
  page->select(ui::LocalNavItem::upper);
  f.Settle();
  // Stopped: the address is checked first, then the server.
  ASSERT_TRUE(f.Click(QStringLiteral("保存")));
  // With the field empty and the server down, the message about the address shows which check
  // comes first.
  EXPECT_EQ(f.overlay()->messageText(), QStringLiteral("请填写上级地址"));
  page->upperUrlField()->setText(QStringLiteral("http://up"));
  ASSERT_TRUE(f.Click(QStringLiteral("保存")));
  EXPECT_EQ(f.overlay()->messageText(), QStringLiteral("请先启动校级服务"));
  EXPECT_TRUE(f.HasText(QStringLiteral("请先在「服务」中启动校级。")));
  EXPECT_TRUE(f.HasText(QStringLiteral("尚未注册 / 凭证未就绪")));
  f.Shot(QStringLiteral("upper_panel_stopped"));

  // The server appears in mid-test; the page learns of it through the refresh below and changes to
  // running.
  FakeServer server(f);
  Spawn(page->refresh(false));
  ASSERT_TRUE(
      RunUntil([&] { return page->status() && page->status()->state == RuntimeState::running; }));
  // There is no error text and the status is 0, so the message has only the status to show: HTTP
  // 0.
  server.Set("/api/v1/local/upper-link/probe", 200,
             R"({"ok": false, "upper_url": "", "error": "", "status": 0})");
  ASSERT_TRUE(f.Click(QStringLiteral("探测连通")));
  ASSERT_TRUE(RunUntil([&] { return page->upperProbeMessage().has_value() && !page->busy(); }));
  EXPECT_EQ(*page->upperProbeMessage(), QStringLiteral("上级不可达：HTTP 0"));
  // Registration succeeds but sync_token_ready is false: the message and the panel must keep the
  // two apart, with sync switched on and the credential still missing.
  server.Set(
      "/api/v1/local/upper-link/register", 200,
      R"({"upper_url": "http://up", "join_code": "", "school_code": "", "sync_token_ready": false, "enabled": true})");
  ASSERT_TRUE(f.Click(QStringLiteral("注册到上级")));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("注册完成，但凭证未就绪")));
  ASSERT_TRUE(RunUntil([&] { return !page->busy(); }));
  f.Settle();
  EXPECT_TRUE(f.HasText(QStringLiteral("尚未注册 / 凭证未就绪")));
  EXPECT_TRUE(f.HasText(QStringLiteral("上级：http://up\n同步开关：已启用")));
  // This path serves both the page's reads and the save, so reads of the link fail as well from
  // here on. The bar keeps the "Bad state: " prefix, which the setup dialog removes.
  server.Set("/api/v1/local/upper-link", 400, R"({"error": "upper_url required"})");
  ASSERT_TRUE(f.Click(QStringLiteral("保存")));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("Bad state: upper_url required")));
}

TEST(ShellSetup, DialogStatesAndTheServersRefusals) {
  ShellFixture f;
  f.Runtime("echo '{}'\n");
  f.Start();
  // The server is not there: the load fails.
  {
    // The overlay frees the card, and the dialog with it, once it is closed, so the test does not
    // delete them.
    auto* dialog = new ui::SetupDialog(f.shell().ctx);
    // The task is held rather than awaited, so that done() can be checked while the dialog is
    // open.
    auto shown = f.overlay()->show(dialog->card());
    ASSERT_TRUE(RunUntil([&] { return dialog->loadError().has_value(); }));
    f.Settle();
    EXPECT_TRUE(f.HasTextContaining(QStringLiteral("无法连接 API：")));
    EXPECT_NE(f.ButtonNamed(QStringLiteral("重试")), nullptr);
    EXPECT_NE(f.ButtonNamed(QStringLiteral("稍后")), nullptr);
    EXPECT_EQ(f.ButtonNamed(QStringLiteral("刷新状态")), nullptr);
    f.Shot(QStringLiteral("setup_dialog_load_failed"));
    // A tap beside the dialog does not close it.
    QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
    f.Settle();
    // The press at (3, 3) misses the card, since the overlay's layout leaves at least 20 above
    // each.
    EXPECT_FALSE(shown.done());
    ASSERT_TRUE(f.Click(QStringLiteral("稍后")));
    ASSERT_TRUE(RunUntil([&] { return shown.done(); }));
    EXPECT_FALSE(shown.result().toBool());
  }
  FakeServer server(f);
  // The permission flags are left out. The re-initialise button still appears below, so a missing
  // reinit_allowed counts as allowed; further down an explicit false removes it.
  server.Set("/api/v1/setup/status", 200,
             R"({"setup_completed": true, "mode": "school", "site_name": "一中"})");
  auto* dialog = new ui::SetupDialog(f.shell().ctx);
  auto shown = f.overlay()->show(dialog->card());
  ASSERT_TRUE(RunUntil([&] { return !dialog->loading(); }));
  f.Settle();
  EXPECT_TRUE(f.HasText(QStringLiteral("系统已完成初始化。")));
  EXPECT_TRUE(f.HasText(QStringLiteral("请使用「打开管理端」登录。\n站点：一中")));
  f.Shot(QStringLiteral("setup_dialog_completed"));
  dialog->currentAdmin->setText(QStringLiteral("ops-admin"));
  ASSERT_TRUE(f.Click(QStringLiteral("重新初始化…")));
  EXPECT_EQ(dialog->currentAdmin->text(), QStringLiteral("ops-admin"));  // typed text stays
  dialog->currentPassword->setText(QStringLiteral("pw"));
  // Lower case, to show that the confirmation is case-sensitive; the refusal is local and leaves
  // the form open.
  dialog->reinitConfirm->setText(QStringLiteral("reinit"));
  ASSERT_TRUE(f.Click(QStringLiteral("确认重新初始化")));
  EXPECT_EQ(dialog->error().value_or(QString()), QStringLiteral("确认语必须输入 REINIT"));
  EXPECT_TRUE(f.HasText(QStringLiteral("确认语必须输入 REINIT")));
  f.Shot(QStringLiteral("setup_dialog_reinit_refused"));
  // Surrounding spaces are trimmed, so this passes and the server's own refusal is what shows.
  dialog->reinitConfirm->setText(QStringLiteral("  REINIT "));
  server.Set("/api/v1/setup/reinit", 401, R"({"error": "invalid admin credentials"})");
  ASSERT_TRUE(f.Click(QStringLiteral("确认重新初始化")));
  // begin() cleared the earlier refusal, so an error present once busy has fallen is the server's.
  ASSERT_TRUE(RunUntil([&] { return !dialog->busy() && dialog->error().has_value(); }));
  EXPECT_EQ(*dialog->error(), QStringLiteral("invalid admin credentials"));
  EXPECT_TRUE(dialog->reinitOpen());
  server.Set("/api/v1/setup/reinit", 200, R"({"message": "setup unlocked"})");
  // The status changes before the click, because reinit() reloads it straight after success and
  // the creation form is picked from it.
  server.Set("/api/v1/setup/status", 200, R"({"setup_completed": false, "mode": "school"})");
  ASSERT_TRUE(f.Click(QStringLiteral("确认重新初始化")));
  ASSERT_TRUE(
      RunUntil([&] { return !dialog->busy() && !dialog->loading() && !dialog->reinitOpen(); }));
  f.Settle();
  EXPECT_TRUE(
      f.HasText(QStringLiteral("已解锁 Setup（业务数据保留；校级业务数据不会被一键清空）")));
  EXPECT_TRUE(f.HasText(QStringLiteral("创建管理员 & 完成初始化")));
  EXPECT_TRUE(dialog->currentPassword->text().isEmpty());
  EXPECT_NE(f.ButtonNamed(QStringLiteral("刷新状态")), nullptr);
  f.Shot(QStringLiteral("setup_dialog_unlocked"));
  // The wipe form: the confirmation first, then the operations password.
  server.Set("/api/v1/setup/status", 200,
             R"({"setup_completed": true, "reinit_allowed": false, "factory_wipe_allowed": true})");
  Spawn(dialog->reload());
  ASSERT_TRUE(RunUntil([&] { return !dialog->loading(); }));
  f.Settle();
  EXPECT_EQ(f.ButtonNamed(QStringLiteral("重新初始化…")), nullptr);
  ASSERT_TRUE(f.Click(QStringLiteral("忘记密码？强制清库…")));
  ASSERT_TRUE(f.Click(QStringLiteral("确认强制清库")));
  // Nothing is typed, yet only the confirmation is reported: the checks stop at the first failure.
  // No wipe reply is set, as neither attempt reaches the server.
  EXPECT_EQ(dialog->error().value_or(QString()), QStringLiteral("确认语必须输入 WIPE_ALL"));
  dialog->wipeConfirm->setText(QStringLiteral("WIPE_ALL"));
  ASSERT_TRUE(f.Click(QStringLiteral("确认强制清库")));
  EXPECT_EQ(dialog->error().value_or(QString()), QStringLiteral("请填写运维口令"));
  f.Shot(QStringLiteral("setup_dialog_wipe"));
  ASSERT_TRUE(f.Click(QStringLiteral("关闭")));
  ASSERT_TRUE(RunUntil([&] { return shown.done(); }));
}

TEST(ShellSetup, PanelAsksToStartFirstWhileStopped) {
  ShellFixture f;
  f.Runtime("echo '{}'\n");
  f.Start();
  f.page()->select(ui::LocalNavItem::setup);
  ASSERT_TRUE(f.AwaitText(QStringLiteral("请先在「服务」中启动校级，并创建管理员。")));
  f.Shot(QStringLiteral("setup_panel_stopped"));
  ASSERT_TRUE(f.Click(QStringLiteral("初始化 Setup")));
  ASSERT_TRUE(f.AwaitMessage(QStringLiteral("请先启动校级服务，再进行初始化")));
  // Only the message bar may show: the wizard is not opened on a stopped stack.
  EXPECT_EQ(f.overlay()->topDialog(), nullptr);
}

TEST(ShellUpdate, DialogRulesChecksAndThePreparationsFailure) {
  ShellFixture f;
  f.Runtime("case \"$1\" in stop) echo 'stop failed' >&2; exit 1;; *) echo '{}';; esac\n");
  FakeServer server(f);  // the stack stays up: the stop fails and the re-check sees it
  f.Start();
  ui::HomePage* page = f.page();
  // Neither a current version nor a digest is set: the first shows as a question mark, the second
  // gets the install refused below.
  AppUpdateInfo forced;
  forced.updateAvailable = true;
  forced.latest = QStringLiteral("6.0");
  forced.url = QStringLiteral("/x.exe");
  forced.force = true;
  auto shown = ui::showUpdateDialog(page, forced, page->updates(), nullptr);
  f.Settle();
  EXPECT_TRUE(f.HasText(QStringLiteral("当前 ? → 最新 6.0")));
  EXPECT_TRUE(f.HasText(QStringLiteral("此版本为强制更新，请安装后再继续使用。")));
  EXPECT_EQ(f.ButtonNamed(QStringLiteral("稍后")), nullptr);
  QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
  f.Settle();
  EXPECT_FALSE(shown.done());
  f.Shot(QStringLiteral("dialog_update_forced"));
  // No digest in the offer: nothing is handed over.
  ASSERT_TRUE(f.Click(QStringLiteral("立即更新")));
  ASSERT_TRUE(f.AwaitText(QStringLiteral("安装包校验失败")));
  f.Shot(QStringLiteral("dialog_update_digest_missing"));
  // A forced dialog has no later button and ignores taps beside it, so the test closes the card
  // itself to end the task.
  f.overlay()->topDialog()->close(QVariant());
  ASSERT_TRUE(RunUntil([&] { return shown.done(); }));

  // "稍后" skips the version; a tap beside a dialog that is not forced closes it.
  AppUpdateInfo offer = forced;
  offer.force = false;
  offer.latest = QStringLiteral("6.1");
  auto later = ui::showUpdateDialog(page, offer, page->updates(), nullptr);
  f.Settle();
  ASSERT_TRUE(f.Click(QStringLiteral("稍后")));
  ASSERT_TRUE(RunUntil([&] { return later.done(); }));
  EXPECT_EQ(page->updates().getSkippedVersion().value_or(QString()), QStringLiteral("6.1"));
  auto beside = ui::showUpdateDialog(page, offer, page->updates(), nullptr);
  f.Settle();
  QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(RunUntil([&] { return beside.done(); }));

  // The install preparation: a stop that fails while the stack still answers, then the ports
  // still held (by this test's servers): the message, and no installer.
  auto prep = page->installPreparation(offer);
  // Passes its own limit of 60000, as the preparation goes through a failed stop and a port check
  // before it gives up.
  ASSERT_TRUE(RunUntil([&] { return prep.done(); }, 60000));
  ASSERT_TRUE(prep.failed());
  const QString text = ErrorText(prep.error());
  // The inner error keeps its own prefix inside the brackets, so "Bad state: " occurs twice. The
  // port number is left out of the comparison.
  EXPECT_TRUE(text.startsWith(QStringLiteral(
      "Bad state: 无法停止后台服务，请手动点「彻底停止」后再试，否则可能导致更新损坏。\n\n(Bad "
      "state: 端口 ")))
      << text.toStdString();
  EXPECT_TRUE(f.shell().runner.detached.isEmpty());
  // The target version stays recorded after the failure, though no installer was started.
  EXPECT_EQ(
      f.env().preferences().value(QStringLiteral("orvella_school_pending_update_to")).toString(),
      QStringLiteral("6.1"));
  EXPECT_TRUE(
      QFileInfo(f.rt + QStringLiteral("/vendor/orvella-server.exe")).isFile());  // no backup made

  // The manual check: the cloud does not answer.
  page->select(ui::LocalNavItem::about);
  f.Settle();
  ASSERT_TRUE(f.Click(QStringLiteral("检查更新")));
  ASSERT_TRUE(f.AwaitMessage(
      QStringLiteral("暂时无法检查更新（请确认升级通道 http://127.0.0.1:9 可访问）")));
  f.Shot(QStringLiteral("about_panel"));
}

TEST(ShellPage, BootstrapRollsBackCheckFirstThenRefreshesPromptsAndChecksLast) {
  ShellFixture f;
  f.Runtime("echo '{}'\n");
  // A leftover backup folder is what makes bootstrap verify the new runtime first.
  testing::WriteFile(f.rt + QStringLiteral("/vendor_backup/orvella-server.exe"), "old");
  FakeServer server(f);
  server.Set("/api/v1/local/overview", 200, R"({"ok": true, "setup_done": false})");
  server.Set("/api/v1/setup/status", 200, R"({"setup_completed": false, "mode": "school"})");
  FakeHttpServer cloud([](const FakeRequest&) {
    return FakeResponse{200, {}, R"({"ok": true, "update_available": false})"};
  });
  // The channel takes its address in load(), so the preference has to be written before that, and
  // both come before Start.
  f.env().preferences().setValue(QStringLiteral("cloud_channel_base"), cloud.base());
  f.shell().cloud.load();
  f.Start(false);
  // A healthy new runtime: the backup goes without a start.
  ASSERT_TRUE(RunUntil([&] { return f.overlay()->topDialog() != nullptr; }));
  EXPECT_FALSE(QFileInfo::exists(f.rt + QStringLiteral("/vendor_backup")));
  const QString log = f.page()->log();
  // The log is newest first, so the smaller index is the later line: the cleanup must follow the
  // health check.
  EXPECT_LT(log.indexOf(QStringLiteral("新版本已就绪，清理备份...")),
            log.indexOf(QStringLiteral("检测到升级备份，正在验证新版本健康状态...")));
  // The take-over notice came before the setup wizard; the update check waits for the wizard.
  EXPECT_EQ(
      f.overlay()->messageText(),
      QStringLiteral(
          "检测到服务仍在运行（可能上次未正常退出），已自动接管。关闭窗口前请选择停止服务。"));
  EXPECT_TRUE(f.overlay()->topDialog()->findChild<ui::SetupDialog*>() != nullptr);
  EXPECT_FALSE(f.page()->bootstrapTask().done());  // it awaits the wizard
  // With the wizard open no request may have reached the cloud; closing it lets bootstrap go on to
  // the check.
  EXPECT_TRUE(cloud.requests().isEmpty());
  ASSERT_TRUE(f.Click(QStringLiteral("稍后")));
  ASSERT_TRUE(RunUntil([&] { return !cloud.requests().isEmpty(); }));
  EXPECT_EQ(f.page()->nav(), ui::LocalNavItem::service);
}

TEST(ShellPage, LogExportAndTheStartAtLogOnSwitch) {
  ShellFixture f;
  f.Runtime("echo '{}'\n");
  // The export goes to the Desktop folder under this variable, so pointing it into the fixture's
  // root keeps the real desktop untouched.
  f.env().vars.insert(QStringLiteral("USERPROFILE"), f.env().root() + QStringLiteral("/home"));
  testing::WriteFile(f.data + QStringLiteral("/.env"), "ORVELLA_JWT_SECRET=abc\n");
  const QString reg = f.env().root() + QStringLiteral("/registry.txt");
  // Sends the start-at-log-on value to a text file, which the test reads back.
  qputenv("ORVELLA_TEST_REG_FILE", reg.toUtf8());
  f.Start();
  ui::HomePage* page = f.page();
  page->appendLog(QStringLiteral("something to export"));
  f.Settle();
  ASSERT_TRUE(f.Click(QStringLiteral("导出诊断日志")));
  ASSERT_TRUE(RunUntil([&] {
    return f.overlay()->messageText().startsWith(QStringLiteral("诊断日志已导出至桌面：\n"));
  }));
  // The message is a heading, a line break and the path, so section 1 is the path alone.
  const QString archive = f.overlay()->messageText().section(u'\n', 1);
  EXPECT_TRUE(
      archive.startsWith(f.env().root() + QStringLiteral("/home/Desktop/orvella_school_logs_")));
  const QByteArray bytes = testing::ReadFile(archive);
  const auto entries = zip::ReadEntries(std::string_view(bytes.constData(), bytes.size()), {},
                                        [](const std::string&) { return true; });
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, ".env");
  EXPECT_EQ(entries[0].data, "ORVELLA_JWT_SECRET=***\n");
  f.Shot(QStringLiteral("bar_logs_exported"));

  page->select(ui::LocalNavItem::about);
  f.Settle();
  auto* tile = page->findChild<ui::AutoStartTile*>();
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !tile->loading(); }));
  EXPECT_FALSE(tile->enabledState());
  EXPECT_EQ(tile->subtitle(), QStringLiteral("登录 Windows 后自动打开Corvane（当前用户）。"));
  auto on = tile->onChanged(true);
  ASSERT_TRUE(RunUntil([&] { return on.done(); }));
  EXPECT_TRUE(tile->enabledState());
  // The program path is stored inside double quotes, so a path with spaces still reads as one.
  EXPECT_TRUE(testing::ReadFile(reg).contains("\"" + f.env().program.toUtf8() + "\""));
  f.Shot(QStringLiteral("about_autostart_on"));
  auto off = tile->onChanged(false);
  ASSERT_TRUE(RunUntil([&] { return off.done(); }));
  EXPECT_FALSE(tile->enabledState());
  // Removing a value that is not there succeeds too.
  auto again = tile->onChanged(false);
  ASSERT_TRUE(RunUntil([&] { return again.done(); }));
  EXPECT_FALSE(tile->enabledState());
  EXPECT_NE(f.overlay()->messageText(), QStringLiteral("无法修改开机启动项，请检查权限后重试"));
  // The variable belongs to the process, so left set it would reach the tests that run after this
  // one.
  qunsetenv("ORVELLA_TEST_REG_FILE");
}

}  // namespace
}  // namespace orvella::desktop
