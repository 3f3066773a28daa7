/*
 * Reads sessions, terminals' session rows and answer sheets, and works out how much time a running
 * session has left. Column lists and scan functions form pairs that agree by position, and the
 * larger queries are put together from those lists and one shared set of joins. Reads of a session
 * with a terminal's row select the session columns first and the device columns after them, so one
 * result row fills both structs.
 */
#include "internal/repository/sessions/session.h"

#include <algorithm>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// The order here is the contract with ScanSession, which reads by index: a new column needs the
// same place in both and a new kSessionColumnCount. The string is built on first use, so the
// static statements that include it can't meet it uninitialised.
const std::string& SessionColumns() {
  static const std::string kCols =
      "s.id, s.session_type, s.status, s.title, s.experiment_id, COALESCE(e.name, ''), s.lab_id,"
      " COALESCE(l.name, ''), s.grade, s.class_name, s.teacher_user_id,"
      " COALESCE(u.display_name, ''), " +
      pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") +
      ", s.duration_minutes, s.question_bank_id, " + pg::Micros("s.classroom_practice_started_at") +
      ", s.lesson_plan_id, COALESCE(lp.name, ''), s.lesson_plan_section_order, " +
      pg::Micros("s.paused_at") + ", s.pause_remaining_seconds, s.exam_extended_minutes, " +
      pg::Micros("s.exam_explanations_published_at") +
      ", COALESCE(s.runtime_mode, 'experimental'), COALESCE(s.recording_enabled, true),"
      " COALESCE(s.ai_assistant_enabled, true), " +
      pg::Micros("s.created_at") + ", " + pg::Micros("s.updated_at") + ", s.paused_at IS NOT NULL";
  return kCols;
}

// f is the index of the first session column, so a query may put its own columns in front. The
// columns wrapped in pg::Micros are the ones read through pg::Time or pg::OptTime.
Session ScanSession(const pg::Row& r, int f) {
  Session s;
  s.id = r[f + 0].as<int64_t>();
  s.session_type = r[f + 1].as<std::string>();
  s.status = r[f + 2].as<std::string>();
  s.title = r[f + 3].as<std::string>();
  s.experiment_id = pg::OptInt(r[f + 4]);
  s.experiment_name = r[f + 5].as<std::string>();
  s.lab_id = r[f + 6].as<int64_t>();
  s.lab_name = r[f + 7].as<std::string>();
  s.grade = r[f + 8].as<std::string>();
  s.class_name = r[f + 9].as<std::string>();
  s.teacher_user_id = pg::OptInt(r[f + 10]);
  s.teacher_name = r[f + 11].as<std::string>();
  s.started_at = pg::OptTime(r[f + 12]);
  s.ended_at = pg::OptTime(r[f + 13]);
  s.duration_minutes = r[f + 14].as<int>();
  s.question_bank_id = pg::OptInt(r[f + 15]);
  s.classroom_practice_started_at = pg::OptTime(r[f + 16]);
  s.lesson_plan_id = pg::OptInt(r[f + 17]);
  s.lesson_plan_name = r[f + 18].as<std::string>();
  s.lesson_plan_section_order = r[f + 19].as<int>();
  s.paused_at = pg::OptTime(r[f + 20]);
  s.pause_remaining_seconds = pg::OptInt(r[f + 21]);
  s.exam_extended_minutes = r[f + 22].as<int>();
  s.exam_explanations_published_at = pg::OptTime(r[f + 23]);
  s.runtime_mode = r[f + 24].as<std::string>();
  s.recording_enabled = r[f + 25].as<bool>();
  s.ai_assistant_enabled = r[f + 26].as<bool>();
  s.created_at = pg::Time(r[f + 27]);
  s.updated_at = pg::Time(r[f + 28]);
  s.is_paused = r[f + 29].as<bool>();
  return s;
}

const std::string& SessionDeviceColumns() {
  static const std::string kCols =
      "sd.id, sd.session_id, sd.device_id, sd.seat_id, sd.seat_no, sd.status,"
      " sd.verified_candidate_id, " +
      pg::Micros("sd.exam_started_at") + ", COALESCE(sd.exam_personal_timing, false), " +
      pg::Micros("sd.updated_at");
  return kCols;
}

