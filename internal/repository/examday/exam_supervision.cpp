/*
 * Gathers the figures for watching over an exam task: a row per slot with task totals, a bare
 * count of terminal rows, and a seat list. For the statistics, the database supplies the counts of
 * each slot, the presence lookup then adds the terminals online, and the totals are summed last
 * from the finished rows. Slots reach their terminals and submissions through their own
 * session_id, so a slot without a session shows zeros in the statistics and is left out of the
 * seat list.
 */
#include "internal/repository/examday/exam_supervision.h"

#include <nlohmann/json.hpp>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// 3 of 4 gives 0.75. The result is not capped, so 5 of 4 gives 1.25.
double SubmitRate(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

}  // namespace

ExamSupervisionStats GetExamTaskSupervisionStats(Store& store, int64_t task_id,
                                                 const PresenceLookup& presence) {
  pg::Pending candidates =
      store.pool.Send("SELECT count(*) FROM exam_candidates WHERE exam_task_id = $1", task_id);
  // Terminals and submissions are counted in separate subqueries because joining both would
  // multiply them: 3 terminals and 2 submissions would make 6 rows. A slot without device IDs
  // yields '[]', which keeps the JSON parse below valid.
  pg::Pending slots = store.pool.Send(
      "SELECT s.id, s.slot_no, s.title, COALESCE(g.name, ''), s.session_id,"
      " COALESCE(se.status, ''),"
      " (SELECT count(*) FROM session_devices sd WHERE sd.session_id = s.session_id),"
      " (SELECT count(*) FROM submissions sb WHERE sb.session_id = s.session_id"
      "   AND sb.status IN ('submitted', 'reviewed')),"
      " (SELECT COALESCE(json_agg(sd.device_id ORDER BY sd.id), '[]')::text FROM session_devices sd"
      "   WHERE sd.session_id = s.session_id AND sd.device_id <> '')"
      " FROM exam_slots s"
      " LEFT JOIN exam_groups g ON g.id = s.exam_group_id"
      " LEFT JOIN sessions se ON se.id = s.session_id"
      " WHERE s.exam_task_id = $1 ORDER BY s.slot_no, s.id",
      task_id);
  ExamSupervisionStats out;
  out.task_id = task_id;
  out.total_candidates = pg::Int(candidates.Get()[0][0]);

  std::vector<std::string> devices;  // every slot's terminals, in slot order
  std::vector<size_t> device_slot;   // the slot of each
  for (const pg::Row& r : slots.Get()) {
    ExamSlotSupervisionRow row;
    row.slot_id = pg::Int(r[0]);
    row.slot_no = static_cast<int>(pg::Int(r[1]));
    row.title = pg::Text(r[2]);
    row.group_name = pg::Text(r[3]);
    row.session_id = pg::OptInt(r[4]);
    row.session_status = pg::Text(r[5]);
    row.seat_count = pg::Int(r[6]);
    row.submitted_count = pg::Int(r[7]);
    // A terminal without a device ID is missing from this list though seat_count includes it, so
    // it can never count as online.
    for (const nlohmann::json& d : nlohmann::json::parse(pg::Text(r[8]))) {
      devices.push_back(d.get<std::string>());
      // The current size is the index this row gets when it is pushed after the loop. Slots with 2
      // and 1 terminals give 0, 0, 1.
      device_slot.push_back(out.slots.size());
    }
    out.slots.push_back(std::move(row));
  }
  if (!devices.empty()) {
    const std::vector<bool> online = presence(devices);
    // Answers belong to devices by position. If the lookup returns fewer than asked, the remaining
    // terminals stay offline; surplus answers are ignored.
    for (size_t i = 0; i < online.size() && i < devices.size(); ++i) {
      if (online[i]) ++out.slots[device_slot[i]].online_count;
    }
  }
  // Has to follow the presence step, since the online total is summed from the rows. A slot with
  // another status, or with no session, enters total_slots but none of the three session counts.
  for (ExamSlotSupervisionRow& row : out.slots) {
    row.submit_rate = SubmitRate(row.submitted_count, row.seat_count);
    ++out.total_slots;
    out.submitted_count += row.submitted_count;
    out.total_seat_capacity += row.seat_count;
    out.online_count += row.online_count;
    if (row.session_status == "pending") ++out.sessions_pending;
    if (row.session_status == "running") ++out.sessions_running;
    if (row.session_status == "finished") ++out.sessions_finished;
  }
  // Computed from the totals, not as the mean of the slot rates: 2 of 2 and 0 of 8 give 0.2, where
  // the mean would be 0.5.
  out.submit_rate = SubmitRate(out.submitted_count, out.total_seat_capacity);
  return out;
}

// Two slots sharing a session count its terminals twice, just as the statistics do.
int64_t CountExamTaskTerminalRows(Store& store, int64_t task_id) {
  return pg::Int(
      store.pool.QueryRow("SELECT count(*) FROM exam_slots s"
                          " JOIN session_devices sd ON sd.session_id = s.session_id"
                          " WHERE s.exam_task_id = $1",
                          task_id)[0]);
}

std::vector<ExamSupervisionSeat> ListExamSupervisionSeats(Store& store, int64_t task_id) {
  // The name and room seat come from subqueries limited to one row, so duplicates cannot repeat a
  // terminal; the highest candidate ID and the lowest seat ID win. Ordering seat numbers as text
  // can place 10 before 2.
  pg::Result rows = store.pool.Query(
      "SELECT s.id, s.slot_no, s.session_id,"
      " COALESCE(NULLIF(se.title, ''), NULLIF(s.title, ''), ''),"
      " COALESCE(sd.seat_no, ''), COALESCE(sd.device_id, ''), COALESCE(sd.status, ''),"
      " (SELECT c.name FROM exam_candidates c"
      "   WHERE c.exam_task_id = $1 AND c.exam_slot_id = s.id AND c.seat_no <> ''"
      "     AND c.seat_no = sd.seat_no AND COALESCE(c.name, '') <> ''"
      "   ORDER BY c.id DESC LIMIT 1),"
      " (SELECT st.id FROM seats st WHERE st.lab_id = se.lab_id AND st.seat_no = sd.seat_no"
      "   ORDER BY st.id LIMIT 1)"
      " FROM exam_slots s"
      " JOIN exam_groups g ON g.id = s.exam_group_id"
      " LEFT JOIN sessions se ON se.id = s.session_id"
      " LEFT JOIN session_devices sd ON sd.session_id = s.session_id"
      " WHERE g.exam_task_id = $1 AND s.session_id IS NOT NULL"
      " ORDER BY s.slot_no, sd.seat_no::text, s.id, sd.id",
      task_id);
  std::vector<ExamSupervisionSeat> out;
  for (const pg::Row& r : rows) {
    ExamSupervisionSeat seat;
    seat.slot_id = pg::Int(r[0]);
    seat.slot_no = static_cast<int>(pg::Int(r[1]));
    // Never null here, because the query keeps only slots that have a session.
    seat.session_id = pg::Int(r[2]);
    seat.session_title = pg::Text(r[3]);
    seat.seat_no = pg::Text(r[4]);
    seat.device_id = pg::Text(r[5]);
    seat.submitted = pg::Text(r[6]) == "submitted";
    seat.student_name = pg::Text(r[7]);
    seat.seat_id = pg::OptInt(r[8]);
    out.push_back(std::move(seat));
  }
  return out;
}

}  // namespace orvella::repository
