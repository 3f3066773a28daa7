#include "desktop/app/ui/widgets.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace orvella::desktop::ui {

// ---------------------------------------------------------------------------------------------
// Icons

IconView::IconView(Icon icon, QColor color, int size, bool filled, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), filled_(filled) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (background_.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const double w = r.width();
  QPen pen(color_, std::max(1.5, w / 12.0));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(filled_ ? QBrush(color_) : Qt::NoBrush);
  const QPointF c = r.center();
  auto box = [&](double x, double y, double bw, double bh) {
    return QRectF(r.left() + x * w, r.top() + y * w, bw * w, bh * w);
  };
  switch (icon_) {
    case Icon::serverRack:
      for (int i = 0; i < 3; ++i) {
        p.drawRoundedRect(box(0.12, 0.1 + i * 0.28, 0.76, 0.22), 2, 2);
      }
      break;
    case Icon::devices:
      p.drawRoundedRect(box(0.05, 0.2, 0.62, 0.45), 2, 2);
      p.drawLine(QPointF(r.left() + 0.2 * w, r.top() + 0.8 * w),
                 QPointF(r.left() + 0.52 * w, r.top() + 0.8 * w));
      p.drawRoundedRect(box(0.72, 0.35, 0.22, 0.5), 2, 2);
      break;
    case Icon::tree: {
      const QRectF top = box(0.38, 0.06, 0.24, 0.22);
      const QRectF l = box(0.08, 0.68, 0.24, 0.22);
      const QRectF rr = box(0.68, 0.68, 0.24, 0.22);
      p.drawLine(top.center(), QPointF(top.center().x(), r.top() + 0.5 * w));
      p.drawLine(QPointF(l.center().x(), r.top() + 0.5 * w),
                 QPointF(rr.center().x(), r.top() + 0.5 * w));
      p.drawLine(QPointF(l.center().x(), r.top() + 0.5 * w), l.center());
      p.drawLine(QPointF(rr.center().x(), r.top() + 0.5 * w), rr.center());
      p.drawRect(top);
      p.drawRect(l);
      p.drawRect(rr);
      break;
    }
    case Icon::settingsSuggest:
    case Icon::settings: {
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -0.32 * w), QPointF(0, -0.44 * w));
        p.restore();
      }
      p.drawEllipse(c, 0.28 * w, 0.28 * w);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, 0.1 * w, 0.1 * w);
      if (icon_ == Icon::settingsSuggest)
        p.drawEllipse(QPointF(r.right() - 0.08 * w, r.top() + 0.1 * w), 0.06 * w, 0.06 * w);
      break;
    }
    case Icon::info:
      p.drawEllipse(c, 0.42 * w, 0.42 * w);
      p.setPen(
          QPen(filled_ ? Qt::white : color_, std::max(1.5, w / 10.0), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(c.x(), c.y() - 0.02 * w), QPointF(c.x(), c.y() + 0.22 * w));
      p.drawPoint(QPointF(c.x(), c.y() - 0.2 * w));
      break;
    case Icon::refresh: {
      p.setBrush(Qt::NoBrush);
      p.drawArc(box(0.15, 0.15, 0.7, 0.7), 60 * 16, 280 * 16);
      QPainterPath head;
      head.moveTo(r.left() + 0.72 * w, r.top() + 0.05 * w);
      head.lineTo(r.left() + 0.78 * w, r.top() + 0.3 * w);
      head.lineTo(r.left() + 0.52 * w, r.top() + 0.28 * w);
      p.drawPath(head);
      break;
    }
    case Icon::check:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(r.left() + 0.15 * w, c.y()),
                                QPointF(r.left() + 0.42 * w, r.top() + 0.75 * w),
                                QPointF(r.right() - 0.1 * w, r.top() + 0.25 * w)}));
      break;
    case Icon::cross:
      p.drawLine(box(0.2, 0.2, 0, 0).topLeft(), box(0.8, 0.8, 0, 0).topLeft());
      p.drawLine(box(0.8, 0.2, 0, 0).topLeft(), box(0.2, 0.8, 0, 0).topLeft());
      break;
    case Icon::cloud: {
      QPainterPath path;
      path.addEllipse(box(0.1, 0.4, 0.38, 0.38));
      path.addEllipse(box(0.3, 0.2, 0.45, 0.45));
      path.addEllipse(box(0.55, 0.42, 0.35, 0.35));
      path.addRect(box(0.28, 0.55, 0.45, 0.23));
      p.drawPath(path.simplified());
      break;
    }
    case Icon::copy:
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box(0.1, 0.1, 0.55, 0.6), 2, 2);
      p.drawRoundedRect(box(0.35, 0.3, 0.55, 0.6), 2, 2);
      break;
    case Icon::open:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({box(0.45, 0.15, 0, 0).topLeft(), box(0.15, 0.15, 0, 0).topLeft(),
                                box(0.15, 0.85, 0, 0).topLeft(), box(0.85, 0.85, 0, 0).topLeft(),
                                box(0.85, 0.55, 0, 0).topLeft()}));
      p.drawLine(box(0.5, 0.5, 0, 0).topLeft(), box(0.88, 0.12, 0, 0).topLeft());
      p.drawPolyline(QPolygonF({box(0.6, 0.12, 0, 0).topLeft(), box(0.88, 0.12, 0, 0).topLeft(),
                                box(0.88, 0.4, 0, 0).topLeft()}));
      break;
    case Icon::bug:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(box(0.3, 0.3, 0.4, 0.55));
      p.drawEllipse(box(0.38, 0.12, 0.24, 0.2));
      for (double y : {0.42, 0.58, 0.74}) {
        p.drawLine(box(0.3, y, 0, 0).topLeft(), box(0.1, y - 0.05, 0, 0).topLeft());
        p.drawLine(box(0.7, y, 0, 0).topLeft(), box(0.9, y - 0.05, 0, 0).topLeft());
      }
      break;
    case Icon::cable:
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box(0.1, 0.1, 0.25, 0.3), 2, 2);
      p.drawRoundedRect(box(0.65, 0.6, 0.25, 0.3), 2, 2);
      p.drawLine(box(0.22, 0.4, 0, 0).topLeft(), box(0.22, 0.6, 0, 0).topLeft());
      p.drawLine(box(0.22, 0.6, 0, 0).topLeft(), box(0.78, 0.4, 0, 0).topLeft());
      p.drawLine(box(0.78, 0.4, 0, 0).topLeft(), box(0.78, 0.6, 0, 0).topLeft());
      break;
    case Icon::sensor:
    case Icon::sensorOff:
      p.setBrush(color_);
      p.drawEllipse(c, 0.1 * w, 0.1 * w);
      p.setBrush(Qt::NoBrush);
      p.drawArc(box(0.25, 0.25, 0.5, 0.5), -45 * 16, 90 * 16);
      p.drawArc(box(0.25, 0.25, 0.5, 0.5), 135 * 16, 90 * 16);
      p.drawArc(box(0.08, 0.08, 0.84, 0.84), -45 * 16, 90 * 16);
      p.drawArc(box(0.08, 0.08, 0.84, 0.84), 135 * 16, 90 * 16);
      if (icon_ == Icon::sensorOff)
        p.drawLine(box(0.1, 0.1, 0, 0).topLeft(), box(0.9, 0.9, 0, 0).topLeft());
      break;
    case Icon::hourglass:
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygonF({box(0.22, 0.1, 0, 0).topLeft(), box(0.78, 0.1, 0, 0).topLeft(),
                               box(0.22, 0.9, 0, 0).topLeft(), box(0.78, 0.9, 0, 0).topLeft()}));
      break;
    case Icon::product: {
      p.setPen(Qt::NoPen);
      QLinearGradient g(r.topLeft(), r.bottomRight());
      g.setColorAt(0, color::kTeal);
      g.setColorAt(1, color::kCableTeal);
      p.setBrush(g);
      p.drawRoundedRect(r, w * 0.25, w * 0.25);
      p.setPen(QPen(Qt::white, std::max(1.5, w / 9.0), Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // A flask: the shell's mark.
      QPainterPath flask;
      flask.moveTo(r.left() + 0.42 * w, r.top() + 0.22 * w);
      flask.lineTo(r.left() + 0.42 * w, r.top() + 0.45 * w);
      flask.lineTo(r.left() + 0.24 * w, r.top() + 0.78 * w);
      flask.lineTo(r.left() + 0.76 * w, r.top() + 0.78 * w);
      flask.lineTo(r.left() + 0.58 * w, r.top() + 0.45 * w);
      flask.lineTo(r.left() + 0.58 * w, r.top() + 0.22 * w);
      p.drawPath(flask);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

QLabel* Text(const QString& text, QColor color, bool bold, int px, bool wrap) {
  auto* l = new QLabel(text);
  l->setWordWrap(wrap);
  l->setTextFormat(Qt::PlainText);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  QFont f = l->font();
  if (bold) f.setBold(true);
  if (px > 0) f.setPixelSize(px);
  l->setFont(f);
  return l;
}

QLabel* MonoText(const QString& text, QColor color) {
  QLabel* l = Text(text, color, false, 12);
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setFamilies({QStringLiteral("Consolas"), f.family(), QStringLiteral("Noto Sans Mono CJK SC")});
  f.setPixelSize(12);
  l->setFont(f);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return l;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(20);
  Elide();
}

void ElidedLabel::setFullText(const QString& t) {
  full_ = t;
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Elide();
}

void ElidedLabel::Elide() {
  QString oneLine = full_;
  oneLine.replace(u'\n', u' ');
  setText(fontMetrics().elidedText(oneLine, Qt::ElideRight, std::max(0, width())));
  setToolTip(full_);
}

// ---------------------------------------------------------------------------------------------
// Buttons

QPushButton* Button(const QString& label, ButtonKind kind, std::function<void()> onClick,
                    bool enabled, QColor fill) {
  auto* b = new QPushButton(label);
  b->setCursor(Qt::PointingHandCursor);
  b->setEnabled(enabled);
  b->setMinimumHeight(32);
  QString css;
  switch (kind) {
    case ButtonKind::filled:
    case ButtonKind::danger:
    case ButtonKind::amber: {
      const QColor c = kind == ButtonKind::danger  ? color::kRed
                       : kind == ButtonKind::amber ? color::kAmber
                                                   : fill;
      css = QStringLiteral(
                "QPushButton{background:%1;color:white;border:none;border-radius:16px;padding:6px "
                "16px;}"
                "QPushButton:hover{background:%2;}"
                "QPushButton:disabled{background:#CBD5E1;color:#F8FAFC;}")
                .arg(c.name(), c.darker(115).name());
      break;
    }
    case ButtonKind::outlined:
      css = QStringLiteral(
                "QPushButton{background:white;color:%1;border:1px solid "
                "#94A3B8;border-radius:16px;padding:6px 16px;}"
                "QPushButton:hover{background:#F1F5F9;}"
                "QPushButton:disabled{color:#94A3B8;border-color:#E2E8F0;}")
                .arg(color::kCableTeal.name());
      break;
    case ButtonKind::text:
    case ButtonKind::dangerText: {
      const QColor c = kind == ButtonKind::dangerText ? color::kRed : color::kCableTeal;
      css = QStringLiteral(
                "QPushButton{background:transparent;color:%1;border:none;padding:6px 10px;}"
                "QPushButton:hover{background:#F1F5F9;border-radius:8px;}"
                "QPushButton:disabled{color:#94A3B8;}")
                .arg(c.name());
      break;
    }
  }
  b->setStyleSheet(css);
  if (onClick) QObject::connect(b, &QPushButton::clicked, b, [onClick] { onClick(); });
  return b;
}

namespace {

class IconPushButton : public QPushButton {
 public:
  IconPushButton(Icon icon, const QString& tip) : icon_(icon) {
    setToolTip(tip);
    setAccessibleName(tip);
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-radius:17px;background:transparent;}"
                       "QPushButton:hover{background:#E2E8F0;}"));
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPushButton::paintEvent(e);
    IconView v(icon_, isEnabled() ? color::kGrey : QColor(0xCB, 0xD5, 0xE1), 20);
    QPainter p(this);
    p.translate(7, 7);
    v.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }

 private:
  Icon icon_;
};

}  // namespace

