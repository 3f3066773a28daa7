// The shell's top-level window as the window manager sees it: options applied before it is
// first shown, close requests held back (the page decides), show with a minimised window
// restored, focus, destroy, and the minimise, restore and close events.
#pragma once

#include <QWidget>

namespace orvella::desktop::ui {

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  HostWindow();

  struct Options {
    QSize size{1080, 760};
    QSize minimumSize{880, 600};
    bool centred = true;
    QString title = QStringLiteral("Corvane");
  };
  // Leaves full screen, un-maximises, restores, then sizes, centres on the screen that holds the
  // mouse pointer (else the primary one), sets the minimum size and the title.
  void applyOptions(const Options& o);
  void setPreventClose(bool on) { preventClose_ = on; }
  bool preventClose() const { return preventClose_; }
  // Shows the window (a minimised one restored first) and gives it the focus.
  void showAndFocus();
  // Closes the window for good (no close event to the page).
  void destroyWindow();
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  bool minimizedNow() const { return isMinimized(); }

 signals:
  void minimized();
  void restored();
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool preventClose_ = false;
  bool destroying_ = false;
  bool wasMinimized_ = false;
  QWidget* content_ = nullptr;
};

}  // namespace orvella::desktop::ui
