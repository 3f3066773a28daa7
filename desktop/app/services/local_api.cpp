/*
 * Converts parsed replies into records through the json_read readers, and failed replies into
 * operator text. Missing keys give defaults, but a count of the wrong type throws JsonReadError
 * out of fromJson, so no partly filled record is returned.
 */
#include "desktop/app/services/local_api.h"

#include "desktop/app/core/json_read.h"

namespace orvella::desktop {

SetupStatus SetupStatus::fromJson(const QJsonObject& o) {
  // Values are matched to members by position, so they must keep the declaration order; two
  // swapped flags would still compile.
  return {TrueOnly(o, "setup_completed"), Text(o, "mode"), Text(o, "site_name"),
          NotFalse(o, "reinit_allowed"), NotFalse(o, "factory_wipe_allowed")};
}

UpperLinkStatus UpperLinkStatus::fromJson(const QJsonObject& o) {
  return {Text(o, "upper_url"), Text(o, "join_code"), Text(o, "school_code"),
          TrueOnly(o, "sync_token_ready"), TrueOnly(o, "enabled")};
}

UpperProbeResult UpperProbeResult::fromJson(const QJsonObject& o) {
  return {TrueOnly(o, "ok"), Text(o, "upper_url"), Text(o, "error"), Whole(o, "status")};
}

OverviewData OverviewData::fromJson(const QJsonObject& o) {
  OverviewData d;
  d.setup_done = TrueOnly(o, "setup_done");
  d.device_count = Whole(o, "device_count");
  d.online_count = Whole(o, "online_count");
  d.active_count = Whole(o, "active_count");
  d.ws_connected = Whole(o, "ws_connected");
  for (const QJsonObject& r : ObjectsOf(o, "ws_by_lab")) {
    d.ws_by_lab << WsLabRow{Whole(r, "lab_id"), Text(r, "lab_name"), Whole(r, "count")};
  }
  for (const QJsonObject& r : ObjectsOf(o, "devices")) {
    // OptText keeps a missing last_seen_at apart from an empty one, while a null seat_no becomes
    // "".
    d.devices << DeviceRow{Text(r, "device_id"), Text(r, "device_name"),    Text(r, "status"),
                           Text(r, "seat_no"),   Text(r, "lab_name"),       TrueOnly(r, "online"),
                           TrueOnly(r, "ws"),    OptText(r, "last_seen_at")};
  }
  return d;
}

QString FailureMessage(const QByteArray& body, std::optional<int> status, const QString& base) {
  const std::optional<QJsonValue> v = JsonBody(body);
  if (v && v->isObject()) {
    const QJsonObject o = v->toObject();
    QJsonValue m = o.value(QLatin1String("error"));
    // Only a missing or null "error" leads to "message". A blank "error" does not: with status 400
    // it gives base + " (400)".
    if (m.isUndefined() || m.isNull()) m = o.value(QLatin1String("message"));
    if (!m.isUndefined() && !m.isNull()) {
      const QString text = TextForm(m);
      // Trimming is just for the test; the text is returned with its spaces.
      if (!text.trimmed().isEmpty()) return text;
    }
  }
  if (status) return base + QStringLiteral(" (") + QString::number(*status) + u')';
  return base;
}

}  // namespace orvella::desktop
