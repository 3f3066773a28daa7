#include "desktop/app/ui/cloud_channel_hotkeys.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/widgets.h"

namespace orvella::desktop::ui {

CloudChannelHotkeys::CloudChannelHotkeys(ShellContext& ctx, LocalTelemetryService& telemetry,
                                         QWidget* child)
    : ctx_(ctx), telemetry_(telemetry) {
  auto* l = Column(this, 0);
  if (child) l->addWidget(child);
  qApp->installEventFilter(this);
}

CloudChannelHotkeys::~CloudChannelHotkeys() { qApp->removeEventFilter(this); }

int CloudChannelHotkeys::DigitOf(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_1:
      return 1;
    case Qt::Key_2:
      return 2;
    case Qt::Key_3:
      return 3;
    default:
      break;
  }
    // With Shift held the key is the shifted symbol: the physical key tells the digit.
#ifdef Q_OS_WIN
  const quint32 vk = e->nativeVirtualKey();
  if (vk >= 0x31 && vk <= 0x33) return static_cast<int>(vk - 0x30);  // VK_1..VK_3
  if (vk >= 0x61 && vk <= 0x63) return static_cast<int>(vk - 0x60);  // VK_NUMPAD1..3
#else
  const quint32 code = e->nativeScanCode();  // X11 key codes
  if (code >= 10 && code <= 12) return static_cast<int>(code - 9);
  if (code >= 87 && code <= 89) return static_cast<int>(code - 86);  // number pad 1..3
#endif
  return 0;
}

bool CloudChannelHotkeys::onKey(const QKeyEvent* e) {
  if (e->type() != QEvent::KeyPress || e->isAutoRepeat()) return false;
  const Qt::KeyboardModifiers m = e->modifiers();
  if (!(m & Qt::ControlModifier) || !(m & Qt::AltModifier)) return false;
  switch (DigitOf(e)) {
    case 1:
      Spawn(applyPreset(Preset::production));
      return true;
    case 2:
      Spawn(applyPreset(Preset::local));
      return true;
    case 3:
      Spawn(promptCustom());
      return true;
    default:
      return false;
  }
}

bool CloudChannelHotkeys::eventFilter(QObject*, QEvent* e) {
  if (e->type() == QEvent::KeyPress) return onKey(static_cast<QKeyEvent*>(e));
  return false;
}

void CloudChannelHotkeys::toast(const QString& text) {
  Overlay* o = Overlay::of(this);
  o->hideMessage();
  o->message(text, ctx_.clock);
}

Task<bool> CloudChannelHotkeys::confirmPassword(QString message) {
  QPointer<CloudChannelHotkeys> self(this);
  auto* body = new QWidget;
  auto* col = Column(body, 0);
  col->addWidget(Text(message, color::kInk, false, 13));
  col->addSpacing(12);
  QLineEdit* code = NewEdit(QString(), true);
  code->setObjectName(QStringLiteral("switchCode"));
  col->addWidget(Field(QStringLiteral("口令"), code, QStringLiteral("请输入切换口令")));
  auto* card = new DialogCard(QStringLiteral("切换云端通道"), body, 400);
  card->dismissible = false;
  const QString stored = AppConfig::cloudSwitchCodeHash(ctx_.platform);
  QPointer<DialogCard> c(card);
  auto confirm = [c, code, stored] {
    if (c) c->close(AppConfig::switchCodeMatches(stored, code->text()));
  };
  card->addAction(Button(QStringLiteral("取消"), ButtonKind::text, [c] {
    if (c) c->close(false);
  }));
  card->addAction(Button(QStringLiteral("确认"), ButtonKind::filled, confirm));
  QObject::connect(code, &QLineEdit::returnPressed, card, confirm);
  QTimer::singleShot(0, code, [code] { code->setFocus(); });
  const QVariant r = co_await Overlay::of(this)->show(card);
  if (r.toBool()) co_return true;
  if (self) toast(QStringLiteral("已取消或口令错误"));
  co_return false;
}

Task<> CloudChannelHotkeys::applyPreset(Preset p) {
  QPointer<CloudChannelHotkeys> self(this);
  const QString msg =
      QStringLiteral("将切换到：") +
      (p == Preset::production ? QStringLiteral("正式通道 ") + CloudChannel::productionBase()
                               : QStringLiteral("本地联调 http://localhost:3000"));
  const bool ok = co_await confirmPassword(msg);
  if (!ok || !self) co_return;
  const bool switched =
      p == Preset::production ? ctx_.cloud.applyPresetProd() : ctx_.cloud.applyPresetLocal();
  if (!switched || !self) co_return;
  ctx_.cloud.notify();
  Spawn(telemetry_.flush());
  toast(QStringLiteral("云端通道已切换为：") + ctx_.cloud.base());
}

Task<> CloudChannelHotkeys::promptCustom() {
  QPointer<CloudChannelHotkeys> self(this);
  const bool ok = co_await confirmPassword(QStringLiteral("将切换到自定义云端地址"));
  if (!ok || !self) co_return;
  auto* body = new QWidget;
  auto* col = Column(body, 6);
  QLineEdit* field = NewEdit(ctx_.cloud.base());
  field->setObjectName(QStringLiteral("customBase"));
  field->setPlaceholderText(QStringLiteral("https://cloud.example.com"));
  col->addWidget(field);
  col->addWidget(Text(QStringLiteral("OTA / 遥测通道（http 或 https）"), color::kGrey, false, 12));
  auto* card = new DialogCard(QStringLiteral("自定义云端地址"), body, 440);
  card->dismissible = true;
  card->outside = QVariant();
  QPointer<DialogCard> c(card);
  auto accept = [c, field] {
    if (c) c->close(field->text());
  };
  card->addAction(Button(QStringLiteral("取消"), ButtonKind::text, [c] {
    if (c) c->close(QVariant());
  }));
  card->addAction(Button(QStringLiteral("确定"), ButtonKind::filled, accept));
  QObject::connect(field, &QLineEdit::returnPressed, card, accept);
  QTimer::singleShot(0, field, [field] { field->setFocus(); });
  const QVariant text = co_await Overlay::of(this)->show(card);
  if (!text.isValid() || !self) co_return;
  const std::optional<QString> valid = CloudChannel::validate(text.toString());
  if (!valid) {
    toast(QStringLiteral("地址无效，请使用 http(s):// 开头的完整 URL"));
    co_return;
  }
  if (ctx_.cloud.setBase(*valid) && self) {
    ctx_.cloud.notify();
    Spawn(telemetry_.flush());
    toast(QStringLiteral("云端通道已切换为：") + ctx_.cloud.base());
  }
}

}  // namespace orvella::desktop::ui
