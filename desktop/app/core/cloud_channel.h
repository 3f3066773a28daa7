// The base address of the maker's cloud service. Starts at the production base, is loaded from
// the preferences store at start, and changes only through a validated switch; listeners hear
// of every load and every successful switch (`changed`).
#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

class CloudChannel : public QObject {
  Q_OBJECT
 public:
  explicit CloudChannel(PlatformEnv& env, QObject* parent = nullptr);

  static QString productionBase();
  static QString localBase() { return QStringLiteral("http://localhost:3000"); }
  static constexpr const char* kPrefKey = "cloud_channel_base";

  const QString& base() const { return base_; }
  void load();
  bool setBase(const QString& text);
  static std::optional<QString> validate(const QString& text);
  bool applyPresetProd() { return setBase(productionBase()); }
  bool applyPresetLocal() { return setBase(localBase()); }
  // Tells the listeners once more.
  void notify() { emit changed(); }

 signals:
  void changed();

 private:
  PlatformEnv& env_;
  QString base_;
};

}  // namespace orvella::desktop
