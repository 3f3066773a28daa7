// The frame of every screen: a dark background, the top status bar, the current item's body and
// the navigation rail on the right with its five items. Stateless: the home page builds it anew
// from its state on each change.
#pragma once

#include <QWidget>

#include <functional>

#include "desktop/app/ui/widgets.h"

namespace orvella::desktop::ui {

enum class LocalNavItem { service, terminals, upper, setup, about };
QString ToString(LocalNavItem item);  // "LocalNavItem.service", ...
QString NavLabel(LocalNavItem item);
const QList<LocalNavItem>& AllNavItems();

// The card the panels put their content in: white, rounded (15), a soft shadow, `inset` around.
class LocalContentPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LocalContentPanel(QWidget* child, int inset = 20);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TopStatusBar : public QWidget {
  Q_OBJECT
 public:
  TopStatusBar(const QString& title, const QString& statusText, bool running,
               const QString& version, QWidget* trailing);
  Dot* dot() const { return dot_; }
  QString statusText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Dot* dot_;
  ElidedLabel* status_;
};

class RailNavItem : public QWidget {
  Q_OBJECT
 public:
  RailNavItem(Icon icon, const QString& label, bool selected, std::function<void()> onTap);
  bool selected() const { return selected_; }

 protected:
  void mousePressEvent(QMouseEvent*) override;

 private:
  bool selected_;
  std::function<void()> onTap_;
};

class RightRail : public QWidget {
  Q_OBJECT
 public:
  RightRail(LocalNavItem current, std::function<void(LocalNavItem)> onSelect, bool running);
  Dot* dot() const { return dot_; }
  RailNavItem* item(LocalNavItem i) const { return items_.value(static_cast<int>(i)); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Dot* dot_;
  QList<RailNavItem*> items_;
};

struct LocalAppShellProps {
  LocalNavItem currentItem = LocalNavItem::service;
  std::function<void(LocalNavItem)> onSelect;
  QWidget* body = nullptr;
  bool running = false;
  QString statusText;
  QString version;
  QWidget* trailing = nullptr;
};

class LocalAppShell : public QWidget {
  Q_OBJECT
 public:
  explicit LocalAppShell(LocalAppShellProps props);
  TopStatusBar* topBar() const { return top_; }
  RightRail* rail() const { return rail_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TopStatusBar* top_;
  RightRail* rail_;
};

}  // namespace orvella::desktop::ui
