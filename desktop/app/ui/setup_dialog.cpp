/*
 * Drives the server's setup through one form that is rebuilt from state on each change. render()
 * picks the view from loading_, loadError_, setupStatus_ and the open-form flags; the text fields
 * outlive a view because they are moved out of it first. Completion, re-initialisation and wipe
 * check their input with refuse(), call begin(), await the request through settle() and reload the
 * status on success. The dialog is the body of its own card, so both are freed together, and the
 * coroutines check a QPointer after an await before they touch members.
 */
#include "desktop/app/ui/setup_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTimer>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/ui/widgets.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::ui {

SetupDialog::SetupDialog(ShellContext& ctx)
    : siteName(NewEdit()),
      userName(NewEdit(QStringLiteral("admin"))),
      displayName(NewEdit(QStringLiteral("系统管理员"))),
      password(NewEdit(QString(), true)),
      currentAdmin(NewEdit()),
      currentPassword(NewEdit(QString(), true)),
      reinitConfirm(NewEdit()),
      wipeConfirm(NewEdit()),
      opsPassword(NewEdit(QString(), true)),
      ctx_(ctx),
      service_(ctx) {
  for (QLineEdit* e : {siteName, userName, displayName, password, currentAdmin, currentPassword,
                       reinitConfirm, wipeConfirm, opsPassword}) {
    e->setParent(this);
    e->hide();
  }
  setFixedWidth(520);
  auto* col = Column(this, 0);
  (void)col;
  // The card has to exist before render(), which fills its actions row and adjusts its size.
  card_ = new DialogCard(QStringLiteral("校级平台初始化"), this, 568);
  card_->dismissible = false;
  connect(&ctx_.cloud, &CloudChannel::changed, this, [this] { render(); });
  render();
  reload_ = reload();
}

