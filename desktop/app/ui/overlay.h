// Dialogs and message bars inside the window: a layer over the window's content that holds a
// stack of dialog cards over a dimmed background, and one message bar at the bottom. A dialog is
// modal (input beside it goes nowhere); a tap beside the top dialog closes it with its `outside`
// result only when the dialog allows that.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

#include "desktop/shell_core/seams.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop::ui {

class DialogCard : public QWidget {
  Q_OBJECT
 public:
  // `content` becomes the card's body; buttons are added with addAction.
  DialogCard(const QString& title, QWidget* content, int width = 440);
  // A button of the actions row that closes the card with `result` (or runs `onClick`, which
  // may close it itself).
  QPushButton* addAction(QPushButton* button);
  void setBody(QWidget* content);
  void close(QVariant result);
  bool closed() const { return closed_; }
  QVariant result() const { return result_; }
  QWidget* actionsRow() const { return actions_; }
  QWidget* body() const { return body_; }
  const QString& title() const { return title_; }

  // A tap beside the card: closes it with `outside` when dismissible.
  bool dismissible = false;
  QVariant outside;

 signals:
  void finished(const QVariant& result);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
  QWidget* bodyHolder_;
  QWidget* body_ = nullptr;
  QWidget* actions_;
  bool closed_ = false;
  QVariant result_;
};

class Overlay : public QWidget {
  Q_OBJECT
 public:
  // The overlay of the window that `w` lies in (made on first use).
  static Overlay* of(QWidget* w);

  // Shows the card on top and waits until it closes; its result.
  Task<QVariant> show(DialogCard* card);
  // The message bar for `ms` on `clock`: replaces the one shown.
  void message(const QString& text, Clock& clock, int ms = 4000);
  void hideMessage();

  DialogCard* topDialog() const;
  QList<DialogCard*> dialogs() const;
  QLabel* messageBar() const { return bar_; }
  QString messageText() const;
  // Places the dialogs and the bar again (after a dialog's content changed).
  void relayout() { Layout(); }

 signals:
  // Each message bar shown, and each that went at the end of its time or was hidden (one
  // replaced by the next is not).
  void messageShown(const QString& text);
  void messageHidden(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  explicit Overlay(QWidget* window);
  void Layout();
  void Sync();

  QList<QPointer<DialogCard>> stack_;
  QLabel* bar_;
  std::unique_ptr<ClockTimer> barTimer_;
};

// One button of a question dialog: its label, look and the dialog's result when pressed.
struct Choice {
  QString label;
  int kind;  // a ButtonKind
  QVariant result;
};

// A question over `context`'s window: a title, a text and buttons. A tap beside it closes it
// with `outside` when `dismissible`.
Task<QVariant> Ask(QWidget* context, QString title, QString text, QList<Choice> choices,
                   bool dismissible, QVariant outside = QVariant());

}  // namespace orvella::desktop::ui
