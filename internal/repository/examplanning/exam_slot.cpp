/*
 * Reads and writes the rows of exam_slots and derives the phase a slot shows on exam day. The
 * reads share one column list and one row reader; the list query fills the session columns from a
 * group session chosen by status, while the reads by id use the slot's own. Creation runs in one
 * transaction that locks the task row, checks the group, inserts, and moves an early task to
 * "scheduled"; the slot is read back afterwards. Update and delete first refuse a slot whose own
 * session is set.
 */
#include "internal/repository/examplanning/exam_slot.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/internal.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Columns 0..14 of both reads; the list adds the seated count as column 15.
std::string SlotColumns(const std::string& session_id, const std::string& session_status) {
  // Both arguments are SQL expressions pasted into the text, so they must be constants of the code
  // and never input. The query around them must alias exam_slots as s and exam_groups as g. The
  // check-in status and the venue-pool flag get defaults here because ReadSlot reads them as plain
  // values that cannot be NULL.
  return "s.id, s.exam_task_id, s.exam_group_id, g.name, " + session_id + ", " + session_status +
         ", s.slot_no, s.title, " + pg::Micros("s.scheduled_start_at") +
         ", s.status, COALESCE(s.checkin_status, 'not_open'), " +
         pg::Micros("s.checkin_opened_at") + ", " + pg::Micros("s.checkin_closed_at") +
         ", COALESCE(s.venue_pool, false), " + pg::Micros("s.created_at") + ", " +
         pg::Micros("s.updated_at");
}

// Reads by position, so the order must match SlotColumns: updated_at is column 15, and the first
// column a query can add is 16.
ExamSlot ReadSlot(const pg::Row& r) {
  ExamSlot s;
  s.id = r[0].as<int64_t>();
  s.exam_task_id = r[1].as<int64_t>();
  s.exam_group_id = r[2].as<int64_t>();
  s.group_name = pg::Text(r[3]);
  s.session_id = pg::OptInt(r[4]);
  s.session_status = pg::Text(r[5]);
  s.slot_no = r[6].as<int>();
  s.title = r[7].as<std::string>();
  s.scheduled_start_at = pg::OptTime(r[8]);
  s.status = r[9].as<std::string>();
  s.checkin_status = r[10].as<std::string>();
  s.checkin_opened_at = pg::OptTime(r[11]);
  s.checkin_closed_at = pg::OptTime(r[12]);
  s.venue_pool = r[13].as<bool>();
  s.created_at = pg::Time(r[14]);
  s.updated_at = pg::Time(r[15]);
  // The phase is computed, not selected. It depends on the session the query chose, so a list and
  // a single read can show different phases for the same slot.
  const SlotPhase p = ApplySlotPhase(s.checkin_status, s.session_status);
  s.slot_phase = p.phase;
  s.slot_phase_label = p.label;
  return s;
}

// A PostgreSQL array literal of integers, NULL for an absent one, to bind as $n::bigint[].
std::string IntArray(const std::vector<std::optional<int64_t>>& values) {
  // Values 7, none and 9 give {7,NULL,9}, and an empty vector gives {}. The NULL holds its place,
  // so arrays unnested side by side stay aligned.
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += values[i] ? std::to_string(*values[i]) : "NULL";
  }
  return out + "}";
}

// Expects a slot read by GetExamSlot, whose session_id is the slot's own; one from ListExamSlots
// may carry a group session instead.
void RefuseWithSession(const ExamSlot& s) {
  if (s.session_id) throw ExamPlanningRefusal("slot already has session");
}

}  // namespace

// The order of the checks is the priority: a "running" session with check-in "closed" gives
// "running". The check-in status counts only when the session status is none of the three, as with
// "" for no session. An unknown check-in status ends at "idle".
SlotPhase ApplySlotPhase(const std::string& checkin_status, const std::string& session_status) {
  if (session_status == "pending") return {"pending", "等待开考"};
  if (session_status == "running") return {"running", "考试中"};
  if (session_status == "finished") return {"finished", "已结束"};
  if (checkin_status == "open") return {"checkin_open", "签到中"};
  if (checkin_status == "closed") return {"checkin_closed", "已关签"};
  if (checkin_status == "not_open" || checkin_status.empty()) return {"not_open", "未开签"};
  return {"idle", "未开始"};
}

