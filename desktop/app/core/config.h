// The shell's build and installation settings: the version text, the production cloud base and
// the cloud switch code, which the installation holds only as a salted PBKDF2-SHA256 hash in the
// settings file beside the program ("orvella_local_school.ini", key "cloud_switch_code_hash",
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"). Without a hash no code matches.
#pragma once

#include <QByteArray>
#include <QString>

#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

class AppConfig {
 public:
  static void resolveVersion();
  static QString appVersion();
  // The HTTPS base of the maker's cloud service (a setting of the build).
  static QString productionBase();

  static constexpr const char* kSettingsFile = "orvella_local_school.ini";
  static constexpr const char* kSwitchCodeKey = "cloud_switch_code_hash";
  // The stored hash from the settings file beside the program; empty when there is none.
  static QString cloudSwitchCodeHash(const PlatformEnv& env);
  // Whether `typed`, trimmed, is the switch code: compared in constant time; an empty or
  // malformed hash matches nothing.
  static bool switchCodeMatches(const QString& storedHash, const QString& typed);
  // The stored form of a code (for installations and tests).
  static QString hashSwitchCode(const QString& code, const QByteArray& salt, int iterations);

 private:
  static inline QString version_;
};

}  // namespace orvella::desktop
