/*
 * Builds the frame around a page: a gradient background, a status bar above the body, and a
 * navigation rail to the right. LocalAppShell hands its props on to the bar and the rail, whose
 * constructors turn the status, running flag and current item into fixed texts and colours.
 * AllNavItems() gives the rail its entries and their order. A press travels from RailNavItem
 * through a lambda made in RightRail to the onSelect callback; the rail does not move the
 * highlight itself.
 */
#include "desktop/app/ui/local_app_shell.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace orvella::desktop::ui {

QString ToString(LocalNavItem item) {
  switch (item) {
    case LocalNavItem::service:
      return QStringLiteral("LocalNavItem.service");
    case LocalNavItem::terminals:
      return QStringLiteral("LocalNavItem.terminals");
    case LocalNavItem::upper:
      return QStringLiteral("LocalNavItem.upper");
    case LocalNavItem::setup:
      return QStringLiteral("LocalNavItem.setup");
    case LocalNavItem::about:
      return QStringLiteral("LocalNavItem.about");
  }
  // Reached only by a value outside the enumerators above. Without a default label, a compiler
  // that checks switches can point out an item left out here.
  return {};
}

// Gives the text shown under the rail icon, which also becomes the item's accessible name. An
// unlisted value yields an empty string.
QString NavLabel(LocalNavItem item) {
  switch (item) {
    case LocalNavItem::service:
      return QStringLiteral("服务");
    case LocalNavItem::terminals:
      return QStringLiteral("终端");
    case LocalNavItem::upper:
      return QStringLiteral("上级");
    case LocalNavItem::setup:
      return QStringLiteral("初始化");
    case LocalNavItem::about:
      return QStringLiteral("关于");
  }
  return {};
}

// The order here is the order in the rail from top to bottom, and an item missing from the list
// gets no entry there. The list is built on the first call and lives until the program ends, so
// the reference stays valid.
const QList<LocalNavItem>& AllNavItems() {
  static const QList<LocalNavItem> all = {LocalNavItem::service, LocalNavItem::terminals,
                                          LocalNavItem::upper, LocalNavItem::setup,
                                          LocalNavItem::about};
  return all;
}

namespace {

Icon NavIcon(LocalNavItem item) {
  switch (item) {
    case LocalNavItem::service:
      return Icon::serverRack;
    case LocalNavItem::terminals:
      return Icon::devices;
    case LocalNavItem::upper:
      return Icon::tree;
    case LocalNavItem::setup:
      return Icon::settingsSuggest;
    case LocalNavItem::about:
      return Icon::info;
  }
  return Icon::info;
}

// Fills the widget with a white rounded rectangle. It must be called from the widget's own paint
// event. The corners stay unpainted, so whatever lies behind shows through.
void WhiteRounded(QWidget* w, double radius) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(w->rect()), radius, radius);
}

// Returned without a parent; the layout it is added to gives it one.
QWidget* ProductTile(int size) { return new IconView(Icon::product, Qt::white, size); }

}  // namespace

// ---------------------------------------------------------------------------------------------

LocalContentPanel::LocalContentPanel(QWidget* child, int inset) {
  // Adding the child to the layout makes this panel its parent, so the child is deleted along with
  // it.
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(inset, inset, inset, inset);
  l->addWidget(child);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The shadow follows the pixels that are painted, so it takes the rounded outline drawn in
  // paintEvent(). Its alpha of 40 out of 255 is about 16 percent.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(15, 23, 42, 40));
  setGraphicsEffect(shadow);
}

void LocalContentPanel::paintEvent(QPaintEvent*) { WhiteRounded(this, 15); }

// ---------------------------------------------------------------------------------------------

