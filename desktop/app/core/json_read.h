// The shell's lenient reading of the server's JSON replies, key by key:
// - TrueOnly: true only when the key holds JSON true;
// - NotFalse: false only when the key holds JSON false (a missing key gives true);
// - Text: the value's text form, "" when missing or null;
// - Whole: a number truncated to a whole number, 0 when missing or null; anything else present
//   makes the read fail (JsonReadError).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace orvella::desktop {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool TrueOnly(const QJsonObject& o, const char* key);
bool NotFalse(const QJsonObject& o, const char* key);
QString TextForm(const QJsonValue& v);
QString Text(const QJsonObject& o, const char* key);
// The text form, or none when the key is missing or null.
std::optional<QString> OptText(const QJsonObject& o, const char* key);
qint64 Whole(const QJsonObject& o, const char* key);
// The elements of a list that are objects, in order; a missing key or a non-list gives none.
QList<QJsonObject> ObjectsOf(const QJsonObject& o, const char* key);

}  // namespace orvella::desktop
