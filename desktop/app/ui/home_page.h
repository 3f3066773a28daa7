// The shell's only page. Its state owns the services that talk to the stack and the server,
// holds everything the panels show, keeps it fresh by polling, keeps the run log, and runs the
// operator's actions. The screen is built anew from the state after each change (the panels, the
// top bar and the rail); only the text fields and the start-at-log-on tile live across builds.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/app/services/local_api.h"
#include "desktop/app/services/local_telemetry_service.h"
#include "desktop/app/services/runtime_service.h"
#include "desktop/app/services/update_service.h"
#include "desktop/app/ui/host_window.h"
#include "desktop/app/ui/local_app_shell.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop::ui {

class AutoStartTile;

enum class CloseAction { cancel, quitShellOnly, stopAndQuit };
QString ToString(CloseAction a);  // "_CloseAction.cancel", ...

class HomePage : public QWidget {
  Q_OBJECT
 public:
  HomePage(ShellContext& ctx, LocalTelemetryService& telemetry, HostWindow* window,
           QWidget* parent = nullptr);
  ~HomePage() override;

  // The state, read by tests and the panels.
  LocalNavItem nav() const { return nav_; }
  const std::optional<RuntimeStatus>& status() const { return status_; }
  const std::optional<OverviewData>& overview() const { return overview_; }
  const std::optional<UpperLinkStatus>& upper() const { return upper_; }
  const QString& log() const { return log_; }
  bool busy() const { return busy_; }
  bool refreshing() const { return refreshing_; }
  bool windowVisible() const { return windowVisible_; }
  const std::optional<QString>& pathsInfo() const { return pathsInfo_; }
  const std::optional<QString>& upperProbeMessage() const { return upperProbeMessage_; }
  const std::optional<bool>& upperProbeOk() const { return upperProbeOk_; }
  QLineEdit* upperUrlField() const { return upperUrl_; }
  QLineEdit* joinCodeField() const { return joinCode_; }
  LocalAppShell* shell() const { return shell_; }
  RuntimeService& runtime() { return *runtime_; }
  UpdateService& updates() { return *updates_; }
  // The bootstrap's run (tests wait for it).
  const Task<>& bootstrapTask() const { return bootstrap_; }
  int refreshCount() const { return refreshCount_; }

  void select(LocalNavItem item);
  Task<> refresh(bool light = false);
  void appendLog(const QString& text);
  // Builds the screen now (otherwise it is built once the event loop runs).
  void renderNow();

  // The operator's actions.
  Task<> start();
  Task<> stop();
  Task<> down();
  void open();
  Task<> openSetup();
  Task<> saveUpperLink();
  Task<> registerUpper();
  Task<> probeUpper();
  Task<> exportLogs();
  Task<> checkUpdateManual();
  // Start-up steps and window events.
  Task<> handleRollbackIfNeeded();
  Task<> maybePromptOrphan();
  Task<> maybePromptSetup();
  Task<> checkUpdateSilent();
  Task<> handleWindowClose();
  void onWindowMinimize();
  void onWindowRestore();
  void onWindowClose();
  // A full refresh that is not dropped: waits for a refresh under way to end first.
  Task<> refreshNow();

 signals:
  void refreshFinished();

 public:
  // The install preparation handed to the update dialog.
  Task<> installPreparation(AppUpdateInfo info);

 private:
  Task<> bootstrap();
  void changed();
  void render();
  QWidget* buildNavBody();
  QWidget* panelScroll(const QList<QWidget*>& panels);
  QWidget* buildServicePanel();
  QWidget* buildAboutPanel();
  QWidget* buildTerminalsPanel();
  QWidget* buildUpperPanel();
  QWidget* buildSetupPanel();
  QWidget* buildLogExportButton();
  void message(const QString& text, int ms = 4000);
  // The end of a stack action: its failure logged and shown (for `failMs`), busy off, a full
  // refresh.
  Task<> finishStackAction(Task<> action, int failMs = 4000);
  // The start's steps after the placeholder: the restart, the health wait, the refresh, the
  // setup wizard when setup is missing, the console.
  Task<> startSteps(bool extended);
  // The local refusals of the upper-link actions (shown); true when one applies.
  bool upperRefused(bool checkAddress);
  // Save or register: the new link and its notice, or the failure's text for `failMs`.
  Task<> changeUpperLink(Task<UpperLinkStatus> call,
                         std::function<QString(const UpperLinkStatus&)> notice, int failMs);
  void onPollTick();
  LogFn logFn();

  ShellContext& ctx_;
  LocalTelemetryService& telemetry_;
  QPointer<HostWindow> window_;
  // Shared with the asynchronous steps that use them, so that a step still running when the
  // page goes finishes on live services (it then changes nothing on the page).
  std::shared_ptr<RuntimeService> runtime_;
  std::shared_ptr<OverviewService> overviewService_;
  std::shared_ptr<UpdateService> updates_;
  std::shared_ptr<UpperLinkService> upperService_;

  LocalNavItem nav_ = LocalNavItem::service;
  std::optional<RuntimeStatus> status_;
  std::optional<OverviewData> overview_;
  std::optional<UpperLinkStatus> upper_;
  std::optional<QString> upperProbeMessage_;
  std::optional<bool> upperProbeOk_;
  QLineEdit* upperUrl_;
  QLineEdit* joinCode_;
  QString log_;
  bool busy_ = false;
  bool closing_ = false;
  bool refreshing_ = false;
  bool windowVisible_ = true;
  bool orphanPrompted_ = false;
  // The rollback check started the stack itself: there is nothing to take over at start-up.
  bool rollbackStartedStack_ = false;
  bool setupPrompted_ = false;
  std::optional<QString> pathsInfo_;
  std::unique_ptr<ClockTimer> pollTimer_;
  QMetaObject::Connection connectivitySub_;
  QList<QMetaObject::Connection> windowSubs_;

  LocalAppShell* shell_ = nullptr;
  QPointer<AutoStartTile> autoStartTile_;
  QMap<int, int> scrollPositions_;
  QPointer<QScrollArea> scroll_;
  bool renderScheduled_ = false;
  Task<> bootstrap_;
  int refreshCount_ = 0;
};

}  // namespace orvella::desktop::ui
