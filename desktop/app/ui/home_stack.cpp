// The home page's stack actions (start, stop, full stop, the administration console), the
// leftover-process prompt and the close handling.
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/widgets.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::ui {

// Runs a start in two parts: startSteps() does the work, and finishStackAction() reports a failure
// and clears busy_. The need for an extended startup is read once, before anything runs, so the
// status text and the health timeout rest on the same answer. status_ is overwritten with a
// starting placeholder, so the page already shows the start while the runtime is still being
// launched.
Task<> HomePage::start() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  const bool extended = runtime->needsExtendedStartup();
  busy_ = true;
  status_ = RuntimeStatus{RuntimeState::starting,
                          extended ? QStringLiteral("首次启动中（低配电脑可能需要 10–20 分钟）…")
                                   : QStringLiteral("正在重启全部服务（先停后启）…"),
                          {},
                          true,
                          std::nullopt};
  changed();
  co_await finishStackAction(startSteps(extended), 8000);
}

// Launches the stack, waits until it is healthy, then leads to the setup wizard or straight to the
// administration console. The wait is 900 s (15 minutes) for an extended startup and 360 s (6
// minutes) otherwise. An early co_return counts as a normal end for finishStackAction(), so busy_
// is still cleared and the page refreshed.
Task<> HomePage::startSteps(bool extended) {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  co_await runtime->start(logFn());
  const bool healthy =
      co_await runtime->waitHealthy(logFn(), std::chrono::seconds(extended ? 900 : 360));
  // The page can be deleted while the coroutine is suspended; the QPointer then reads null and no
  // member may be touched.
  if (!self) co_return;
  // What follows reads the state this refresh finds, so it waits for one under way rather than
  // being dropped.
  co_await refreshNow();
  if (!self) co_return;
  if (!healthy) {
    message(QStringLiteral("进程已启动，但 API 尚未就绪，请稍后刷新"));
    co_return;
  }
  bool missing = false;
  // The overview answers the setup question without another request; the setup service is asked
  // only when there is none.
  if (overview_) {
    missing = !overview_->setup_done;
  } else {
    try {
      SetupService setup(ctx_);
      const SetupStatus s = co_await setup.status();
      missing = !s.setup_completed;
    } catch (const std::exception&) {
      // An unanswered setup question does not hold the user back: the flow goes on as if setup
      // were done and opens the console.
      missing = false;
    }
  }
  if (!self) co_return;
  if (missing) {
    appendLog(QStringLiteral("尚未完成 Setup，打开初始化向导…"));
    nav_ = LocalNavItem::setup;
    changed();
    co_await openSetup();
    if (!self) co_return;
    co_await refresh(false);
    // Leaving the wizard does not prove that setup was completed, so the console opens only when
    // the refreshed overview says so.
    if (!self || !overview_ || !overview_->setup_done) co_return;
  }
  appendLog(QStringLiteral("打开管理端…"));
  open();
}

// Common ending of start, stop and full stop. It awaits the action, keeps a std::exception it
// throws, and touches the page only after checking that it still exists. The failure goes to both
// the log and a message, with failMs passed on to the message. busy_ is cleared after success and
// failure alike, before the closing refresh.
Task<> HomePage::finishStackAction(Task<> action, int failMs) {
  QPointer<HomePage> self(this);
  std::exception_ptr failure;
  try {
    co_await action;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    const QString text = ErrorText(failure);
    appendLog(QStringLiteral("ERROR ") + text);
    message(text, failMs);
  }
  busy_ = false;
  changed();
  co_await refresh(false);
}

Task<> HomePage::stop() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  busy_ = true;
  changed();
  co_await finishStackAction(runtime->stop(logFn()));
}

Task<> HomePage::down() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  const QList<Choice> choices{{QStringLiteral("取消"), static_cast<int>(ButtonKind::text), false},
                              {QStringLiteral("确认"), static_cast<int>(ButtonKind::filled), true}};
  // Each choice carries its answer as the third value. An empty QVariant converts to false, so it
  // counts as a cancel, and busy_ stays untouched until the user has confirmed.
  const QVariant answer =
      co_await Ask(this, QStringLiteral("彻底停止？"),
                   QStringLiteral("将停止全部原生进程，数据目录保留。"), choices, true, false);
  if (!self || !answer.toBool()) co_return;
  busy_ = true;
  changed();
  co_await finishStackAction(runtime->down(logFn()));
}

