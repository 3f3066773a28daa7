#include "desktop/app/ui/home_page.h"

#include <QBoxLayout>
#include <QScrollBar>
#include <QTimer>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/ui/auto_start_tile.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/widgets.h"
#include "desktop/shell_core/errors.h"
#include "desktop/shell_core/log_exporter.h"
#include "desktop/shell_core/tech_mask.h"

namespace orvella::desktop::ui {

QString ToString(CloseAction a) {
  switch (a) {
    case CloseAction::cancel:
      return QStringLiteral("_CloseAction.cancel");
    case CloseAction::quitShellOnly:
      return QStringLiteral("_CloseAction.quitShellOnly");
    case CloseAction::stopAndQuit:
      return QStringLiteral("_CloseAction.stopAndQuit");
  }
  return {};
}

HomePage::HomePage(ShellContext& ctx, LocalTelemetryService& telemetry, HostWindow* window,
                   QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      telemetry_(telemetry),
      window_(window),
      runtime_(std::make_shared<RuntimeService>(ctx)),
      overviewService_(std::make_shared<OverviewService>(ctx)),
      updates_(std::make_shared<UpdateService>(ctx)),
      upperService_(std::make_shared<UpperLinkService>(ctx)),
      upperUrl_(NewEdit()),
      joinCode_(NewEdit()) {
  upperUrl_->setParent(this);
  joinCode_->setParent(this);
  upperUrl_->hide();
  joinCode_->hide();
  upperUrl_->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080"));
  joinCode_->setPlaceholderText(QStringLiteral("上级若设置了接入码则必填"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // initState: the window listener, the bootstrap (not awaited), the poll, connectivity.
  if (window_) {
    windowSubs_ << connect(window_, &HostWindow::minimized, this, &HomePage::onWindowMinimize);
    windowSubs_ << connect(window_, &HostWindow::restored, this, &HomePage::onWindowRestore);
    windowSubs_ << connect(window_, &HostWindow::closeRequested, this, &HomePage::onWindowClose);
  }
  renderNow();
  bootstrap_ = bootstrap();
  pollTimer_ = ctx_.clock.start(8000, true, [this] { onPollTick(); });
  connectivitySub_ = connect(&ctx_.platform, &PlatformEnv::connectivityChanged, this,
                             [this](const QStringList& kinds) {
                               if (!kinds.contains(QStringLiteral("none"))) onPollTick();
                             });
}

HomePage::~HomePage() {
  disconnect(connectivitySub_);
  for (const auto& c : windowSubs_) disconnect(c);
  pollTimer_.reset();
}

LogFn HomePage::logFn() {
  QPointer<HomePage> self(this);
  return [self](const QString& line) {
    if (self) self->appendLog(line);
  };
}

void HomePage::message(const QString& text, int ms) {
  Overlay::of(this)->message(text, ctx_.clock, ms);
}

void HomePage::onPollTick() {
  if (!busy_ && windowVisible_) Spawn(refresh(true));
}

void HomePage::onWindowMinimize() { windowVisible_ = false; }

void HomePage::onWindowRestore() {
  windowVisible_ = true;
  Spawn(refresh(true));
}

void HomePage::onWindowClose() { Spawn(handleWindowClose()); }

void HomePage::select(LocalNavItem item) {
  nav_ = item;
  changed();
}

// ---------------------------------------------------------------------------------------------
// Start-up and refresh

Task<> HomePage::bootstrap() {
  QPointer<HomePage> self(this);
  // Each step is awaited before the next; a step that fails does not stop the ones after it.
  try {
    co_await handleRollbackIfNeeded();
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  try {
    co_await refresh(false);
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  try {
    co_await maybePromptOrphan();
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  try {
    co_await maybePromptSetup();
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  Spawn(checkUpdateSilent());
}

Task<> HomePage::refresh(bool light) {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  const std::shared_ptr<OverviewService> overviewSvc = overviewService_;
  const std::shared_ptr<UpperLinkService> upperSvc = upperService_;
  if (refreshing_) co_return;
  refreshing_ = true;
  ++refreshCount_;
  QPointer<HomePage> self(this);
  struct Clear {
    QPointer<HomePage> page;
    ~Clear() {
      if (!page) return;
      page->refreshing_ = false;
      emit page->refreshFinished();
    }
  } clear{self};

  const RuntimeStatus status = co_await runtime->probe(light);
  if (!self) co_return;
  std::optional<OverviewData> overview;
  std::optional<UpperLinkStatus> link;
  if (status.state == RuntimeState::running || status.state == RuntimeState::starting) {
    overview = co_await overviewSvc->fetch();
    if (!self) co_return;
    try {
      link = co_await upperSvc->status();
    } catch (const std::exception&) {
      link.reset();
    }
    if (!self) co_return;
  }
  const QMap<QString, QString> paths = runtime->paths().debugSnapshot();
  status_ = status;
  overview_ = overview;
  if (link) {
    upper_ = link;
    if (upperUrl_->text().trimmed().isEmpty() && !link->upper_url.isEmpty())
      upperUrl_->setText(link->upper_url);
    if (joinCode_->text().trimmed().isEmpty() && !link->join_code.isEmpty())
      joinCode_->setText(link->join_code);
  }
  pathsInfo_ = QStringLiteral("runtime: ") + paths.value(QStringLiteral("runtimeDir")) +
               QStringLiteral("\ndata: ") + paths.value(QStringLiteral("dataDir")) +
               QStringLiteral("\nupdate: ") + ctx_.cloud.base();
  changed();
}

Task<> HomePage::refreshNow() {
  QPointer<HomePage> self(this);
  if (refreshing_) co_await NextSignal(this, &HomePage::refreshFinished);
  if (self) co_await refresh(false);
}

void HomePage::appendLog(const QString& text) {
  const QString time = ctx_.clock.localNow().toString(QStringLiteral("HH:mm:ss"));
  log_ = time + u' ' + text + u'\n' + log_;
  if (log_.size() > 6000) log_.truncate(6000);
  changed();
}

// ---------------------------------------------------------------------------------------------
// Building the screen

void HomePage::changed() {
  if (renderScheduled_) return;
  renderScheduled_ = true;
  QTimer::singleShot(0, this, [this] { render(); });
}

void HomePage::renderNow() { render(); }

void HomePage::render() {
  renderScheduled_ = false;
  const bool urlFocus = upperUrl_->hasFocus();
  const bool joinFocus = joinCode_->hasFocus();
  if (scroll_) scrollPositions_[static_cast<int>(nav_)] = scroll_->verticalScrollBar()->value();
  // The fields and the tile outlive the old screen.
  upperUrl_->setParent(this);
  joinCode_->setParent(this);
  upperUrl_->hide();
  joinCode_->hide();
  if (nav_ != LocalNavItem::about && autoStartTile_) {
    autoStartTile_->deleteLater();
    autoStartTile_ = nullptr;
  }
  if (autoStartTile_) {
    autoStartTile_->setParent(this);
    autoStartTile_->hide();
  }
  setUpdatesEnabled(false);
  LocalAppShell* old = shell_;
  auto* refreshButton = IconButton(
      Icon::refresh, QStringLiteral("刷新"), [this] { Spawn(refresh(false)); }, !busy_);
  LocalAppShellProps props;
  props.currentItem = nav_;
  props.onSelect = [this](LocalNavItem i) { select(i); };
  props.body = buildNavBody();
  props.running = status_ && status_->state == RuntimeState::running;
  props.statusText = status_ ? maskTechText(status_->sign) : QStringLiteral("探测中…");
  props.version = AppConfig::appVersion();
  props.trailing = refreshButton;
  shell_ = new LocalAppShell(props);
  layout()->addWidget(shell_);
  // Shown now, not on the next pass of the event loop, so no frame lacks both shells.
  shell_->show();
  if (old) {
    old->hide();
    old->deleteLater();
  }
  setUpdatesEnabled(true);
  if (urlFocus) upperUrl_->setFocus();
  if (joinFocus) joinCode_->setFocus();
  const int pos = scrollPositions_.value(static_cast<int>(nav_), 0);
  if (scroll_ && pos > 0) {
    QPointer<QScrollArea> s = scroll_;
    QTimer::singleShot(0, this, [s, pos] {
      if (s) s->verticalScrollBar()->setValue(pos);
    });
  }
}

QWidget* HomePage::panelScroll(const QList<QWidget*>& panels) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("panelHost"));
  host->setStyleSheet(QStringLiteral("#panelHost{background:transparent;}"));
  auto* col = Column(host, 12);
  col->setContentsMargins(4, 4, 4, 12);
  for (QWidget* p : panels) col->addWidget(p);
  col->addStretch(1);
  scroll->setWidget(host);
  scroll->viewport()->setAutoFillBackground(false);
  scroll_ = scroll;
  return scroll;
}

QWidget* HomePage::buildNavBody() {
  switch (nav_) {
    case LocalNavItem::service:
      return buildServicePanel();
    case LocalNavItem::terminals:
      return buildTerminalsPanel();
    case LocalNavItem::upper:
      return buildUpperPanel();
    case LocalNavItem::setup:
      return buildSetupPanel();
    case LocalNavItem::about:
      return buildAboutPanel();
  }
  return buildServicePanel();
}

QWidget* HomePage::buildServicePanel() {
  QList<QWidget*> panels;
  if (status_ && !status_->vendorReady) {
    auto* warn = new QWidget;
    auto* wl = Column(warn, 6);
    wl->addWidget(Text(QStringLiteral("原生运行时未组装。开发态请在 deploy/local-school 执行 "
                                      "assemble-native-runtime.ps1；安装包应已内嵌 vendor。"),
                       color::kAmber, true));
    panels << new LocalContentPanel(warn);
  }
  auto* main = new QWidget;
  auto* col = Column(main, 12);
  auto* head = Row(10);
  QColor dot = color::kGrey;
  if (status_) {
    switch (status_->state) {
      case RuntimeState::running:
        dot = color::kGreen;
        break;
      case RuntimeState::starting:
        dot = color::kAmber;
        break;
      case RuntimeState::error:
        dot = color::kRed;
        break;
      case RuntimeState::stopped:
        dot = color::kGrey;
        break;
    }
  }
  head->addWidget(new Dot(dot, 12), 0, Qt::AlignVCenter);
  QLabel* sign = Text(status_ ? status_->sign : QStringLiteral("探测中…"), color::kInk, true, 15);
  sign->setObjectName(QStringLiteral("stateLine"));
  head->addWidget(sign, 1);
  col->addLayout(head);
  auto* buttons = new FlowRow(8);
  buttons->add(Button(
      QStringLiteral("启动/重启"), ButtonKind::filled, [this] { Spawn(start()); }, !busy_));
  buttons->add(Button(
      QStringLiteral("停止"), ButtonKind::outlined, [this] { Spawn(stop()); }, !busy_));
  buttons->add(Button(
      QStringLiteral("彻底停止"), ButtonKind::outlined, [this] { Spawn(down()); }, !busy_));
  buttons->add(Button(
      QStringLiteral("打开管理端"), ButtonKind::outlined, [this] { open(); }, true));
  col->addWidget(buttons);
  if (busy_) col->addWidget(LinearProgress());
  if (status_) {
    auto* chips = new FlowRow(6);
    for (const auto& c : status_->components) {
      chips->add(Chip(maskTechText(c.name + QStringLiteral(": ") + c.detail),
                      c.up ? Icon::check : Icon::cross, c.up ? color::kGreen : color::kRed, true));
    }
    col->addWidget(chips);
  }
  panels << new LocalContentPanel(main);
  if (!log_.isEmpty()) {
    auto* logBox = new QWidget;
    auto* ll = Column(logBox, 8);
    auto* lh = Row(8);
    lh->addWidget(Text(QStringLiteral("运行日志"), color::kInk, true, 15), 1);
    lh->addWidget(buildLogExportButton());
    ll->addLayout(lh);
    QLabel* text = MonoText(maskTechText(log_));
    text->setObjectName(QStringLiteral("runLog"));
    ll->addWidget(text);
    panels << new LocalContentPanel(logBox);
  }
  return panelScroll(panels);
}

QWidget* HomePage::buildLogExportButton() {
  auto* b = Button(
      QStringLiteral("导出诊断日志"), ButtonKind::text, [this] { Spawn(exportLogs()); }, !busy_);
  b->setIcon(DrawnIcon(Icon::bug, color::kCableTeal, 16));
  return b;
}

QWidget* HomePage::buildAboutPanel() {
  auto* box = new QWidget;
  auto* col = Column(box, 12);
  col->addWidget(Text(QStringLiteral("Orvella School Local v") + AppConfig::appVersion(),
                      color::kInk, true, 18));
  col->addWidget(Text(QStringLiteral("Corvane · 业务管理仍在浏览器管理端完成。"), color::kGrey));
  auto* row = Row(8);
  row->addWidget(Button(
      QStringLiteral("检查更新"), ButtonKind::outlined, [this] { Spawn(checkUpdateManual()); },
      !busy_));
  row->addStretch(1);
  col->addLayout(row);
  if (!autoStartTile_) {
    autoStartTile_ =
        new AutoStartTile(ctx_, QStringLiteral("OrvellaSchool"), QStringLiteral("Corvane"));
  }
  autoStartTile_->show();
  col->addWidget(autoStartTile_);
  if (pathsInfo_) {
    col->addWidget(Text(QStringLiteral("路径与升级通道"), color::kInk, true, 14));
    col->addWidget(MonoText(*pathsInfo_, color::kGrey));
  }
  return panelScroll({new LocalContentPanel(box)});
}

// ---------------------------------------------------------------------------------------------
// Log export

Task<> HomePage::exportLogs() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  busy_ = true;
  changed();
  try {
    const QMap<QString, QString> snap = runtime->paths().debugSnapshot();
    const QString archive = LogExporter::archivePath(ctx_.platform, ctx_.clock.epochMillis());
    co_await LogExporter::exportLogs(ctx_.runner, ctx_.clock, ctx_.platform,
                                     snap.value(QStringLiteral("dataDir")), archive,
                                     snap.value(QStringLiteral("runtimeDir")));
    if (self) message(QStringLiteral("诊断日志已导出至桌面：\n") + archive, 5000);
  } catch (const std::exception&) {
    if (self) message(QStringLiteral("导出日志失败: ") + ErrorText(std::current_exception()));
  }
  if (!self) co_return;
  busy_ = false;
  changed();
}

}  // namespace orvella::desktop::ui
