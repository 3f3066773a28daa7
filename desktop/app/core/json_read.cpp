/*
 * Readers here look a value up by key and go by its JSON type, so a flag or count sent as a string
 * is not converted. Text and OptText differ only for a missing or null value, and both leave the
 * conversion to TextForm. Whole is the one reader that throws.
 */
#include "desktop/app/core/json_read.h"

#include <QJsonDocument>

#include <cmath>

namespace orvella::desktop {

bool TrueOnly(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isBool() && v.toBool();
}

bool NotFalse(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return !(v.isBool() && !v.toBool());
}

QString TextForm(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // Whole values below 2^53 print as plain integers, so 3.0 gives "3"; the bound also keeps
      // the cast within qint64. Others, such as 0.1, take 17 significant digits, enough to read
      // the same double back.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15) {
        return QString::number(static_cast<qint64>(d));
      }
      return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
      return {};
  }
}

QString Text(const QJsonObject& o, const char* key) {
  return TextForm(o.value(QLatin1String(key)));
}

std::optional<QString> OptText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return TextForm(v);
}

qint64 Whole(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return 0;
  // A present string such as "3" throws too.
  if (!v.isDouble()) throw JsonReadError(std::string("not a number: ") + key);
  // Truncation goes toward zero: 2.9 gives 2, -2.9 gives -2.
  return static_cast<qint64>(std::trunc(v.toDouble()));
}

QList<QJsonObject> ObjectsOf(const QJsonObject& o, const char* key) {
  QList<QJsonObject> out;
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isArray()) return out;
  for (const QJsonValue& e : v.toArray()) {
    if (e.isObject()) out << e.toObject();
  }
  return out;
}

}  // namespace orvella::desktop
