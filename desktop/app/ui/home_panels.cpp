// The home page's setup, upper-link and terminals panels and their actions.
#include <QBoxLayout>

#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/setup_dialog.h"
#include "desktop/app/ui/widgets.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::ui {

// ---------------------------------------------------------------------------------------------
// Setup panel

QWidget* HomePage::buildSetupPanel() {
  auto* box = new QWidget;
  auto* col = Column(box, 12);
  col->addWidget(Text(QStringLiteral("初始化 Setup"), color::kInk, true, 16));
  const bool done = overview_ && overview_->setup_done;
  QString hint;
  if (status_ && status_->state == RuntimeState::running) {
    hint = done ? QStringLiteral(
                      "已完成初始化。\n忘记全部管理员密码时，在向导内使用「强制清库」。\n关联上级请"
                      "用侧栏「上级」。")
                : QStringLiteral("尚未完成 Setup。\n请打开向导。");
  } else {
    hint = QStringLiteral("请先在「服务」中启动校级，并创建管理员。");
  }
  col->addWidget(Text(hint, color::kGrey));
  auto* row = Row();
  auto* b = Button(
      done ? QStringLiteral("打开 Setup") : QStringLiteral("初始化 Setup"), ButtonKind::filled,
      [this] { Spawn(openSetup()); }, !busy_);
  b->setIcon(DrawnIcon(Icon::settings, Qt::white, 16));
  row->addWidget(b);
  row->addStretch(1);
  col->addLayout(row);
  return panelScroll({new LocalContentPanel(box)});
}

Task<> HomePage::openSetup() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  std::optional<RuntimeStatus> s = status_;
  if (!s) s = co_await runtime->probe(false);
  if (!self) co_return;
  if (s->state != RuntimeState::running) {
    message(QStringLiteral("请先启动校级服务，再进行初始化"), 4000);
    co_return;
  }
  const bool completed = co_await showSetupDialog(this, ctx_);
  if (!self) co_return;
  co_await refresh(false);
  if (completed && self) message(QStringLiteral("初始化完成，可打开管理端登录"), 4000);
}

Task<> HomePage::maybePromptSetup() {
  if (setupPrompted_ || !status_ || status_->state != RuntimeState::running || !overview_ ||
      overview_->setup_done) {
    co_return;
  }
  setupPrompted_ = true;
  co_await openSetup();
}

// ---------------------------------------------------------------------------------------------
// Upper-link panel

QWidget* HomePage::buildUpperPanel() {
  auto* box = new QWidget;
  auto* col = Column(box, 12);
  col->addWidget(Text(QStringLiteral("关联上级"), color::kInk, true, 16));
  col->addWidget(Text(
      QStringLiteral(
          "填写上级 Local 地址并注册。组织关系不依赖云端；日常补传/拉模板仍在管理端「上级同步」。"),
      color::kGrey));
  if (!status_ || status_->state != RuntimeState::running) {
    col->addWidget(Text(QStringLiteral("请先在「服务」中启动校级。"), color::kAmber));
  }
  upperUrl_->setEnabled(!busy_);
  joinCode_->setEnabled(!busy_);
  upperUrl_->show();
  joinCode_->show();
  col->addWidget(Field(QStringLiteral("上级地址"), upperUrl_));
  col->addWidget(Field(QStringLiteral("接入码（可选）"), joinCode_));
  auto* buttons = new FlowRow(8);
  buttons->add(Button(
      QStringLiteral("探测连通"), ButtonKind::outlined, [this] { Spawn(probeUpper()); }, !busy_));
  buttons->add(Button(
      QStringLiteral("保存"), ButtonKind::outlined, [this] { Spawn(saveUpperLink()); }, !busy_));
  buttons->add(Button(
      QStringLiteral("注册到上级"), ButtonKind::filled, [this] { Spawn(registerUpper()); },
      !busy_));
  col->addWidget(buttons);
  if (busy_) col->addWidget(LinearProgress());
  if (upperProbeMessage_) {
    QLabel* m =
        Text(*upperProbeMessage_, upperProbeOk_.value_or(false) ? color::kGreen : color::kRed);
    m->setObjectName(QStringLiteral("probeMessage"));
    col->addWidget(m);
  }
  auto* token = Row(6);
  const bool ready = upper_ && upper_->sync_token_ready;
  token->addWidget(new IconView(ready ? Icon::check : Icon::hourglass,
                                ready ? color::kGreen : color::kGrey, 18));
  QLabel* tokenText =
      Text(ready ? QStringLiteral("同步凭证已就绪") : QStringLiteral("尚未注册 / 凭证未就绪"),
           ready ? color::kGreen : color::kGrey);
  tokenText->setObjectName(QStringLiteral("tokenLine"));
  token->addWidget(tokenText, 1);
  col->addLayout(token);
  if (upper_) {
    QStringList lines;
    if (!upper_->school_code.isEmpty()) lines << QStringLiteral("校代码：") + upper_->school_code;
    if (!upper_->upper_url.isEmpty()) lines << QStringLiteral("上级：") + upper_->upper_url;
    lines << QStringLiteral("同步开关：") +
                 (upper_->enabled ? QStringLiteral("已启用") : QStringLiteral("未启用"));
    QLabel* info = MonoText(lines.join(u'\n'), color::kGrey);
    info->setObjectName(QStringLiteral("linkInfo"));
    col->addWidget(info);
  }
  return panelScroll({new LocalContentPanel(box)});
}