void HomePage::open() {
  const QString url = ctx_.addresses().adminUrl();
  if (!ctx_.platform.openUrl(QUrl(url))) message(QStringLiteral("无法打开 ") + url);
}

// Deals at most once with a stack that was up before this page started one. A running stack is
// taken over with a message; otherwise leftover processes lead to a question. Without a status
// there is nothing to judge, so a later call can try again.
Task<> HomePage::maybePromptOrphan() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  // A stack the rollback check has just started (and whose outcome its message tells) is the
  // shell's own: neither taken over nor a leftover.
  if (orphanPrompted_ || rollbackStartedStack_ || !status_) co_return;
  if (status_->state == RuntimeState::running) {
    orphanPrompted_ = true;
    message(QStringLiteral(
                "检测到服务仍在运行（可能上次未正常退出），已自动接管。关闭窗口前请选择停止服务。"),
            6000);
    co_return;
  }
  OrphanReport report;
  if (status_->orphans) {
    report = *status_->orphans;
  } else {
    report = co_await runtime->analyzeOrphans();
    if (!self) co_return;
  }
  // Stopping is offered only if every port holder found is the runtime's own. With one foreign
  // holder in the report no question appears, and orphanPrompted_ stays false, so a later call
  // looks again.
  if (report.own.isEmpty() || !report.foreign.isEmpty()) co_return;
  // Set before the dialog suspends this coroutine, so that a second call meanwhile returns at the
  // guard above.
  orphanPrompted_ = true;
  QStringList ports;
  for (const auto& c : report.own) ports << QString::number(c.port);
  const QList<Choice> choices{
      {QStringLiteral("稍后"), static_cast<int>(ButtonKind::text), false},
      {QStringLiteral("立即停止"), static_cast<int>(ButtonKind::filled), true}};
  const QVariant answer = co_await Ask(
      this, QStringLiteral("发现残留服务"),
      QStringLiteral("本机 Local 运行时仍占用端口：") + ports.join(QStringLiteral(", ")) +
          QStringLiteral("。\n通常是上次直接关窗导致。是否现在停止残留进程？"),
      choices, true, false);
  if (self && answer.toBool()) co_await stop();
}

// Decides what a close request does. If the stack is not likely to be up, the window goes at once;
// otherwise the user chooses between staying, leaving the services running and stopping them
// first. Cancel matches neither branch below, so the window simply stays.
Task<> HomePage::handleWindowClose() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  if (closing_) co_return;
  RuntimeStatus s;
  if (status_) {
    s = *status_;
  } else {
    s = co_await runtime->probe(false);
    if (!self) co_return;
  }
  if (!RuntimeService::stackLikelyUp(s)) {
    if (window_) window_->destroyWindow();
    co_return;
  }
  const QList<Choice> choices{
      {QStringLiteral("取消"), static_cast<int>(ButtonKind::text),
       static_cast<int>(CloseAction::cancel)},
      {QStringLiteral("仅退出壳（服务继续）"), static_cast<int>(ButtonKind::outlined),
       static_cast<int>(CloseAction::quitShellOnly)},
      {QStringLiteral("停止服务并退出"), static_cast<int>(ButtonKind::filled),
       static_cast<int>(CloseAction::stopAndQuit)}};
  const QVariant answer =
      co_await Ask(this, QStringLiteral("退出 Orvella School Local"),
                   QStringLiteral("后台服务仍在运行。关闭窗口不会自动停服务，可能导致端口残留。\n\n"
                                  "建议选择「停止服务并退出」。"),
                   choices, false);
  if (!self) co_return;
  const auto action = static_cast<CloseAction>(answer.toInt());
  if (action == CloseAction::quitShellOnly) {
    closing_ = true;
    if (window_) window_->destroyWindow();
    closing_ = false;
  } else if (action == CloseAction::stopAndQuit) {
    // Marks the stop as under way: a further close request returns at the top instead of asking
    // again.
    closing_ = true;
    appendLog(QStringLiteral("退出前停止服务…"));
    std::exception_ptr failure;
    try {
      co_await runtime->stop(logFn());
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
      const QString text = ErrorText(failure);
      appendLog(QStringLiteral("停止失败: ") + text);
      message(QStringLiteral("停止失败，请手动点「停止」后退出：") + text);
      // After a failed stop the window stays open, so the user can read the message and stop by
      // hand. Clearing the flag lets a later close request through again.
      closing_ = false;
      co_return;
    }
    if (window_) window_->destroyWindow();
    closing_ = false;
  }
}

}  // namespace orvella::desktop::ui