// After a full session list f is 30, so the row's ID is read from column 30 and updated_at from
// column 39.
SessionDevice ScanSessionDevice(const pg::Row& r, int f) {
  SessionDevice d;
  d.id = r[f + 0].as<int64_t>();
  d.session_id = r[f + 1].as<int64_t>();
  d.device_id = r[f + 2].as<std::string>();
  d.seat_id = pg::OptInt(r[f + 3]);
  d.seat_no = r[f + 4].as<std::string>();
  d.status = r[f + 5].as<std::string>();
  d.verified_candidate_id = pg::OptInt(r[f + 6]);
  d.exam_started_at = pg::OptTime(r[f + 7]);
  d.exam_personal_timing = r[f + 8].as<bool>();
  d.updated_at = pg::Time(r[f + 9]);
  return d;
}

namespace {

// The joins that give a session its four names.
constexpr char kSessionJoins[] =
    " JOIN labs l ON l.id = s.lab_id"
    " LEFT JOIN experiments e ON e.id = s.experiment_id"
    " LEFT JOIN users u ON u.id = s.teacher_user_id"
    " LEFT JOIN lesson_plans lp ON lp.id = s.lesson_plan_id";

}  // namespace

// The result can be negative once the end has passed; both callers turn that into 0. For a start
// at 10:00, 45 minutes planned and 5 added, the end is 10:50, so at 10:30 there are 20 minutes
// left.
std::optional<std::chrono::system_clock::duration> Session::Left(TimePoint now) const {
  if (duration_minutes <= 0 || !started_at || status != kSessionRunning) return std::nullopt;
  // The frozen remainder counts only when both pause columns are set; a pause time without a
  // remainder falls through to the running clock.
  if (paused_at && pause_remaining_seconds) return std::chrono::seconds(*pause_remaining_seconds);
  return *started_at + std::chrono::minutes(duration_minutes + exam_extended_minutes) - now;
}

int64_t Session::RemainingSeconds(TimePoint now) const {
  const auto left = Left(now);
  if (!left) return 0;
  // The cast drops the fraction, so 1200.9 seconds left reads as 1200, and a time already past is
  // raised to 0.
  return std::max<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(*left).count(), 0);
}

std::chrono::milliseconds Session::TimeLeft(TimePoint now) const {
  const auto left = Left(now);
  if (!left || *left <= left->zero()) return std::chrono::milliseconds(0);
  // Rounding up keeps a timer from firing before the end: 1500 microseconds left become 2
  // milliseconds, not 1.
  return std::chrono::ceil<std::chrono::milliseconds>(*left);
}

Session GetSession(Store& store, int64_t id) {
  static const std::string kSql =
      "SELECT " + SessionColumns() + " FROM sessions s" + kSessionJoins + " WHERE s.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanSession(rows[0]);
}

namespace {

// A terminal's row in a session: the row is chosen first (`pick`, selecting the session_devices
// ID as "id"), then read with its session, so a session whose room is gone is "not found" as
// GetSession has it.
std::string PickedSessionDeviceSql(const std::string& pick) {
  // The pick must return a single row, since the outer query has no ORDER BY and readers take the
  // first row. Its LIMIT applies before the room is joined, so a picked session without a room
  // gives no row at all, not the next best session.
  return "WITH pick AS (" + pick + ") SELECT " + SessionColumns() + ", " + SessionDeviceColumns() +
         " FROM pick JOIN session_devices sd ON sd.id = pick.id"
         " JOIN sessions s ON s.id = sd.session_id" +
         kSessionJoins;
}

// The terminal's row in its running session (the highest running session).
const std::string& ActiveSessionForDeviceSql() {
  // With rows in running sessions 7 and 9, the pick takes 9, whichever row was updated last.
  static const std::string kSql = PickedSessionDeviceSql(
      "SELECT sd.id FROM session_devices sd JOIN sessions s0 ON s0.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s0.status = 'running' ORDER BY sd.session_id DESC LIMIT 1");
  return kSql;
}

SessionWithDevice ScanActiveSession(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  // The device columns follow the session's, hence the offset kSessionColumnCount.
  return {ScanSession(rows[0]), ScanSessionDevice(rows[0], kSessionColumnCount)};
}

}  // namespace

// Defined outside the unnamed namespace because the header declares it. Callers hold it through a
// shared_ptr, which works with the incomplete type because the deleter is fixed where the object
// is made.
struct SentActiveSession {
  pg::Pending rows;
};

