#include "desktop/app/ui/update_dialog.h"

#include <QBoxLayout>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "desktop/app/ui/widgets.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::ui {

UpdateDialog::UpdateDialog(AppUpdateInfo info, UpdateService& service, BeforeInstall beforeInstall)
    : info_(std::move(info)), service_(service), beforeInstall_(std::move(beforeInstall)) {
  Column(this, 0);
  card_ = new DialogCard(QStringLiteral("发现新版本"), this, 460);
  card_->dismissible = !info_.isForced();
  render();
}

void UpdateDialog::render() {
  auto* content = new QWidget;
  auto* col = Column(content, 10);
  col->addWidget(Text(QStringLiteral("当前 ") + info_.current.value_or(QStringLiteral("?")) +
                          QStringLiteral(" → 最新 ") + info_.latest,
                      color::kInk, true, 14));
  if (!info_.notes.isEmpty()) col->addWidget(Text(info_.notes, color::kGrey));
  if (info_.isForced())
    col->addWidget(Text(QStringLiteral("此版本为强制更新，请安装后再继续使用。"), color::kRed));
  if (downloading_) {
    col->addWidget(LinearProgress(progress_ ? *progress_ : -1));
    col->addWidget(
        Text(progress_
                 ? QStringLiteral("已下载 %1%").arg(static_cast<int>(std::lround(*progress_ * 100)))
                 : QStringLiteral("正在下载…"),
             color::kGrey, false, 12));
  }
  if (error_) {
    QLabel* e = Text(*error_, color::kRed);
    e->setObjectName(QStringLiteral("updateError"));
    col->addWidget(e);
  }
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = content;
  layout()->addWidget(content);

  if (actions_) {
    actions_->hide();
    actions_->deleteLater();
  }
  actions_ = new QWidget;
  auto* ar = Row(8);
  actions_->setLayout(ar);
  if (!info_.isForced() && !downloading_) {
    ar->addWidget(Button(QStringLiteral("稍后"), ButtonKind::text, [this] { later(); }));
  }
  ar->addWidget(Button(
      QStringLiteral("立即更新"), ButtonKind::filled, [this] { startInstall(); }, !downloading_));
  card_->actionsRow()->layout()->addWidget(actions_);
  card_->adjustSize();
  if (auto* o = qobject_cast<Overlay*>(card_->parentWidget()))
    QTimer::singleShot(0, o, [o] { o->relayout(); });
}

void UpdateDialog::later() {
  service_.skipVersion(info_.latest);
  card_->close(QVariant());
}

void UpdateDialog::startInstall() {
  if (downloading_) return;
  install_ = install();
}

Task<> UpdateDialog::install() {
  QPointer<UpdateDialog> self(this);
  downloading_ = true;
  error_.reset();
  render();
  std::exception_ptr failure;
  bool preparing = false;
  try {
    const ProgressFn progress = [self](qint64 received, qint64 total) {
      if (self && total > 0) {
        self->progress_ = static_cast<double>(received) / static_cast<double>(total);
        self->render();
      }
    };
    const QString file = co_await service_.downloadInstaller(info_, progress);
    preparing = true;
    if (beforeInstall_) co_await beforeInstall_();
    preparing = false;
    co_await service_.installAndRestart(file);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!failure || !self) co_return;
  downloading_ = false;
  const QString text = ErrorText(failure);
  if (text.contains(QStringLiteral("sha256"))) {
    error_ = QStringLiteral("安装包校验失败");
  } else if (preparing) {
    error_ = WithoutBadState(text);
  } else {
    error_ = QStringLiteral("下载失败，请检查网络后重试");
  }
  render();
}

Task<> showUpdateDialog(QWidget* context, AppUpdateInfo info, UpdateService& service,
                        BeforeInstall beforeInstall) {
  auto* dialog = new UpdateDialog(std::move(info), service, std::move(beforeInstall));
  co_await Overlay::of(context)->show(dialog->card());
}

}  // namespace orvella::desktop::ui