std::vector<ExamSlot> ListExamSlots(Store& store, int64_t exam_task_id) {
  // The lateral join picks one group session per slot, by status and then by highest id: of 5
  // finished, 8 pending and 9 pending, it takes 9. LEFT JOIN with ON true keeps slots that have no
  // group session, and COALESCE then falls back to the slot's own session and status.
  static const std::string sql =
      "SELECT " +
      SlotColumns("COALESCE(rep.session_id, s.session_id)",
                  "COALESCE(rep.status, own.status, '')") +
      ", (SELECT count(*) FROM exam_checkins ck WHERE ck.exam_slot_id = s.id"
      "   AND ck.status = 'seated')::int"
      " FROM exam_slots s JOIN exam_groups g ON g.id = s.exam_group_id"
      " LEFT JOIN sessions own ON own.id = s.session_id"
      " LEFT JOIN LATERAL (SELECT gs.session_id, se.status FROM exam_slot_group_sessions gs"
      "   JOIN sessions se ON se.id = gs.session_id WHERE gs.exam_slot_id = s.id"
      "   ORDER BY CASE se.status WHEN 'running' THEN 0 WHEN 'pending' THEN 1"
      "   WHEN 'finished' THEN 2 ELSE 3 END, se.id DESC LIMIT 1) rep ON true"
      " WHERE s.exam_task_id = $1"
      " ORDER BY s.scheduled_start_at ASC NULLS LAST, s.slot_no, s.id";
  pg::Result rows = store.pool.Query(sql, exam_task_id);
  std::vector<ExamSlot> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ExamSlot s = ReadSlot(r);
    // Column 16 comes right after the shared columns 0 to 15 and is selected by this query alone,
    // so ReadSlot cannot read it.
    s.checkin_count = r[16].as<int>();
    out.push_back(std::move(s));
  }
  return out;
}

ExamSlot GetExamSlot(Store& store, int64_t id) {
  static const std::string sql = "SELECT " +
                                 SlotColumns("s.session_id", "COALESCE(own.status, '')") +
                                 " FROM exam_slots s JOIN exam_groups g ON g.id = s.exam_group_id"
                                 " LEFT JOIN sessions own ON own.id = s.session_id WHERE s.id = $1";
  pg::Result rows = store.pool.Query(sql, id);
  if (rows.empty()) throw NotFound();
  return ReadSlot(rows[0]);
}

using examplanning::MicrosOf;

ExamSlot CreateExamSlot(Store& store, int64_t exam_task_id, int64_t exam_group_id, int slot_no,
                        const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at) {
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    // The lock comes before the other steps, so the task's status cannot change between its check
    // and the insert.
    ExamSlotTaskLock task = LockExamTaskForSlots(tx, exam_task_id);
    const pg::Result g =
        pg::Exec(tx, "SELECT exam_task_id, name FROM exam_groups WHERE id = $1", exam_group_id);
    if (g.empty()) throw NotFound();
    // The insert takes task and group as separate values, so this check is what keeps a slot from
    // joining a group of another task.
    if (g[0][0].as<int64_t>() != exam_task_id) throw ExamGroupNotInTask();
    const std::string t = title.empty() ? task.name + "-" + g[0][1].as<std::string>() : title;
    return InsertExamSlots(tx, task,
                           {{.exam_group_id = exam_group_id,
                             .slot_no = slot_no,
                             .title = t,
                             .scheduled_start_at = scheduled_start_at}})[0];
  });
  // Read after the transaction has ended, because GetExamSlot goes through the pool and not
  // through tx, and an uncommitted row is invisible to other connections.
  return GetExamSlot(store, id);
}

ExamSlot UpdateExamSlot(Store& store, int64_t id, const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at, int slot_no) {
  RefuseWithSession(GetExamSlot(store, id));
  // A bound text ends at its first NUL byte: such a title would be stored cut short.
  if (title.find('\0') != std::string::npos) throw ExamPlanningRefusal(kNulByteRefusal);
  const uint64_t changed = store.pool.Exec(
      "UPDATE exam_slots SET title = $2, scheduled_start_at = " + examplanning::TimeParam(3) +
          ", slot_no = $4, updated_at = now() WHERE id = $1",
      id, title, MicrosOf(scheduled_start_at), slot_no);
  // The slot was found above, so no changed row means it was deleted in between.
  if (changed == 0) throw NotFound();
  return GetExamSlot(store, id);
}

void DeleteExamSlot(Store& store, int64_t id) {
  RefuseWithSession(GetExamSlot(store, id));
  if (store.pool.Exec("DELETE FROM exam_slots WHERE id = $1", id) == 0) throw NotFound();
}