bool HomePage::upperRefused(bool checkAddress) {
  if (checkAddress && upperUrl_->text().trimmed().isEmpty()) {
    message(QStringLiteral("请填写上级地址"), 4000);
    return true;
  }
  if (!status_ || status_->state != RuntimeState::running) {
    message(QStringLiteral("请先启动校级服务"), 4000);
    return true;
  }
  return false;
}

Task<> HomePage::changeUpperLink(Task<UpperLinkStatus> call,
                                 std::function<QString(const UpperLinkStatus&)> notice,
                                 int failMs) {
  QPointer<HomePage> self(this);
  try {
    const UpperLinkStatus s = co_await call;
    if (self) {
      upper_ = s;
      message(notice(s), 4000);
    }
  } catch (const std::exception&) {
    if (self) message(ErrorText(std::current_exception()), failMs);
  }
  if (!self) co_return;
  busy_ = false;
  changed();
}

Task<> HomePage::saveUpperLink() {
  const std::shared_ptr<UpperLinkService> upperSvc = upperService_;
  if (upperRefused(true)) co_return;
  busy_ = true;
  changed();
  const std::function<QString(const UpperLinkStatus&)> notice = [](const UpperLinkStatus&) {
    return QStringLiteral("上级地址已保存");
  };
  co_await changeUpperLink(upperSvc->save(upperUrl_->text(), joinCode_->text()), notice, 6000);
}

Task<> HomePage::registerUpper() {
  const std::shared_ptr<UpperLinkService> upperSvc = upperService_;
  if (upperRefused(true)) co_return;
  busy_ = true;
  changed();
  const std::function<QString(const UpperLinkStatus&)> notice = [](const UpperLinkStatus& s) {
    return s.sync_token_ready ? QStringLiteral("已注册到上级（校代码 ") + s.school_code + u'）'
                              : QStringLiteral("注册完成，但凭证未就绪");
  };
  co_await changeUpperLink(upperSvc->registerUpper(upperUrl_->text(), joinCode_->text()), notice,
                           8000);
}

Task<> HomePage::probeUpper() {
  const std::shared_ptr<UpperLinkService> upperSvc = upperService_;
  QPointer<HomePage> self(this);
  if (upperRefused(false)) co_return;
  busy_ = true;
  changed();
  try {
    const UpperProbeResult r = co_await upperSvc->probe(upperUrl_->text());
    if (self) {
      upperProbeOk_ = r.ok;
      if (r.ok) {
        upperProbeMessage_ = QStringLiteral("上级可达：") + r.upper_url +
                             QStringLiteral(" (HTTP ") + QString::number(r.status) + u')';
      } else {
        upperProbeMessage_ =
            QStringLiteral("上级不可达：") +
            (r.error.isEmpty() ? QStringLiteral("HTTP ") + QString::number(r.status) : r.error);
      }
    }
  } catch (const std::exception&) {
    // A reply that cannot be read is not shown.
  }
  if (!self) co_return;
  busy_ = false;
  changed();
}

// ---------------------------------------------------------------------------------------------
// Terminals panel

