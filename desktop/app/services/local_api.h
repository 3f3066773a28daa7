// The three clients of the local server over loopback HTTP (setup, upper link, terminal
// overview) and the records they read. They hold no state; each operation sends one request and
// turns the reply into a record or into a ShellStateError with a message for the operator.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/app/core/http_client.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

struct SetupStatus {
  bool setup_completed = false;
  QString mode;
  QString site_name;
  bool reinit_allowed = true;
  bool factory_wipe_allowed = true;
  static SetupStatus fromJson(const QJsonObject& o);
};

struct UpperLinkStatus {
  QString upper_url;
  QString join_code;
  QString school_code;
  bool sync_token_ready = false;
  bool enabled = false;
  static UpperLinkStatus fromJson(const QJsonObject& o);
};

struct UpperProbeResult {
  bool ok = false;
  QString upper_url;
  QString error;
  qint64 status = 0;
  static UpperProbeResult fromJson(const QJsonObject& o);
};

struct WsLabRow {
  qint64 lab_id = 0;
  QString lab_name;
  qint64 count = 0;
};

struct DeviceRow {
  QString device_id;
  QString device_name;
  QString status;
  QString seat_no;
  QString lab_name;
  bool online = false;
  bool ws = false;
  std::optional<QString> last_seen_at;
};

struct OverviewData {
  bool setup_done = false;
  qint64 device_count = 0;
  qint64 online_count = 0;
  qint64 active_count = 0;
  qint64 ws_connected = 0;
  QList<WsLabRow> ws_by_lab;
  QList<DeviceRow> devices;
  static OverviewData fromJson(const QJsonObject& o);
};

// The operator's message of a failed reply: the body's "error" (else "message") when its text
// form is not blank; else `base` + " (" + status + ")" when a status is known; else `base`.
QString FailureMessage(const QByteArray& body, std::optional<int> status, const QString& base);

class SetupService {
 public:
  explicit SetupService(ShellContext& ctx) : ctx_(ctx) {}
  Task<SetupStatus> status();
  Task<> complete(QString username, QString password, QString displayName, QString siteName);
  Task<> reinit(QString username, QString password);
  Task<> factoryWipe(QString opsPassword);

 private:
  ShellContext& ctx_;
};

class UpperLinkService {
 public:
  explicit UpperLinkService(ShellContext& ctx) : ctx_(ctx) {}
  Task<UpperLinkStatus> status();
  Task<UpperLinkStatus> save(QString upperUrl, QString joinCode);
  Task<UpperLinkStatus> registerUpper(QString upperUrl, QString joinCode);
  // Never fails for reasons of the network or the server; a reply that cannot be read does.
  Task<UpperProbeResult> probe(QString upperUrl);

 private:
  ShellContext& ctx_;
};

class OverviewService {
 public:
  explicit OverviewService(ShellContext& ctx) : ctx_(ctx) {}
  // The overview, or none on any failure.
  Task<std::optional<OverviewData>> fetch();

 private:
  ShellContext& ctx_;
};

}  // namespace orvella::desktop