QPushButton* IconButton(Icon icon, const QString& tooltip, std::function<void()> onClick,
                        bool enabled) {
  auto* b = new IconPushButton(icon, tooltip);
  b->setEnabled(enabled);
  if (onClick) QObject::connect(b, &QPushButton::clicked, b, [onClick] { onClick(); });
  return b;
}

// ---------------------------------------------------------------------------------------------
// Dots, chips, progress

Dot::Dot(QColor color, int diameter, bool glow, QWidget* parent)
    : QWidget(parent), color_(color), diameter_(diameter), glow_(glow) {
  const int side = glow ? diameter * 2 : diameter;
  setFixedSize(side, side);
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c = QRectF(rect()).center();
  if (glow_) {
    QRadialGradient g(c, diameter_);
    QColor soft = color_;
    soft.setAlpha(110);
    g.setColorAt(0, soft);
    soft.setAlpha(0);
    g.setColorAt(1, soft);
    p.setBrush(g);
    p.drawEllipse(c, diameter_, diameter_);
  }
  p.setBrush(color_);
  p.drawEllipse(c, diameter_ / 2.0, diameter_ / 2.0);
}

QWidget* Chip(const QString& label, Icon icon, QColor iconColor, bool withIcon) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("chip"));
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(
      QStringLiteral("#chip{background:#F1F5F9;border:1px solid #E2E8F0;border-radius:14px;}"));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(6);
  if (withIcon) row->addWidget(new IconView(icon, iconColor, 16));
  row->addWidget(Text(label, color::kInk, false, 12, false));
  return w;
}