// Built anew on each render, so a changed channel shows its new base at once. The
// styled-background attribute lets a plain QWidget draw the sheet's border and fill, and the
// #cloudBanner selector keeps that style off its children.
QWidget* SetupDialog::cloudBanner() {
  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("cloudBanner"));
  frame->setAttribute(Qt::WA_StyledBackground);
  frame->setStyleSheet(QStringLiteral(
      "#cloudBanner{background:#F0FDFA;border:1px solid #99F6E4;border-radius:10px;}"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(10, 8, 6, 8);
  row->setSpacing(8);
  row->addWidget(new IconView(Icon::cloud, color::kCableTeal, 22));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(Text(QStringLiteral("云端地址（Nimbrel 升级）"), color::kGrey, false, 12));
  QLabel* base = MonoText(ctx_.cloud.base());
  base->setObjectName(QStringLiteral("cloudBase"));
  texts->addWidget(base);
  row->addLayout(texts, 1);
  row->addWidget(IconButton(Icon::copy, QStringLiteral("复制"), [this] { copyCloud(); }));
  row->addWidget(IconButton(Icon::open, QStringLiteral("打开"), [this] { openCloud(); }));
  return frame;
}

void SetupDialog::copyCloud() {
  QGuiApplication::clipboard()->setText(ctx_.cloud.base());
  Overlay::of(card_)->message(QStringLiteral("云端地址已复制"), ctx_.clock, 2000);
}

void SetupDialog::openCloud() {
  const QString base = ctx_.cloud.base();
  if (!ctx_.platform.openUrl(QUrl(base)))
    Overlay::of(card_)->message(QStringLiteral("无法打开 ") + base, ctx_.clock, 4000);
}

// Only one form may be open, because render() tests reinitOpen_ first and would hide the other.
// The name is filled with admin only when blank, so typed text survives.
void SetupDialog::openReinit() {
  reinitOpen_ = true;
  wipeOpen_ = false;
  error_.reset();
  info_.reset();
  if (currentAdmin->text().isEmpty()) currentAdmin->setText(QStringLiteral("admin"));
  render();
}

void SetupDialog::openWipe() {
  wipeOpen_ = true;
  reinitOpen_ = false;
  error_.reset();
  info_.reset();
  render();
}

// Views are tried in order: loading, load error, completed, first setup. A failed reload therefore
// shows its error even though an older setupStatus_ is still held. The call may come from a
// handler of a button that it replaces.
void SetupDialog::render() {
  for (QLineEdit* e : {siteName, userName, displayName, password, currentAdmin, currentPassword,
                       reinitConfirm, wipeConfirm, opsPassword}) {
    // Back under the dialog, the fields escape the deletion of the old body; without this a later
    // render would use dangling pointers and the typed text would be lost.
    e->setParent(this);
    e->hide();
    e->setEnabled(!busy_);
  }
  QWidget* focused = QApplication::focusWidget();
  auto* content = new QWidget;
  auto* col = Column(content, 12);
  col->addWidget(cloudBanner());
  if (loading_) {
    col->addWidget(new Spinner, 0, Qt::AlignHCenter);
  } else if (loadError_) {
    col->addWidget(Text(QStringLiteral("无法连接 API：") + *loadError_ +
                            QStringLiteral("\n请确认已点击「启动」且服务就绪。"),
                        color::kRed));
    auto* row = Row();
    row->addWidget(Button(
        QStringLiteral("重试"), ButtonKind::outlined, [this] { Spawn(reload()); }, !busy_));
    row->addStretch(1);
    col->addLayout(row);
  } else if (setupStatus_ && setupStatus_->setup_completed) {
    col->addWidget(Text(QStringLiteral("系统已完成初始化。"), color::kGreen, true));
    QString hint = QStringLiteral("请使用「打开管理端」登录。");
    if (!setupStatus_->site_name.isEmpty())
      hint += QStringLiteral("\n站点：") + setupStatus_->site_name;
    col->addWidget(Text(hint, color::kGrey));
    if (setupStatus_->reinit_allowed || setupStatus_->factory_wipe_allowed) {
      if (reinitOpen_) {
        col->addWidget(Text(QStringLiteral("重新初始化（受控）"), color::kInk, true, 15));
        col->addWidget(
            Text(QStringLiteral(
                     "删除全部用户并解锁 Setup 向导。\n需验证当前管理员，并输入确认语 REINIT。"),
                 color::kGrey, false, 12));
        col->addWidget(Field(QStringLiteral("当前管理员用户名"), currentAdmin));
        col->addWidget(Field(QStringLiteral("当前管理员密码"), currentPassword));
        col->addWidget(Field(QStringLiteral("确认语（输入 REINIT）"), reinitConfirm));
        auto* row = Row();
        row->addWidget(Button(
            QStringLiteral("确认重新初始化"), ButtonKind::amber, [this] { Spawn(reinit()); },
            !busy_));
        row->addWidget(Button(
            QStringLiteral("取消"), ButtonKind::text,
            [this] {
              reinitOpen_ = false;
              error_.reset();
              render();
            },
            !busy_));
        row->addStretch(1);
        col->addLayout(row);
      } else if (wipeOpen_) {
        col->addWidget(Text(QStringLiteral("强制清库（忘记管理员密码）"), color::kRed, true, 15));
        col->addWidget(
            Text(QStringLiteral("无需管理员密码。\n删除全部用户、清空业务数据并解锁 "
                                "Setup。仅本机壳可用。需输入确认语 WIPE_ALL 与运维口令。"),
                 color::kGrey, false, 12));
        col->addWidget(Field(QStringLiteral("确认语（输入 WIPE_ALL）"), wipeConfirm));
        col->addWidget(Field(QStringLiteral("运维口令"), opsPassword));
        auto* row = Row();
        row->addWidget(Button(
            QStringLiteral("确认强制清库"), ButtonKind::danger, [this] { Spawn(factoryWipe()); },
            !busy_));
        row->addWidget(Button(
            QStringLiteral("取消"), ButtonKind::text,
            [this] {
              wipeOpen_ = false;
              error_.reset();
              render();
            },
            !busy_));
        row->addStretch(1);
        col->addLayout(row);
      } else {
        auto* row = Row();
        if (setupStatus_->reinit_allowed) {
          row->addWidget(Button(
              QStringLiteral("重新初始化…"), ButtonKind::outlined, [this] { openReinit(); },
              !busy_));
        }
        if (setupStatus_->factory_wipe_allowed) {
          row->addWidget(Button(
              QStringLiteral("忘记密码？强制清库…"), ButtonKind::dangerText, [this] { openWipe(); },
              !busy_));
        }
        row->addStretch(1);
        col->addLayout(row);
      }
    }
  } else {
    col->addWidget(Text(QStringLiteral("模式：") + (setupStatus_ ? setupStatus_->mode : QString()),
                        color::kGrey, false, 12));
    col->addWidget(Text(QStringLiteral("创建管理员 & 完成初始化"), color::kInk, true, 15));
    col->addWidget(Field(QStringLiteral("校级/站点名称（可选）"), siteName));
    col->addWidget(Field(QStringLiteral("管理员用户名"), userName));
    col->addWidget(Field(QStringLiteral("显示名称"), displayName));
    col->addWidget(Field(QStringLiteral("密码（至少 6 位）"), password));
    auto* row = Row();
    row->addWidget(Button(
        QStringLiteral("完成初始化"), ButtonKind::filled, [this] { Spawn(complete()); }, !busy_));
    row->addStretch(1);
    col->addLayout(row);
  }
  if (info_) col->addWidget(Text(*info_, color::kGreen));
  if (error_) {
    QLabel* e = Text(*error_, color::kRed);
    e->setObjectName(QStringLiteral("setupError"));
    col->addWidget(e);
  }
  if (busy_) col->addWidget(LinearProgress());

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  // Short content gets its full height and long content scrolls: a hint of 300 gives a minimum of
  // 304, a hint of 900 gives 560, which is also the maximum.
  scroll->setMinimumHeight(std::min(560, content->sizeHint().height() + 4));
  scroll->setMaximumHeight(560);
  // Deletion is deferred, since a click in this body, such as on a cancel button, can be what
  // called render(). Hiding it takes it out of the layout meanwhile.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = scroll;
  layout()->addWidget(scroll);

  // Actions.
  auto* actionsRow = card_->actionsRow();
  if (actions_) {
    actions_->hide();
    actions_->deleteLater();
  }
  actions_ = new QWidget;
  auto* ar = Row(8);
  actions_->setLayout(ar);
  const bool completed = setupStatus_ && setupStatus_->setup_completed;
  if (!completed && !loading_ && !loadError_) {
    ar->addWidget(Button(
        QStringLiteral("刷新状态"), ButtonKind::text, [this] { Spawn(reload()); }, !busy_));
  }
  ar->addWidget(Button(
      completed ? QStringLiteral("关闭") : QStringLiteral("稍后"), ButtonKind::text,
      [this] { card_->close(false); }, !busy_));
  actionsRow->layout()->addWidget(actions_);
  if (focused && isAncestorOf(focused)) focused->setFocus();
  card_->adjustSize();
  // The parent is an Overlay only once show() has taken the card, so the constructor's render
  // skips this. Waiting for the next event-loop turn lets the new layouts settle before relayout()
  // reads the size hint.
  if (auto* o = qobject_cast<Overlay*>(card_->parentWidget()))
    QTimer::singleShot(0, o, [o] { o->relayout(); });
}

// On failure setupStatus_ keeps its last value and loadError_ changes the view. info_ is left
// alone, so a success notice set by a caller survives the reload. busy_ is not touched either: a
// caller that set it must clear it.
Task<> SetupDialog::reload() {
  QPointer<SetupDialog> self(this);
  loading_ = true;
  loadError_.reset();
  error_.reset();
  render();
  try {
    const SetupStatus s = co_await service_.status();
    if (!self) co_return;
    setupStatus_ = s;
    loading_ = false;
    // The server's name fills only an empty field, so a refresh does not overwrite typing.
    if (!s.site_name.isEmpty() && siteName->text().isEmpty()) siteName->setText(s.site_name);
  } catch (const std::exception&) {
    if (!self) co_return;
    loading_ = false;
    loadError_ = WithoutBadState(ErrorText(std::current_exception()));
  }
  render();
}

bool SetupDialog::refuse(const std::optional<QString>& invalid) {
  if (!invalid) return false;
  error_ = invalid;
  render();
  return true;
}

void SetupDialog::begin() {
  busy_ = true;
  error_.reset();
  info_.reset();
  render();
}

// Stores the message without rendering: callers must clear busy_ and render afterwards. False can
// also mean that the dialog has gone, so they check their own pointer before they read the result.
Task<bool> SetupDialog::settle(Task<> request) {
  QPointer<SetupDialog> self(this);
  try {
    co_await request;
    co_return true;
  } catch (const std::exception&) {
    if (self) error_ = WithoutBadState(ErrorText(std::current_exception()));
  }
  co_return false;
}

// The checks stop at the first failure, so one message shows at a time. User and display name are
// trimmed first: " ab " counts as 2 and is refused. The password is not trimmed, so spaces count
// towards its 6.
Task<> SetupDialog::complete() {
  QPointer<SetupDialog> self(this);
  const QString user = userName->text().trimmed();
  const QString display = displayName->text().trimmed();
  const QString pass = password->text();
  const QString site = siteName->text();
  std::optional<QString> invalid;
  if (user.size() < 3) {
    invalid = QStringLiteral("用户名至少 3 位");
  } else if (display.isEmpty()) {
    invalid = QStringLiteral("请填写显示名称");
  } else if (pass.size() < 6) {
    invalid = QStringLiteral("密码至少 6 位");
  }
  if (refuse(invalid)) co_return;
  begin();
  const bool ok = co_await settle(service_.complete(user, pass, display, site));
  if (!self) co_return;
  if (ok) {
    info_ = QStringLiteral("初始化完成");
    // busy_ stays true across the reload, which keeps the fields locked between the two requests.
    // The card closes with true even if this reload fails, because the setup itself succeeded.
    co_await reload();
    if (!self) co_return;
    busy_ = false;
    card_->close(true);
    co_return;
  }
  busy_ = false;
  render();
}

// The confirmation is trimmed but case-sensitive, and it is checked here without being passed to
// the service. On failure the form stays open with its text; on success the password and
// confirmation are cleared and the reloaded status decides the view.
Task<> SetupDialog::reinit() {
  QPointer<SetupDialog> self(this);
  const QString user = currentAdmin->text().trimmed();
  const QString pass = currentPassword->text();
  const QString confirm = reinitConfirm->text().trimmed();
  std::optional<QString> invalid;
  if (user.size() < 3) {
    invalid = QStringLiteral("请填写当前管理员用户名");
  } else if (pass.isEmpty()) {
    invalid = QStringLiteral("请填写当前管理员密码");
  } else if (confirm != u"REINIT") {
    invalid = QStringLiteral("确认语必须输入 REINIT");
  }
  if (refuse(invalid)) co_return;
  begin();
  const bool ok = co_await settle(service_.reinit(user, pass));
  if (!self) co_return;
  if (ok) {
    reinitOpen_ = false;
    info_ = QStringLiteral("已解锁 Setup（业务数据保留；校级业务数据不会被一键清空）");
    currentPassword->clear();
    reinitConfirm->clear();
    co_await reload();
    if (!self) co_return;
  }
  busy_ = false;
  render();
}

// Works like reinit(), but checks the confirmation before the password and passes only the
// password to the service. Both fields are cleared on success, so a form opened again starts
// blank.
Task<> SetupDialog::factoryWipe() {
  QPointer<SetupDialog> self(this);
  const QString confirm = wipeConfirm->text().trimmed();
  const QString ops = opsPassword->text();
  std::optional<QString> invalid;
  if (confirm != u"WIPE_ALL") {
    invalid = QStringLiteral("确认语必须输入 WIPE_ALL");
  } else if (ops.isEmpty()) {
    invalid = QStringLiteral("请填写运维口令");
  }
  if (refuse(invalid)) co_return;
  begin();
  const bool ok = co_await settle(service_.factoryWipe(ops));
  if (!self) co_return;
  if (ok) {
    wipeOpen_ = false;
    info_ = QStringLiteral("已强制清库并解锁 Setup");
    wipeConfirm->clear();
    opsPassword->clear();
    co_await reload();
    if (!self) co_return;
  }
  busy_ = false;
  render();
}

// The dialog is not deleted here: it is the card's body, and show() deletes the card after copying
// its result. A card that vanished gives an invalid QVariant, which counts as false.
Task<bool> showSetupDialog(QWidget* context, ShellContext& ctx) {
  auto* dialog = new SetupDialog(ctx);
  const QVariant r = co_await Overlay::of(context)->show(dialog->card());
  co_return r.isValid() && r.toBool();
}

}  // namespace orvella::desktop::ui
