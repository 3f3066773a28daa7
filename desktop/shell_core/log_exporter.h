// The diagnostic archive: one ZIP file with the stack's environment file, its logs, the server
// program's own logs and settings and the recent Windows error events, for support. The
// environment file and the settings carry "***" in place of secrets.
#pragma once

#include <QString>

#include "desktop/shell_core/seams.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

class LogExporter {
 public:
  // Writes the archive at `archivePath` (its folder created, an existing file replaced):
  // ".env" of the data folder, "logs/..." (the data folder's logs at any depth), "vendor/<name
  // in lower case>" (the runtime's vendor files ending in .log, .txt or .yaml) and
  // "logs/windows_events.txt" (written by the events query just before). Members keep their
  // files' modification times. Fails when the archive cannot be created or a member read.
  static Task<> exportLogs(ProcessRunner& runner, Clock& clock, PlatformEnv& env, QString dataDir,
                           QString archivePath, QString runtimeDir);

  // "<USERPROFILE or C:\>\Desktop\orvella_school_logs_<epoch ms>.zip".
  static QString archivePath(const PlatformEnv& env, qint64 epochMillis);

  // The events query: its command text reads the output path from the environment variable
  // kEventsFileVariable (never from the text itself).
  static QString eventsQuery();
  static constexpr const char* kEventsFileVariable = "ORVELLA_EVENTS_FILE";

  // Secrets out of an environment file and a settings file: values of keys holding PASSWORD,
  // SECRET, TOKEN or KEY (any case) and the password of "scheme://user:password@".
  static QString redactEnvFile(const QString& text);
  // A settings file (YAML in any style, JSON) read by its parser: every value below such a key,
  // at any depth, becomes "***" in place, the rest of the text kept as written. A text that
  // neither yaml-cpp nor the JSON reader reads is starred line by line (redactYaml).
  static QString redactSettings(const QString& text);
  static QString redactYaml(const QString& text);
  static QString redactUrlPasswords(const QString& text);
};

}  // namespace orvella::desktop