QWidget* HomePage::buildTerminalsPanel() {
  auto* box = new QWidget;
  auto* col = Column(box, 10);
  auto* head = Row(8);
  head->addWidget(Text(QStringLiteral("下级学生终端"), color::kInk, true, 16), 1);
  head->addWidget(IconButton(
      Icon::refresh, QStringLiteral("刷新"), [this] { Spawn(refresh(false)); }, !busy_));
  col->addLayout(head);
  QString summary;
  if (!overview_) {
    summary = QStringLiteral("启动校级后显示终端注册与在线情况（每 8 秒自动刷新）");
  } else {
    summary = QStringLiteral("已注册 %1 · 启用 %2 · 心跳在线 %3 · WS %4")
                  .arg(overview_->device_count)
                  .arg(overview_->active_count)
                  .arg(overview_->online_count)
                  .arg(overview_->ws_connected);
    if (!overview_->setup_done) summary += QStringLiteral(" · 尚未完成 Setup");
  }
  QLabel* summaryLabel = Text(summary, color::kGrey);
  summaryLabel->setObjectName(QStringLiteral("terminalSummary"));
  col->addWidget(summaryLabel);
  if (overview_) {
    col->addWidget(Text(QStringLiteral("WS 按实验室"), color::kInk, true, 13));
    if (!overview_->ws_by_lab.isEmpty()) {
      auto* chips = new FlowRow(6);
      for (const WsLabRow& r : overview_->ws_by_lab) {
        const QString name = r.lab_name.isEmpty()
                                 ? QStringLiteral("实验室 #") + QString::number(r.lab_id)
                                 : r.lab_name;
        chips->add(Chip(name + QStringLiteral(" · ") + QString::number(r.count)));
      }
      col->addWidget(chips);
    } else {
      col->addWidget(
          Text(overview_->ws_connected > 0
                   ? QStringLiteral("有 %1 路 WS，但未归入实验室").arg(overview_->ws_connected)
                   : QStringLiteral("当前无终端接入课中推送（需绑定实验室后才会出现）"),
               color::kGrey));
    }
  }
  if (!overview_) {
    col->addWidget(Text(QStringLiteral("—"), color::kGrey));
  } else if (overview_->devices.isEmpty()) {
    col->addWidget(Text(QStringLiteral("暂无终端"), color::kGrey));
  } else {
    for (const DeviceRow& d : overview_->devices) {
      auto* rowW = new QWidget;
      rowW->setObjectName(QStringLiteral("deviceRow"));
      auto* row = new QHBoxLayout(rowW);
      row->setContentsMargins(4, 4, 4, 4);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(1);
      texts->addWidget(Text(d.device_name.isEmpty()
                                ? d.device_id
                                : d.device_name + QStringLiteral(" (") + d.device_id + u')',
                            color::kInk, true, 13));
      QStringList parts;
      if (!d.lab_name.isEmpty()) parts << d.lab_name;
      if (!d.seat_no.isEmpty()) parts << QStringLiteral("座位 ") + d.seat_no;
      parts << QStringLiteral("状态 ") + d.status;
      parts << (d.ws ? QStringLiteral("WS 已接入") : QStringLiteral("WS 未接入"));
      if (d.last_seen_at) parts << QStringLiteral("上次 ") + *d.last_seen_at;
      texts->addWidget(Text(parts.join(QStringLiteral(" · ")), color::kGrey, false, 12));
      row->addLayout(texts, 1);
      auto* cable = new IconView(Icon::cable, d.ws ? color::kCableTeal : color::kLightGrey, 20);
      cable->setToolTip(d.ws ? QStringLiteral("WebSocket 已接入")
                             : QStringLiteral("WebSocket 未接入"));
      cable->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      row->addWidget(cable);
      auto* sensor = new IconView(d.online ? Icon::sensor : Icon::sensorOff,
                                  d.online ? color::kGreen : color::kLightGrey, 20);
      sensor->setToolTip(d.online ? QStringLiteral("心跳在线") : QStringLiteral("心跳离线"));
      sensor->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      row->addWidget(sensor);
      col->addWidget(rowW);
    }
  }
  return panelScroll({new LocalContentPanel(box)});
}

}  // namespace orvella::desktop::ui