SessionWithDevice GetActiveSessionForDevice(Store& store, std::string_view device_id) {
  return ScanActiveSession(store.pool.Query(ActiveSessionForDeviceSql(), device_id));
}

std::shared_ptr<SentActiveSession> SendActiveSessionForDevice(Store& store,
                                                              std::string_view device_id) {
  return std::make_shared<SentActiveSession>(
      SentActiveSession{store.pool.Send(ActiveSessionForDeviceSql(), device_id)});
}

// An empty result turns into NotFound here, when the answer is read, not when the statement is
// sent.
SessionWithDevice ReadActiveSessionForDevice(SentActiveSession& sent) {
  return ScanActiveSession(sent.rows.Get());
}

SessionWithDevice GetLastExamSessionForDeviceSeat(Store& store, std::string_view device_id) {
  // The seat must match the registry's current one: with exam rows in session 7 at seat 3 and
  // session 9 at seat 4, a terminal now bound to seat 3 gets session 7. A NULL seat equals nothing
  // in SQL, so an unbound terminal finds no row.
  static const std::string kSql = PickedSessionDeviceSql(
      "SELECT sd.id FROM session_devices sd JOIN sessions s0 ON s0.id = sd.session_id"
      " JOIN client_devices d ON d.device_id = sd.device_id AND d.status = 'active'"
      "  AND d.seat_id = sd.seat_id"
      " WHERE sd.device_id = $1 AND s0.session_type = 'exam' ORDER BY sd.session_id DESC LIMIT 1");
  return ScanActiveSession(store.pool.Query(kSql, device_id));
}

int64_t GetLabIDByDevice(Store& store, std::string_view device_id) {
  pg::Result rows;
  // The try covers the query alone; rows is declared outside it because the empty check and the
  // read follow.
  try {
    rows = store.pool.Query(
        "SELECT st.lab_id FROM client_devices d JOIN seats st ON st.id = d.seat_id"
        " WHERE d.device_id = $1 AND d.status = 'active'",
        device_id);
  } catch (const std::exception&) {
    throw NotFound();  // a failed read is "not found" here by contract
  }
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<int64_t>();
}

// Orders by the row's update time, with the higher row ID breaking ties, so for a terminal in
// several running sessions it can name a different one than GetActiveSessionForDevice.
std::optional<int64_t> ActiveSessionIDForDevice(Store& store, std::string_view device_id) {
  pg::Result rows = store.pool.Query(
      "SELECT sd.session_id FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s.status = 'running'"
      " ORDER BY sd.updated_at DESC, sd.id DESC LIMIT 1",
      device_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

std::optional<int64_t> ActiveSessionIDForSeat(Store& store, int64_t seat_id) {
  pg::Result rows = store.pool.Query(
      "SELECT sd.session_id FROM session_devices sd"
      " JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.seat_id = $1 AND s.status = 'running'"
      " ORDER BY sd.updated_at DESC, sd.id DESC LIMIT 1",
      seat_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

std::map<std::string, int64_t> ActiveSessionIDsForDevices(Store& store,
                                                          const std::vector<std::string>& ids) {
  std::map<std::string, int64_t> out;
  if (ids.empty()) return out;
  // DISTINCT ON keeps the first row of each device in the ORDER BY, which therefore has to begin
  // with device_id; the rest repeats the order of ActiveSessionIDForDevice so that both pick the
  // same session. An ID listed twice still gives one row.
  pg::Result rows = store.pool.Query(
      "SELECT DISTINCT ON (sd.device_id) sd.device_id, sd.session_id FROM session_devices sd"
      " JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = ANY($1::text[]) AND s.status = 'running'"
      " ORDER BY sd.device_id, sd.updated_at DESC, sd.id DESC",
      pg::ArrayLiteral(ids));
  for (const auto& r : rows) out[r[0].as<std::string>()] = r[1].as<int64_t>();
  return out;
}

// The sheet is returned whatever its status, so callers have to tell a draft from a submitted one
// themselves.
SeatExamAnswer GetSeatExamAnswer(Store& store, int64_t session_id, int64_t seat_id) {
  pg::Result rows = store.pool.Query(
      "SELECT status, answers_json::text FROM session_exam_answers"
      " WHERE session_id = $1 AND seat_id = $2",
      session_id, seat_id);
  if (rows.empty()) throw NotFound();
  return {rows[0][0].as<std::string>(), pg::Text(rows[0][1])};
}

}  // namespace orvella::repository
