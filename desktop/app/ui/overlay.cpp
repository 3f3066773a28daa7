/*
 * Shows modal cards and a timed message bar over a window's content, and hands each card's result
 * to the coroutine that waits for it. show() pushes a card on stack_ and suspends until the card
 * emits finished, then copies the result, schedules the card for deletion and calls Sync. Sync
 * derives the rest from stack_ and the bar: visibility, mouse transparency, the application-wide
 * event filter and the stacking order, so it has to run after a change to either.
 */
#include "desktop/app/ui/overlay.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "desktop/app/ui/widgets.h"

namespace orvella::desktop::ui {

DialogCard::DialogCard(const QString& title, QWidget* content, int width) : title_(title) {
  setObjectName(QStringLiteral("dialogCard"));
  setFixedWidth(width);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(14);
  if (!title.isEmpty()) col->addWidget(Text(title, color::kInk, true, 18));
  bodyHolder_ = new QWidget;
  auto* bl = Column(bodyHolder_, 0);
  (void)bl;
  col->addWidget(bodyHolder_, 1);
  actions_ = new QWidget;
  auto* row = new QHBoxLayout(actions_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addStretch(1);
  col->addWidget(actions_);
  setBody(content);
}

// The old body is hidden at once and deleted later, so a swap may come from one of its own
// handlers. Null leaves the card empty; the current body must not be passed again, as it would be
// deleted.
void DialogCard::setBody(QWidget* content) {
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = content;
  if (body_) bodyHolder_->layout()->addWidget(body_);
}

QPushButton* DialogCard::addAction(QPushButton* button) {
  actions_->layout()->addWidget(button);
  return button;
}

// The first result wins. closed_ and result_ are set before the signal, so a second close from a
// slot is ignored and result() is already valid there.
void DialogCard::close(QVariant result) {
  if (closed_) return;
  closed_ = true;
  result_ = std::move(result);
  emit finished(result_);
}

void DialogCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(rect()), 18, 18);
}

namespace {

// The first control of the card that takes the keyboard focus (else the card itself).
void FocusFirst(DialogCard* card) {
  for (QWidget* w : card->findChildren<QWidget*>()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(card) && w->isEnabled()) {
      w->setFocus();
      return;
    }
  }
  card->setFocus();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Overlay* Overlay::of(QWidget* w) {
  QWidget* window = w->window();
  if (auto* existing = window->findChild<Overlay*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new Overlay(window);
}

Overlay::Overlay(QWidget* window) : QWidget(window), bar_(new QLabel(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  bar_->setObjectName(QStringLiteral("messageBar"));
  bar_->setWordWrap(true);
  bar_->setTextFormat(Qt::PlainText);
  bar_->setStyleSheet(QStringLiteral(
      "#messageBar{background:#1E293B;color:white;border-radius:10px;padding:12px 18px;}"));
  bar_->hide();
  window->installEventFilter(this);
  setGeometry(window->rect());
  hide();
}

// Installed on the window, to keep covering it and stay above new children, and on the application
// while a dialog is open, to pull focus back. It returns false, so no event is swallowed.
bool Overlay::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() &&
      (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) {
    setGeometry(parentWidget()->rect());
    if (isVisible()) raise();
  }
  if (e->type() == QEvent::FocusIn && !stack_.isEmpty()) {
    // Input stays in the top dialog.
    auto* w = qobject_cast<QWidget*>(watched);
    DialogCard* top = topDialog();
    if (w && top && w->window() == window() && !top->isAncestorOf(w) && w != top) {
      // Focus moves back only after the current focus change has ended; with top as context the
      // call is dropped if the card dies first.
      QTimer::singleShot(0, top, [top] { FocusFirst(top); });
    }
  }
  return false;
}

void Overlay::resizeEvent(QResizeEvent*) { Layout(); }

DialogCard* Overlay::topDialog() const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (*it) return *it;
  }
  return nullptr;
}

QList<DialogCard*> Overlay::dialogs() const {
  QList<DialogCard*> out;
  for (const auto& d : stack_) {
    if (d) out << d;
  }
  return out;
}