// A repeated ID gives one slot, since ANY tests each row once. The result can therefore be shorter
// than the input and must not be matched to it by index.
std::vector<ExamSlot> GetExamSlots(Store& store, const std::vector<int64_t>& ids) {
  static const std::string sql =
      "SELECT " + SlotColumns("s.session_id", "COALESCE(own.status, '')") +
      " FROM exam_slots s JOIN exam_groups g ON g.id = s.exam_group_id"
      " LEFT JOIN sessions own ON own.id = s.session_id WHERE s.id = ANY($1::bigint[])"
      " ORDER BY s.id";
  std::vector<std::optional<int64_t>> bound(ids.begin(), ids.end());
  pg::Result rows = store.pool.Query(sql, IntArray(bound));
  std::vector<ExamSlot> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadSlot(r));
  return out;
}

ExamSlotTaskLock LockExamTaskForSlots(pg::Tx& tx, int64_t exam_task_id) {
  // FOR UPDATE holds the row until the caller's transaction ends, so a second transaction that
  // locks the same task waits here.
  const pg::Result r =
      pg::Exec(tx, "SELECT name, status, duration_minutes FROM exam_tasks WHERE id = $1 FOR UPDATE",
               exam_task_id);
  if (r.empty()) throw NotFound();
  ExamSlotTaskLock task{.id = exam_task_id,
                        .name = r[0][0].as<std::string>(),
                        .status = r[0][1].as<std::string>(),
                        .duration_minutes = r[0][2].as<int>()};
  if (task.status == "active" || task.status == "finished") throw ExamTaskNotEditable();
  return task;
}

// The session in the WHERE clause makes this a compare-and-set: if the slot now has another
// session, or none, nothing is written and the result is false.
bool ReleaseExamSlotSession(pg::Tx& tx, int64_t slot_id, int64_t session_id) {
  return pg::Exec(tx,
                  "UPDATE exam_slots SET session_id = NULL, status = 'planned', updated_at = now()"
                  " WHERE id = $1 AND session_id = $2",
                  slot_id, session_id)
             .affected_rows() > 0;
}

std::vector<int64_t> InsertExamSlots(pg::Tx& tx, ExamSlotTaskLock& task,
                                     const std::vector<NewExamSlot>& slots) {
  // An empty batch returns before the status update below, so a "draft" task stays "draft".
  if (slots.empty()) return {};
  // One array per column, filled in step: index i of each describes slot i, and unnest turns them
  // back into rows.
  std::vector<std::optional<int64_t>> groups, numbers, starts;
  std::vector<std::string> titles;
  for (const NewExamSlot& s : slots) {
    // A NUL byte would end the bound array literal early.
    if (s.title.find('\0') != std::string::npos) throw ExamPlanningRefusal(kNulByteRefusal);
    groups.emplace_back(s.exam_group_id);
    numbers.emplace_back(s.slot_no);
    titles.push_back(s.title);
    starts.push_back(MicrosOf(s.scheduled_start_at));
  }
  // Starts travel as microseconds since the epoch: 1500000 becomes the epoch plus 1.5 seconds. A
  // NULL start stays NULL through the arithmetic.
  const pg::Result rows = pg::Exec(
      tx,
      "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, scheduled_start_at)"
      " SELECT $1, v.g, v.n, v.t, 'epoch'::timestamptz + v.s * interval '1 microsecond'"
      " FROM unnest($2::bigint[], $3::int[], $4::text[], $5::bigint[]) WITH ORDINALITY"
      " AS v(g, n, t, s, ord) ORDER BY v.ord RETURNING id",
      task.id, IntArray(groups), IntArray(numbers), pg::ArrayLiteral(titles), IntArray(starts));
  // RETURNING promises no row order, so the IDs are sorted before callers match them to their
  // slots by index.
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
  // Serial IDs follow the insertion order.
  std::sort(ids.begin(), ids.end());
  if (task.status == "draft" || task.status == "grouping") {
    pg::Exec(tx,
             "UPDATE exam_tasks SET status = 'scheduled', updated_at = now()"
             " WHERE id = $1 AND status IN ('draft', 'grouping')",
             task.id);
    // Keeps the caller's copy in step with the row, so another insert under the same lock skips
    // the update.
    task.status = "scheduled";
  }
  return ids;
}

}  // namespace orvella::repository
