#include "desktop/app/core/config.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QFileInfo>
#include <QSettings>

#ifndef ORVELLA_DESKTOP_VERSION
#define ORVELLA_DESKTOP_VERSION "5.0.58"
#endif
#ifndef ORVELLA_DESKTOP_PRODUCTION_BASE
#define ORVELLA_DESKTOP_PRODUCTION_BASE "https://cloud.orvella.invalid"
#endif

namespace orvella::desktop {
namespace {

QByteArray Pbkdf2(const QByteArray& code, const QByteArray& salt, int iterations) {
  QByteArray out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(code.constData(), static_cast<int>(code.size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return {};
  }
  return out;
}

}  // namespace

void AppConfig::resolveVersion() { version_ = QStringLiteral(ORVELLA_DESKTOP_VERSION); }

QString AppConfig::appVersion() { return version_; }

QString AppConfig::productionBase() { return QStringLiteral(ORVELLA_DESKTOP_PRODUCTION_BASE); }

QString AppConfig::cloudSwitchCodeHash(const PlatformEnv& env) {
  const QString program = env.programPath();
  const QString dir = program.left(program.lastIndexOf(env.separator()));
  const QString file = env.join({dir, QLatin1String(kSettingsFile)});
  if (!QFileInfo(file).isFile()) return {};
  QSettings settings(file, QSettings::IniFormat);
  return settings.value(QLatin1String(kSwitchCodeKey)).toString().trimmed();
}

QString AppConfig::hashSwitchCode(const QString& code, const QByteArray& salt, int iterations) {
  return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toHex()),
           QString::fromLatin1(Pbkdf2(code.toUtf8(), salt, iterations).toHex()));
}

bool AppConfig::switchCodeMatches(const QString& storedHash, const QString& typed) {
  const QStringList parts = storedHash.split(u'$');
  if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256") return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < 1) return false;
  const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
  const QByteArray want = QByteArray::fromHex(parts[3].toLatin1());
  if (salt.isEmpty() || want.size() != 32) return false;
  const QByteArray got = Pbkdf2(typed.trimmed().toUtf8(), salt, iterations);
  return got.size() == want.size() &&
         CRYPTO_memcmp(got.constData(), want.constData(), got.size()) == 0;
}

}  // namespace orvella::desktop
