#include "desktop/app/core/cloud_channel.h"

#include <QUrl>

#include "desktop/app/core/config.h"

namespace orvella::desktop {

CloudChannel::CloudChannel(PlatformEnv& env, QObject* parent)
    : QObject(parent), env_(env), base_(productionBase()) {}

QString CloudChannel::productionBase() { return AppConfig::productionBase(); }

std::optional<QString> CloudChannel::validate(const QString& text) {
  QString s = text.trimmed();
  while (s.endsWith(u'/')) s.chop(1);
  if (s.isEmpty()) return std::nullopt;
  const QUrl url(s, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return s;
}

bool CloudChannel::setBase(const QString& text) {
  const auto v = validate(text);
  if (!v) return false;
  if (*v != base_) {
    base_ = *v;
    env_.preferences().setValue(QLatin1String(kPrefKey), base_);
    env_.preferences().sync();
  }
  emit changed();
  return true;
}

void CloudChannel::load() {
  const QString stored = env_.preferences().value(QLatin1String(kPrefKey)).toString().trimmed();
  if (stored.isEmpty()) {
    base_ = productionBase();
  } else {
    base_ = validate(stored).value_or(productionBase());
  }
  emit changed();
}

}  // namespace orvella::desktop
