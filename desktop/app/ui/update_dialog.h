// The update dialog: shows an offered version and runs the download and the installation.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "desktop/app/services/update_service.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop::ui {

using BeforeInstall = std::function<Task<>()>;

class UpdateDialog : public QWidget {
  Q_OBJECT
 public:
  UpdateDialog(AppUpdateInfo info, UpdateService& service, BeforeInstall beforeInstall);
  DialogCard* card() const { return card_; }

  bool downloading() const { return downloading_; }
  const std::optional<double>& progress() const { return progress_; }
  const std::optional<QString>& error() const { return error_; }
  const Task<>& installTask() const { return install_; }

  void later();
  void startInstall();

 private:
  Task<> install();
  void render();

  AppUpdateInfo info_;
  UpdateService& service_;
  BeforeInstall beforeInstall_;
  DialogCard* card_;
  bool downloading_ = false;
  std::optional<double> progress_;
  std::optional<QString> error_;
  QWidget* body_ = nullptr;
  QWidget* actions_ = nullptr;
  Task<> install_;
};

// Opens the dialog over `context`'s window and returns when it closes ("稍后", or a tap beside it
// when the update is not forced). A successful installation ends the process instead.
Task<> showUpdateDialog(QWidget* context, AppUpdateInfo info, UpdateService& service,
                        BeforeInstall beforeInstall);

}  // namespace orvella::desktop::ui