QProgressBar* LinearProgress(double fraction) {
  auto* bar = new QProgressBar;
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->setStyleSheet(
      QStringLiteral("QProgressBar{background:#E2E8F0;border:none;border-radius:2px;}"
                     "QProgressBar::chunk{background:%1;border-radius:2px;}")
          .arg(color::kTeal.name()));
  if (fraction < 0) {
    bar->setRange(0, 0);
  } else {
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(fraction * 1000));
  }
  return bar;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(32, 32);
  startTimer(50);
}

void Spinner::timerEvent(QTimerEvent*) {
  angle_ = (angle_ + 30) % 360;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color::kTeal, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(4, 4, 24, 24), -angle_ * 16, 270 * 16);
}

QIcon DrawnIcon(Icon icon, QColor color, int size) {
  IconView view(icon, color, size);
  const qreal ratio = qGuiApp->devicePixelRatio();
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  view.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  return QIcon(pixmap);
}

QLineEdit* NewEdit(const QString& text, bool hidden) {
  auto* e = new QLineEdit(text);
  if (hidden) e->setEchoMode(QLineEdit::Password);
  e->setMinimumHeight(32);
  // A hidden input shows each character as "•" (U+2022), whatever the style's own mark.
  e->setStyleSheet(
      QStringLiteral(
          "QLineEdit{border:1px solid #CBD5E1;border-radius:8px;padding:4px 8px;background:white;"
          "lineedit-password-character:8226;}"
          "QLineEdit:focus{border:2px solid %1;}"
          "QLineEdit:disabled{background:#F1F5F9;color:#94A3B8;}")
          .arg(color::kTeal.name()));
  return e;
}

