/*
 * Works out which seats of an exam session hold a candidate and shapes the answer for two uses: a
 * gate mapping seat ID to candidate ID, and targets that also name each seat's device. Both build
 * on ListSeatedOccupancyForExamSession, which needs the session's exam context. They differ on
 * failure: PracticalSeatGate catches read errors and still returns a value, while the target list
 * lets them through.
 */
#include "internal/repository/exams/seat_occupancy.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/exams/exam_session.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT session_type, COALESCE(runtime_mode, '') FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>() == "exam" &&
         subjects::NormalizeRuntimeMode(rows[0][1].as<std::string>()) == "practical";
}

// The joins drop check-ins whose trimmed seat number is not a seat of the session's lab. DISTINCT
// ON then keeps the earliest per number, with the IDs breaking ties so that repeated reads agree,
// and the outer query sorts the survivors by time.
std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id) {
  const ExamSessionContext ctx = GetExamSessionContext(store, session_id);
  // A check-in of another room group of the same slot (a venue pool shares seat numbers across
  // rooms) is not a candidate of this room.
  pg::Result rows = store.pool.Query(
      "SELECT seat_id, seat_no, exam_candidate_id, name, student_no FROM ("
      "  SELECT DISTINCT ON (btrim(ci.seat_no)) st.id AS seat_id, btrim(ci.seat_no) AS seat_no,"
      "         ci.exam_candidate_id, c.name, c.student_no, ci.checked_in_at, ci.id AS cid"
      "    FROM exam_checkins ci"
      "    JOIN exam_candidates c ON c.id = ci.exam_candidate_id"
      "    JOIN sessions s ON s.id = $1"
      "    JOIN seats st ON st.lab_id = s.lab_id AND st.seat_no = btrim(ci.seat_no)"
      "   WHERE ci.exam_task_id = $2 AND ci.exam_slot_id = $3 AND ci.status = 'seated'"
      "     AND (ci.exam_group_id IS NULL OR ci.exam_group_id = $4)"
      "   ORDER BY btrim(ci.seat_no), ci.checked_in_at, ci.id, st.id"
      ") x ORDER BY checked_in_at, cid",
      session_id, ctx.task.id, ctx.slot_id, ctx.group_id);
  std::vector<SeatOccupancy> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SeatOccupancy o;
    o.seat_id = r[0].as<int64_t>();
    o.seat_no = r[1].as<std::string>();
    o.candidate_id = r[2].as<int64_t>();
    o.student_name = r[3].as<std::string>();
    o.student_no = r[4].as<std::string>();
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<PracticalExamSeatTarget> ListPracticalExamSeatTargets(Store& store,
                                                                  int64_t session_id) {
  std::vector<SeatOccupancy> seated = ListSeatedOccupancyForExamSession(store, session_id);
  std::map<std::string, std::string> devices;
  if (!seated.empty()) {
    // Keeps the most recently updated row for each seat number, the higher ID winning a tie. Rows
    // with an empty device ID are left out, so they cannot hide an older row that has one.
    pg::Result rows = store.pool.Query(
        "SELECT DISTINCT ON (seat_no) seat_no, device_id FROM session_devices"
        " WHERE session_id = $1 AND seat_no <> '' AND device_id <> ''"
        " ORDER BY seat_no, updated_at DESC, id DESC",
        session_id);
    for (const auto& r : rows) devices.emplace(r[0].as<std::string>(), r[1].as<std::string>());
  }
  std::vector<PracticalExamSeatTarget> out;
  out.reserve(seated.size());
  for (SeatOccupancy& o : seated) {
    PracticalExamSeatTarget t;
    t.seat_id = o.seat_id;
    auto it = devices.find(o.seat_no);
    // This must come before the seat number is moved out of `o` below. Seat "12" without a device
    // row gets "live-seat:12".
    t.device_id = it != devices.end() ? it->second : "live-seat:" + o.seat_no;
    t.seat_no = std::move(o.seat_no);
    t.candidate_id = o.candidate_id;
    t.student_name = std::move(o.student_name);
    t.student_no = std::move(o.student_no);
    out.push_back(std::move(t));
  }
  return out;
}

// The two kinds of nothing must stay distinct: nullopt means no seat restriction applies, while an
// empty map means the restriction applies and admits no seat.
std::optional<std::map<int64_t, int64_t>> PracticalSeatGate(Store& store, int64_t session_id) {
  try {
    if (!SessionUsesPracticalSeatGate(store, session_id)) return std::nullopt;
  } catch (const std::exception& e) {
    SkipStep("read practical seat gate", e, {{"session_id", session_id}});
    // When the session's mode cannot be read, the session is treated as not gated.
    return std::nullopt;
  }
  std::map<int64_t, int64_t> seated;
  try {
    for (const SeatOccupancy& o : ListSeatedOccupancyForExamSession(store, session_id)) {
      // The list comes earliest first and emplace ignores a key already present, so a seat keeps
      // its earliest candidate.
      seated.emplace(o.seat_id, o.candidate_id);
    }
  } catch (const std::exception& e) {
    SkipStep("read seated occupancy", e, {{"session_id", session_id}});
    // The gate is known to apply by now, so a failure leaves it closed with an empty map rather
    // than returning nullopt, which would lift it.
    seated.clear();
  }
  return seated;
}

}  // namespace orvella::repository