TopStatusBar::TopStatusBar(const QString& title, const QString& statusText, bool running,
                           const QString& version, QWidget* trailing) {
  setObjectName(QStringLiteral("topStatusBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  row->addWidget(ProductTile(36));
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* titleLabel = new ElidedLabel(title);
  QFont f = titleLabel->font();
  f.setBold(true);
  f.setPixelSize(16);
  titleLabel->setFont(f);
  col->addWidget(titleLabel);
  auto* statusRow = Row(6);
  dot_ = new Dot(running ? color::kGreen : color::kRed, 8);
  statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
  // Kept as a member because statusText() reads it back. The label may show a shortened text when
  // space is tight.
  status_ = new ElidedLabel(statusText);
  QPalette pal = status_->palette();
  pal.setColor(QPalette::WindowText, color::kGrey);
  status_->setPalette(pal);
  statusRow->addWidget(status_, 1);
  col->addLayout(statusRow);
  // The stretch gives the texts all spare width, which pushes the version tag and the trailing
  // widget to the right edge.
  row->addLayout(col, 1);
  // A version of blanks only gets no tag. Otherwise the trimmed text is used, so " 1.2.0 " appears
  // as "v1.2.0".
  if (!version.trimmed().isEmpty()) {
    auto* tag = new QLabel(QStringLiteral("v") + version.trimmed());
    tag->setObjectName(QStringLiteral("versionTag"));
    QFont mono(QStringLiteral("Consolas"));
    // Where Consolas is not installed, the hint asks for another monospaced font.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    tag->setFont(mono);
    // The selector names this one label, so the style does not spread to other widgets.
    tag->setStyleSheet(QStringLiteral(
        "#versionTag{background:#F1F5F9;color:#334155;border-radius:8px;padding:3px 8px;}"));
    row->addWidget(tag);
  }
  if (trailing) row->addWidget(trailing);
}

// Returns the whole status, even when the label shows it shortened.
QString TopStatusBar::statusText() const { return status_->fullText(); }

void TopStatusBar::paintEvent(QPaintEvent*) { WhiteRounded(this, 16); }

// ---------------------------------------------------------------------------------------------

RailNavItem::RailNavItem(Icon icon, const QString& label, bool selected,
                         std::function<void()> onTap)
    : selected_(selected), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  // The item is a plain widget made of an icon and a label, so assistive tools need the name set
  // on the item itself.
  setAccessibleName(label);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(4, 6, 4, 6);
  col->setSpacing(4);
  const QColor c = selected ? color::kTeal : color::kGrey;
  auto* iv = new IconView(icon, c, 34, selected);
  if (selected) {
    QColor tint = color::kTeal;
    // An alpha of 36 out of 255, about 14 percent, leaves only a light teal field behind the
    // selected icon.
    tint.setAlpha(36);
    iv->setBackground(tint);
  }
  col->addWidget(iv, 0, Qt::AlignHCenter);
  auto* l = new ElidedLabel(label);
  l->setAlignment(Qt::AlignHCenter);
  QFont f = l->font();
  f.setPixelSize(11);
  f.setBold(selected);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, c);
  l->setPalette(pal);
  col->addWidget(l);
}

// Reacts to the press, not the release. The callback comes last, so no member is read after it.
void RailNavItem::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (onTap_) onTap_();
}

RightRail::RightRail(LocalNavItem current, std::function<void(LocalNavItem)> onSelect,
                     bool running) {
  // With 8 pixels of margin on both sides, 76 remain for the items.
  setFixedWidth(92);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 14, 8, 12);
  col->setSpacing(6);
  col->addWidget(ProductTile(40), 0, Qt::AlignHCenter);
  col->addWidget(Text(QStringLiteral("校级"), color::kInk, true, 12, false), 0, Qt::AlignHCenter);
  dot_ = new Dot(running ? color::kGreen : color::kRed, 10, true);
  col->addWidget(dot_, 0, Qt::AlignHCenter);
  // Only the entries scroll when the window is low; the tile, the dot and the caption at the
  // bottom stay in view.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // Without the transparent backgrounds, the scroll area could cover the white panel painted by
  // paintEvent().
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea{background:transparent;} QScrollArea > QWidget > "
                     "QWidget{background:transparent;}"));
  auto* itemsHost = new QWidget;
  auto* items = Column(itemsHost, 4);
  for (LocalNavItem i : AllNavItems()) {
    // Each item holds its own copy of the callback and its own value of i, so neither depends on
    // this constructor's variables later. An empty callback makes a press do nothing, and the
    // current item reports presses like the others.
    auto* it = new RailNavItem(NavIcon(i), NavLabel(i), i == current, [onSelect, i] {
      if (onSelect) onSelect(i);
    });
    items_ << it;
    items->addWidget(it);
  }
  // Takes up the height left over, so the items stay together at the top.
  items->addStretch(1);
  // The scroll area takes ownership of the host. Its layout is already in place at this point, as
  // QScrollArea expects.
  scroll->setWidget(itemsHost);
  col->addWidget(scroll, 1);
  col->addWidget(Text(QStringLiteral("Local"), color::kGrey, false, 11, false), 0,
                 Qt::AlignHCenter);
}

void RightRail::paintEvent(QPaintEvent*) { WhiteRounded(this, 18); }

// ---------------------------------------------------------------------------------------------

LocalAppShell::LocalAppShell(LocalAppShellProps props) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  auto* left = new QVBoxLayout;
  left->setSpacing(10);
  top_ = new TopStatusBar(QStringLiteral("Orvella School Local"), props.statusText, props.running,
                          props.version, props.trailing);
  left->addWidget(top_);
  // A body is optional; when given, it takes all the height below the status bar.
  if (props.body) left->addWidget(props.body, 1);
  row->addLayout(left, 1);
  rail_ = new RightRail(props.currentItem, props.onSelect, props.running);
  row->addWidget(rail_);
}

void LocalAppShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Runs from corner to corner and is rebuilt from the current size at each paint, so it fits
  // after a resize.
  QLinearGradient g(rect().topLeft(), rect().bottomRight());
  g.setColorAt(0, QColor(0x0B, 0x12, 0x20));
  g.setColorAt(0.55, QColor(0x13, 0x2A, 0x3A));
  g.setColorAt(1, QColor(0x0E, 0x3B, 0x3A));
  p.fillRect(rect(), g);
}

}  // namespace orvella::desktop::ui
