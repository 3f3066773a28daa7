// Session views and exports: seat grid, summary, submissions, recordings, terminal inventory,
// event log and the three CSV files. Read-only.
#include <ctime>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/lessons/sessionviews/handler.h"
#include "internal/repository/examplanning/session_roster.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/device_telemetry.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/media/recording_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/media/presence/online.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::sessionviews {

using repository::Session;
using repository::SessionDevice;

// Joins the seat rows with presence, camera previews and student names. Only the session and the
// seat rows are required: when the media settings, a seat's previews or the names fail, the
// failure is logged and the grid goes out without them.
void Handler::SeatGrid(web::Context& c) const {
  const Session s = lessonkit::ReadSession(store, c, "get session failed");
  c.SetFailText("list seats failed");
  // The choice depends on the status: a pending session's grid is also read by its lab, any other
  // status uses the session's own rows.
  std::vector<SessionDevice> rows = s.status == repository::kSessionPending
                                        ? repository::ListPendingSeatGrid(store, s.id, s.lab_id)
                                        : repository::ListSessionDevices(store, s.id);

  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.device_id);
  const std::map<std::string, bool> presence = lessonkit::Presence(online, ids);

  bool previews = false;
  try {
    // For a running session the media settings are not read at all, so a failure there can hide
    // the previews only of a session that is not running.
    previews = s.status == repository::kSessionRunning || media.AlwaysOn();
  } catch (const std::exception& e) {
    // media settings unread: the grid shows no previews
    log::Warn("read media settings failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
  }
  // Keyed by seat number, not by terminal.
  std::map<std::string, std::string> names;
  try {
    names = repository::StudentNamesBySessionID(store, s.id);
  } catch (const std::exception& e) {
    log::Warn("student names failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
  }

  web::ojson items = web::ojson::array();
  for (const auto& r : rows) {
    SeatGridEntry e;
    // Points into rows, not at a copy, so rows must stay unchanged until the entry is turned into
    // JSON.
    e.row = &r;
    // A seat without a terminal stays offline, whatever presence holds for the empty ID that was
    // passed along.
    if (!r.device_id.empty()) e.online = lessonkit::IsOnline(presence, r.device_id);
    if (previews && r.seat_id) {
      try {
        // Caught per seat, so one failure does not take the previews from the rest.
        e.previews = media.SeatPreviewURLs(s.id, *r.seat_id);
      } catch (const std::exception& e) {
        // the seat is shown without previews
        log::Warn(
            "seat previews failed",
            {{"session_id", s.id}, {"seat_id", *r.seat_id}, {"error", std::string(e.what())}});
      }
    }
    // Rows without a seat number are not looked up, so they cannot pick up a name by an empty key.
    if (!r.seat_no.empty()) {
      if (auto it = names.find(r.seat_no); it != names.end()) e.student_name = it->second;
    }
    items.push_back(ToJSON(e));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::Recordings(web::Context& c) const {
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("list recordings failed");
  std::vector<repository::SessionRecording> recs =
      repository::ListSessionRecordings(store, web::PathInt(c));
  web::ojson items = web::ojson::array();
  for (auto& r : recs) {
    // Only a completed recording with a stored object gets a play link; the others are still
    // listed, without one made here.
    if (r.status == "completed" && !r.object_key.empty()) {
      try {
        r.play_url = upload.PresignedGetURL(r.bucket, r.object_key);
      } catch (const std::exception& e) {
        log::Warn("presign recording failed", {{"recording_id", r.id},
                                               {"object_key", r.object_key},
                                               {"error", std::string(e.what())}});
        // On failure the recording stays in the list with an empty link.
        r.play_url.clear();
      }
    }
    items.push_back(ToJSON(r));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// Lists the terminals of the session's lab, not those seated in the session, so a terminal that
// takes no part in it can appear too.
void Handler::DeviceInventory(web::Context& c) const {
  const Session s = lessonkit::ReadSession(store, c, "get session failed");
  c.SetFailText("list inventory failed");
  std::vector<repository::ClientDevice> devices =
      repository::ListLabDeviceInventory(store, s.lab_id);
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.device_id);
  const std::map<std::string, bool> presence = lessonkit::Presence(online, ids);
  // Maps a terminal to the session it is active in, which need not be this one. If the read fails,
  // the map stays empty and the terminals are listed without a session from it.
  std::map<std::string, int64_t> active;
  try {
    active = repository::ActiveSessionIDsForDevices(store, ids);
  } catch (const std::exception& e) {
    log::Warn("read running sessions failed", {{"error", pg::ErrorMessage(e)}});
  }
  web::ojson items = web::ojson::array();
  for (auto& d : devices) {
    d.online = !d.device_id.empty() && lessonkit::IsOnline(presence, d.device_id);
    // Taken from the stored hardware status and not combined with presence, so the two flags can
    // disagree.
    d.streaming = repository::DeviceStreamingFromHardware(d.hardware_status);
    if (auto it = active.find(d.device_id); it != active.end()) d.active_session_id = it->second;
    items.push_back(repository::ToJSON(d));
  }
  c.JSON(200, web::ojson{{"lab_id", s.lab_id},
                         {"items", std::move(items)},
                         {"session", repository::ToJSON(s)}});
}

void Handler::ListEvents(web::Context& c) const {
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("list events failed");
  web::ojson items = web::ojson::array();
  // Each stored payload goes through the event's reply form, so one that is not JSON shows as null
  // here.
  for (const auto& e : repository::ListSessionEvents(store, web::PathInt(c))) {
    items.push_back(ToJSON(e));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// Both event endpoints read the same log, but this one writes the payload as the stored text, so a
// payload that is not JSON stays visible here.
void Handler::ExportEventsCSV(web::Context& c) const {
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("export failed");
  const int64_t id = web::PathInt(c);
  std::vector<repository::SessionEvent> events = repository::ListSessionEvents(store, id);
  csv::Writer w(csv::WriteOptions{.crlf = false});
  w.WriteRow({"id", "event_type", "actor_name", "created_at", "payload_json"});
  for (const auto& e : events) {
    // The offset is worked out from each event's own time rather than once for the file, so events
    // on either side of a clock change can carry different offsets.
    w.WriteRow({std::to_string(e.id), e.event_type, e.actor_name,
                text::FormatRFC3339(e.created_at, lessonkit::LocalOffset(e.created_at)),
                e.payload_json});
  }
  // Named by the ID alone, as the session's type is not kept here: "session_events_12.csv".
  lessonkit::SendCSV(c, "session_events_" + std::to_string(id) + ".csv", w.Take());
}

}  // namespace orvella::features::lessons::sessionviews
