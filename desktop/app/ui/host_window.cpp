/*
 * Lets the page decide about closing: while preventClose_ is set, closeEvent() ignores the event
 * and emits closeRequested(). destroyWindow() raises destroying_ before it closes, which gets past
 * that hold. changeEvent() compares the state with wasMinimized_ and so signals each minimise and
 * restore once.
 */
#include "desktop/app/ui/host_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace orvella::desktop::ui {

HostWindow::HostWindow() {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
}

void HostWindow::setContent(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  layout()->addWidget(content);
}

void HostWindow::applyOptions(const Options& o) {
  if (isFullScreen() || isMaximized() || isMinimized()) setWindowState(Qt::WindowNoState);
  resize(o.size);
  if (o.centred) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // A 1080 x 760 window on an area of 1920 x 1040 at the origin: centre (959, 519) less (540,
      // 380) puts the corner at (419, 139).
      move(area.center() - QPoint(o.size.width() / 2, o.size.height() / 2));
    }
  }
  setMinimumSize(o.minimumSize);
  setWindowTitle(o.title);
}

void HostWindow::showAndFocus() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void HostWindow::destroyWindow() {
  destroying_ = true;
  close();
}

void HostWindow::closeEvent(QCloseEvent* e) {
  if (preventClose_ && !destroying_) {
    e->ignore();
    emit closeRequested();
    return;
  }
  e->accept();
}

void HostWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  const bool min = isMinimized();
  if (min && !wasMinimized_) {
    wasMinimized_ = true;
    emit minimized();
  } else if (!min && wasMinimized_) {
    wasMinimized_ = false;
    emit restored();
  }
}

}  // namespace orvella::desktop::ui
