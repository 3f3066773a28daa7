// The first-run setup dialog: reads the server's setup state and either creates the first
// administrator with the site name, or, once setup is completed, offers a controlled
// re-initialisation and a factory wipe. A banner at its top shows the cloud channel's address.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/app/services/local_api.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop::ui {

class SetupDialog : public QWidget {
  Q_OBJECT
 public:
  explicit SetupDialog(ShellContext& ctx);

  // The card it lives in (made with it).
  DialogCard* card() const { return card_; }

  // The state (tests and review).
  bool loading() const { return loading_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& info() const { return info_; }
  bool busy() const { return busy_; }
  bool reinitOpen() const { return reinitOpen_; }
  bool wipeOpen() const { return wipeOpen_; }
  const std::optional<SetupStatus>& setupStatus() const { return setupStatus_; }
  const Task<>& reloadTask() const { return reload_; }

  QLineEdit* siteName;
  QLineEdit* userName;
  QLineEdit* displayName;
  QLineEdit* password;
  QLineEdit* currentAdmin;
  QLineEdit* currentPassword;
  QLineEdit* reinitConfirm;
  QLineEdit* wipeConfirm;
  QLineEdit* opsPassword;

  Task<> reload();
  Task<> complete();
  Task<> reinit();
  Task<> factoryWipe();
  void openReinit();
  void openWipe();
  void openCloud();
  void copyCloud();

 private:
  void render();
  QWidget* cloudBanner();
  // A refusal of the local checks: shown, true; none: false.
  bool refuse(const std::optional<QString>& invalid);
  // Busy on, the notices cleared.
  void begin();
  // Awaits a request: true on success; false with its message shown (without "Bad state: ").
  Task<bool> settle(Task<> request);

  ShellContext& ctx_;
  SetupService service_;
  DialogCard* card_;
  std::optional<SetupStatus> setupStatus_;
  bool loading_ = true;
  std::optional<QString> loadError_;
  std::optional<QString> error_;
  std::optional<QString> info_;
  bool busy_ = false;
  bool reinitOpen_ = false;
  bool wipeOpen_ = false;
  QWidget* body_ = nullptr;
  QWidget* actions_ = nullptr;
  Task<> reload_;
};

// Shows the setup dialog over `context`'s window (a tap beside it does not close it) and gives
// true only when it closed after a successful completion.
Task<bool> showSetupDialog(QWidget* context, ShellContext& ctx);

}  // namespace orvella::desktop::ui
