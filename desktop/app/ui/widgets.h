// The shell's small building blocks: its colours, texts, buttons, cards, chips, dots, progress
// bars and the drawn icons. Panels are built from these anew on each change of the page's state.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QVBoxLayout;
class QHBoxLayout;

namespace orvella::desktop::ui {

namespace color {
inline const QColor kGreen{0x0F, 0x7B, 0x4A};
inline const QColor kRed{0xB9, 0x1C, 0x1C};
inline const QColor kAmber{0xB4, 0x53, 0x09};
inline const QColor kTeal{0x14, 0xB8, 0xA6};
inline const QColor kCableTeal{0x0F, 0x76, 0x6E};
inline const QColor kGrey{0x64, 0x74, 0x8B};
inline const QColor kLightGrey{0x94, 0xA3, 0xB8};
inline const QColor kInk{0x0F, 0x17, 0x2A};
}  // namespace color

enum class Icon {
  serverRack,
  devices,
  tree,
  settingsSuggest,
  info,
  refresh,
  check,
  cross,
  cloud,
  copy,
  open,
  settings,
  bug,
  cable,
  sensor,
  sensorOff,
  hourglass,
  product,
};

// An icon drawn in `color` (outlined or filled).
class IconView : public QWidget {
  Q_OBJECT
 public:
  IconView(Icon icon, QColor color, int size, bool filled = false, QWidget* parent = nullptr);
  void setBackground(QColor c) {
    background_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  QColor color_;
  bool filled_;
  QColor background_ = Qt::transparent;
};

// The icon as a button's icon: drawn in `color` on a transparent ground.
QIcon DrawnIcon(Icon icon, QColor color, int size);

// A text label: colour, bold, size in pixels (0: the default), word wrap.
QLabel* Text(const QString& text, QColor color = color::kInk, bool bold = false, int px = 0,
             bool wrap = true);
// Selectable monospaced text.
QLabel* MonoText(const QString& text, QColor color = color::kInk);
// A label that never wraps and cuts its text with an ellipsis.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  void setFullText(const QString& t);
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void Elide();
  QString full_;
};

enum class ButtonKind { filled, outlined, text, danger, dangerText, amber };
QPushButton* Button(const QString& label, ButtonKind kind, std::function<void()> onClick,
                    bool enabled = true, QColor fill = color::kTeal);
// A small round button with a drawn icon and a tooltip.
QPushButton* IconButton(Icon icon, const QString& tooltip, std::function<void()> onClick,
                        bool enabled = true);

// A round dot, optionally with a soft glow.
class Dot : public QWidget {
  Q_OBJECT
 public:
  Dot(QColor color, int diameter, bool glow = false, QWidget* parent = nullptr);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  int diameter_;
  bool glow_;
};

// A rounded chip with an icon and a label.
QWidget* Chip(const QString& label, Icon icon = Icon::check, QColor iconColor = QColor(),
              bool withIcon = false);

// A linear progress bar: indeterminate, or filled to `fraction`.
QProgressBar* LinearProgress(double fraction = -1);
// The spinning indicator of a loading state.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;

 private:
  int angle_ = 0;
};

// A labelled text field (the label above, the hint inside while empty).
QWidget* Field(const QString& label, QLineEdit* edit, const QString& hint = QString());
QLineEdit* NewEdit(const QString& text = QString(), bool hidden = false);

// A row whose widgets wrap onto further lines when the width runs out.
class FlowRow : public QWidget {
  Q_OBJECT
 public:
  explicit FlowRow(int spacing = 8, QWidget* parent = nullptr);
  void add(QWidget* w);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int Arrange(int width, bool apply) const;
  QList<QWidget*> items_;
  int spacing_;
};

// Layout helpers: a column or row with no margins.
QVBoxLayout* Column(QWidget* owner, int spacing = 8);
QHBoxLayout* Row(int spacing = 8);

// Saves a picture of the widget (tests and review).
bool SaveShot(QWidget* w, const QString& path);

}  // namespace orvella::desktop::ui