QString Overlay::messageText() const { return !bar_->isHidden() ? bar_->text() : QString(); }

// Cards keep a margin of 20 above and below: in a height of 400 a hint of 500 gives h = 360 at y =
// 20, while in 700 a hint of 300 gives y = 200.
void Overlay::Layout() {
  for (const auto& d : stack_) {
    if (!d) continue;
    const QSize hint = d->sizeHint();
    const int h = std::min(hint.height(), height() - 40);
    d->setGeometry((width() - d->width()) / 2, std::max(20, (height() - h) / 2), d->width(), h);
  }
  if (!bar_->isHidden()) {
    const int w = std::min(560, width() - 40);
    bar_->setFixedWidth(w);
    bar_->adjustSize();
    bar_->move((width() - w) / 2, height() - bar_->height() - 24);
    bar_->raise();
  }
}

void Overlay::Sync() {
  QList<QPointer<DialogCard>> alive;
  for (const auto& d : stack_) {
    if (d && !d->closed()) alive << d;
  }
  stack_ = alive;
  const bool modal = !stack_.isEmpty();
  setAttribute(Qt::WA_TransparentForMouseEvents, !modal);
  if (modal) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
  setVisible(modal || !bar_->isHidden());
  if (isVisible()) raise();
  for (const auto& d : stack_) d->raise();
  Layout();
  update();
}

Task<QVariant> Overlay::show(DialogCard* card) {
  QPointer<Overlay> self(this);
  QPointer<DialogCard> c(card);
  card->setParent(this);
  stack_ << c;
  card->show();
  Sync();
  card->setFocusPolicy(Qt::StrongFocus);
  FocusFirst(card);
  // A card already closed has sent its signal, so waiting for it then would never end.
  if (!card->closed()) co_await NextSignal(card, &DialogCard::finished);
  const QVariant result = c ? c->result() : QVariant();
  if (c) {
    c->hide();
    c->deleteLater();
  }
  // The window may have gone during the wait, so members are touched only while the overlay lives.
  if (self) {
    stack_.removeAll(c);
    Sync();
  }
  co_return result;
}

void Overlay::message(const QString& text, Clock& clock, int ms) {
  bar_->setText(text);
  bar_->show();
  QPointer<Overlay> self(this);
  // The callback leaves the text in the hidden bar, since messageHidden reads it afterwards.
  barTimer_ = clock.start(ms, false, [self] {
    if (!self || self->bar_->isHidden()) return;
    self->bar_->hide();
    self->Sync();
    emit self->messageHidden(self->bar_->text());
  });
  Sync();
  emit messageShown(text);
}

void Overlay::hideMessage() {
  barTimer_.reset();
  if (bar_->isHidden()) return;
  bar_->hide();
  Sync();
  emit messageHidden(bar_->text());
}

void Overlay::paintEvent(QPaintEvent*) {
  if (stack_.isEmpty()) return;
  QPainter p(this);
  p.fillRect(rect(), QColor(15, 23, 42, 115));
}

// Presses that a card leaves unhandled also arrive here, hence the geometry test. Accepting the
// event keeps it from the window below.
void Overlay::mousePressEvent(QMouseEvent* e) {
  DialogCard* top = topDialog();
  if (top && !top->geometry().contains(e->position().toPoint()) && top->dismissible) {
    top->close(top->outside);
  }
  e->accept();
}

Task<QVariant> Ask(QWidget* context, QString title, QString text, QList<Choice> choices,
                   bool dismissible, QVariant outside) {
  auto* body = Text(text, color::kInk);
  body->setObjectName(QStringLiteral("askText"));
  auto* card = new DialogCard(title, body);
  card->dismissible = dismissible;
  card->outside = outside;
  // Buttons hold a guarded pointer, so a press after the card is gone does nothing.
  QPointer<DialogCard> c(card);
  for (const Choice& ch : choices) {
    const QVariant result = ch.result;
    card->addAction(Button(ch.label, static_cast<ButtonKind>(ch.kind), [c, result] {
      if (c) c->close(result);
    }));
  }
  co_return co_await Overlay::of(context)->show(card);
}

}  // namespace orvella::desktop::ui
