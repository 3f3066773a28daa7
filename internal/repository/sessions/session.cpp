#include "internal/repository/sessions/session.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The select list of a session over the alias "s" joined to its experiment "e", then of its
// terminal row over "sd".
const std::string kActiveSessionColumns =
    "s.id, s.session_type, s.status, s.title, s.experiment_id, COALESCE(e.name, ''), s.lab_id,"
    " s.duration_minutes, " +
    pg::Micros("s.started_at") + ", " + pg::Micros("s.paused_at") +
    ", s.pause_remaining_seconds, s.exam_extended_minutes, " +
    pg::Micros("s.exam_explanations_published_at") +
    ", COALESCE(s.runtime_mode, 'experimental'), COALESCE(s.recording_enabled, TRUE),"
    " COALESCE(s.ai_assistant_enabled, TRUE), s.lesson_plan_id, s.lesson_plan_section_order,"
    " s.question_bank_id, " +
    pg::Micros("s.classroom_practice_started_at") +
    ", sd.id, sd.session_id, sd.device_id, sd.seat_id, sd.seat_no, sd.status,"
    " sd.verified_candidate_id, " +
    pg::Micros("sd.exam_started_at") + ", COALESCE(sd.exam_personal_timing, FALSE), " +
    pg::Micros("sd.updated_at");

ActiveDeviceSession ScanActiveDeviceSession(const pqxx::row& r) {
  ActiveDeviceSession v;
  Session& s = v.session;
  s.id = r[0].as<int64_t>();
  s.session_type = r[1].as<std::string>();
  s.status = r[2].as<std::string>();
  s.title = r[3].as<std::string>();
  s.experiment_id = pg::OptInt(r[4]);
  s.experiment_name = r[5].as<std::string>();
  s.lab_id = r[6].as<int64_t>();
  s.duration_minutes = r[7].as<int>();
  s.started_at = pg::OptTime(r[8]);
  s.paused_at = pg::OptTime(r[9]);
  s.pause_remaining_seconds = pg::OptInt(r[10]);
  s.exam_extended_minutes = r[11].as<int>();
  s.exam_explanations_published_at = pg::OptTime(r[12]);
  s.runtime_mode = r[13].as<std::string>();
  s.recording_enabled = r[14].as<bool>();
  s.ai_assistant_enabled = r[15].as<bool>();
  s.lesson_plan_id = pg::OptInt(r[16]);
  s.lesson_plan_section_order = r[17].as<int>();
  s.question_bank_id = pg::OptInt(r[18]);
  s.classroom_practice_started_at = pg::OptTime(r[19]);
  SessionDevice& d = v.device;
  d.id = r[20].as<int64_t>();
  d.session_id = r[21].as<int64_t>();
  d.device_id = r[22].as<std::string>();
  d.seat_id = pg::OptInt(r[23]);
  d.seat_no = r[24].as<std::string>();
  d.status = r[25].as<std::string>();
  d.verified_candidate_id = pg::OptInt(r[26]);
  d.exam_started_at = pg::OptTime(r[27]);
  d.exam_personal_timing = r[28].as<bool>();
  d.updated_at = pg::Time(r[29]);
  return v;
}

}  // namespace

ActiveDeviceSession GetActiveSessionForDevice(Store& store, std::string_view device_id) {
  // A session whose room is gone counts as missing.
  pqxx::result rows = store.pool.Query(
      "SELECT " + kActiveSessionColumns +
          " FROM session_devices sd"
          " JOIN sessions s ON s.id = sd.session_id"
          " JOIN labs l ON l.id = s.lab_id"
          " LEFT JOIN experiments e ON e.id = s.experiment_id"
          " WHERE sd.device_id = $1 AND s.status = 'running'"
          " ORDER BY s.id DESC LIMIT 1",
      device_id);
  if (rows.empty()) throw NotFound();
  return ScanActiveDeviceSession(rows[0]);
}

std::optional<int64_t> ActiveSessionIDForSeat(Store& store, int64_t seat_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT sd.session_id FROM session_devices sd"
      " JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.seat_id = $1 AND s.status = 'running'"
      " ORDER BY sd.updated_at DESC, sd.id DESC LIMIT 1",
      seat_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

}  // namespace orvella::repository
