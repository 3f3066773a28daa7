#include "desktop/app/ui/auto_start_tile.h"

#include <QBoxLayout>
#include <QPointer>

#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/widgets.h"

namespace orvella::desktop::ui {

AutoStartTile::AutoStartTile(ShellContext& ctx, const QString& valueName, const QString& appName)
    : ctx_(ctx), autoStart_(ctx, valueName), appName_(appName) {
  auto* col = Column(this, 6);
  col->addWidget(Text(QStringLiteral("开机启动"), color::kInk, true, 14));
  auto* row = Row(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(Text(QStringLiteral("开机自动启动"), color::kInk, false, 13));
  subtitle_ = Text(
      autoStart_.isInstalledBuild()
          ? QStringLiteral("登录 Windows 后自动打开") + appName_ + QStringLiteral("（当前用户）。")
          : QStringLiteral("当前为开发/未安装运行，路径可能失效；正式安装后再开更稳妥。"),
      color::kGrey, false, 12);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  switch_ = new QCheckBox;
  switch_->setAccessibleName(QStringLiteral("开机自动启动"));
  switch_->setStyleSheet(
      QStringLiteral(
          "QCheckBox::indicator{width:40px;height:22px;border-radius:11px;background:#CBD5E1;}"
          "QCheckBox::indicator:checked{background:%1;}"
          "QCheckBox::indicator:disabled{background:#E2E8F0;}")
          .arg(color::kTeal.name()));
  connect(switch_, &QCheckBox::clicked, this, [this](bool v) {
    switch_->setChecked(enabled_);  // the switch follows the state, not the click
    Spawn(onChanged(v));
  });
  row->addWidget(switch_);
  col->addLayout(row);
  render();
  refresh_ = refresh();
}

void AutoStartTile::render() {
  switch_->setChecked(loading_ ? false : enabled_);
  switch_->setEnabled(!loading_ && !busy_);
}

Task<> AutoStartTile::refresh() {
  QPointer<AutoStartTile> self(this);
  const bool on = co_await autoStart_.isEnabled();
  if (!self) co_return;
  enabled_ = on;
  loading_ = false;
  render();
}

Task<> AutoStartTile::onChanged(bool value) {
  if (busy_) co_return;
  QPointer<AutoStartTile> self(this);
  busy_ = true;
  render();
  const bool ok = co_await autoStart_.setEnabled(value);
  if (!self) co_return;
  busy_ = false;
  if (ok) {
    enabled_ = value;
  } else {
    Overlay::of(this)->message(QStringLiteral("无法修改开机启动项，请检查权限后重试"), ctx_.clock,
                               4000);
  }
  render();
}

}  // namespace orvella::desktop::ui
