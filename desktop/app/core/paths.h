// The three folders of the shell: the app folder (where the window host program lies), the
// runtime folder (scripts and the stack's programs) and the data folder (the stack's stored
// data). Nothing is cached: each call looks again, so a changed preference or a folder created
// later counts at once. Paths are joined with the platform's separator.
#pragma once

#include <QMap>
#include <QString>

#include <optional>

#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

class Paths {
 public:
  explicit Paths(PlatformEnv& env) : env_(env) {}

  // The file that marks the folder of the shell's project in a development build: the build
  // writes it beside the host program, two levels below the checkout root.
  static constexpr const char* kProjectManifest = "orvella_local_school.project";

  QString appDir() const;
  QString runtimeDir() const;
  QString dataDir() const;
  // {"runtimeDir": ..., "dataDir": ...}
  QMap<QString, QString> debugSnapshot() const;

  bool looksLikeRuntime(const QString& dir) const;
  std::optional<QString> findRuntimeNearProject(const QString& start) const;

  QString join(const QStringList& parts) const { return env_.join(parts); }

 private:
  PlatformEnv& env_;
};

// False when the program's path lies in a development build folder.
bool IsInstalledBuild(const QString& programPath);

}  // namespace orvella::desktop