QWidget* Field(const QString& label, QLineEdit* edit, const QString& hint) {
  auto* w = new QWidget;
  auto* col = Column(w, 4);
  col->addWidget(Text(label, color::kGrey, false, 12));
  if (!hint.isEmpty()) edit->setPlaceholderText(hint);
  col->addWidget(edit);
  edit->show();  // a field kept across builds was hidden while it waited
  return w;
}

// ---------------------------------------------------------------------------------------------
// Flow row

FlowRow::FlowRow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FlowRow::add(QWidget* w) {
  w->setParent(this);
  items_ << w;
  w->show();
  updateGeometry();
}

int FlowRow::Arrange(int width, bool apply) const {
  int x = 0;
  int y = 0;
  int line = 0;
  for (QWidget* w : items_) {
    const QSize s = w->sizeHint();
    if (x > 0 && x + s.width() > width) {
      x = 0;
      y += line + spacing_;
      line = 0;
    }
    if (apply) w->setGeometry(x, y, std::min(s.width(), width), s.height());
    x += s.width() + spacing_;
    line = std::max(line, s.height());
  }
  return y + line;
}

int FlowRow::heightForWidth(int w) const { return Arrange(w, false); }

QSize FlowRow::sizeHint() const {
  int w = 0;
  for (QWidget* i : items_) w += i->sizeHint().width() + spacing_;
  return QSize(std::min(w, 600), Arrange(600, false));
}

QSize FlowRow::minimumSizeHint() const {
  int w = 0;
  for (QWidget* i : items_) w = std::max(w, i->sizeHint().width());
  return QSize(std::min(w, 200), Arrange(std::max(width(), 200), false));
}

void FlowRow::resizeEvent(QResizeEvent*) {
  Arrange(width(), true);
  setMinimumHeight(Arrange(width(), false));
}

QVBoxLayout* Column(QWidget* owner, int spacing) {
  auto* l = new QVBoxLayout(owner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

QHBoxLayout* Row(int spacing) {
  auto* l = new QHBoxLayout;
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

bool SaveShot(QWidget* w, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return w->grab().save(path, "PNG");
}

}  // namespace orvella::desktop::ui
