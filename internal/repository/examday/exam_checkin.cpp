/*
 * Seats candidates, lists and counts the seated rows, and cancels them. Seating runs inside the
 * caller's transaction: it turns the asked number into the room's own, checks that it is free and
 * inserts. Cancelling by seat finds the check-in's ID and hands over to cancelling by ID, which
 * opens its own transaction, changes the row only while it is still seated and logs after the
 * commit. Both directions share one rule for matching seat numbers.
 */
#include "internal/repository/examday/exam_checkin.h"

#include <exception>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_seat_event.h"
#include "internal/repository/examplanning/exam_admission.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Whether the seat number `col` is the asked number `asked` (trimmed text): the same trimmed
// text, or the same decimal number ("7" and "07").
std::string SeatIs(const std::string& col, const std::string& asked) {
  // Both arguments are spliced into the SQL, so they must be column expressions or placeholders,
  // not the number itself. Zeros are stripped as text: "7" and "007" both become "7", with no
  // integer cast that a long number could overflow. The digit tests keep this to pure numbers, so
  // "0A" and "A" stay different seats.
  return "(btrim(" + col + ") = " + asked + " OR (btrim(" + col + ") ~ '^[0-9]+$' AND " + asked +
         " ~ '^[0-9]+$' AND ltrim(btrim(" + col + "), '0') = ltrim(" + asked + ", '0')))";
}

// ReadCheckin takes these columns by position. The joins are LEFT because a check-in may have no
// group; the room is reached through the group, so its name is then empty too.
const std::string& CheckinSelect() {
  static const std::string kSql =
      "SELECT ci.id, ci.exam_task_id, ci.exam_slot_id, ci.exam_group_id, ci.exam_candidate_id,"
      " COALESCE(c.name, ''), COALESCE(c.student_no, ''), ci.seat_no, ci.channel, ci.status, " +
      pg::Micros("ci.checked_in_at") +
      ", COALESCE(g.name, ''), COALESCE(l.name, '')"
      " FROM exam_checkins ci"
      " LEFT JOIN exam_candidates c ON c.id = ci.exam_candidate_id"
      " LEFT JOIN exam_groups g ON g.id = ci.exam_group_id"
      " LEFT JOIN labs l ON l.id = g.lab_id";
  return kSql;
}

ExamCheckin ReadCheckin(const pg::Row& r) {
  ExamCheckin ci;
  ci.id = pg::Int(r[0]);
  ci.exam_task_id = pg::Int(r[1]);
  ci.exam_slot_id = pg::OptInt(r[2]);
  ci.exam_group_id = pg::OptInt(r[3]);
  ci.exam_candidate_id = pg::Int(r[4]);
  ci.candidate_name = pg::Text(r[5]);
  ci.student_no = pg::Text(r[6]);
  ci.seat_no = pg::Text(r[7]);
  ci.channel = pg::Text(r[8]);
  ci.status = pg::Text(r[9]);
  ci.checked_in_at = pg::Time(r[10]);
  ci.group_name = pg::Text(r[11]);
  ci.lab_name = pg::Text(r[12]);
  return ci;
}

}  // namespace

// The comparison is exact: other letter case or surrounding spaces end up as the draw desk.
std::string NormalizeCheckinChannel(std::string_view channel) {
  if (channel == kCheckinChannelProctor || channel == kCheckinChannelSeatTerminal) {
    return std::string(channel);
  }
  return kCheckinChannelDrawDesk;
}

InsertedCheckin InsertExamCheckin(pg::Tx& tx, const ExamCheckinInput& in) {
  const std::string asked = text::TrimSpace(in.seat_no);
  if (asked.empty()) throw ExamCheckinRefused("seat_no required");
  // The room's own seat of that number (an exact match first), and whether it is taken.
  static const std::string kSeatSql =
      "WITH seat AS (SELECT COALESCE((SELECT s.seat_no FROM exam_groups g"
      "   JOIN seats s ON s.lab_id = g.lab_id"
      "  WHERE g.id = $2::bigint AND " +
      SeatIs("s.seat_no", "$3::text") +
      "  ORDER BY (btrim(s.seat_no) = $3::text) DESC, s.id LIMIT 1), $3::text) AS no)"
      " SELECT seat.no, EXISTS (SELECT 1 FROM exam_checkins ci"
      "   WHERE ci.exam_slot_id IS NOT DISTINCT FROM $1::bigint"
      "     AND ci.exam_group_id IS NOT DISTINCT FROM $2::bigint"
      "     AND ci.status = 'seated' AND ci.seat_no = seat.no)"
      " FROM seat";
  // One row comes back in every case, since COALESCE falls back to the asked text. With a room
  // seat "07", asking for "7" gives "07", and occupancy is tested on "07"; if the room had both,
  // the exact match would win. IS NOT DISTINCT FROM lets a missing slot or group match a stored
  // NULL, where "=" would find nothing and report the seat free.
  pg::Result seat = pg::Exec(tx, kSeatSql, in.exam_slot_id, in.exam_group_id, asked);
  InsertedCheckin out;
  out.seat_no = pg::Text(seat[0][0]);
  if (pg::Bool(seat[0][1])) throw ExamSeatOccupied();
  // Another transaction can take the seat between the check and this insert; the index violation
  // then becomes the same refusal. PostgreSQL leaves the transaction aborted after the failed
  // insert, so the caller cannot go on writing in it.
  try {
    pg::Result id = pg::Exec(
        tx,
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id, exam_candidate_id,"
        " seat_no, channel, status, created_by)"
        " VALUES ($1, $2, $3, $4, $5, $6, 'seated', $7) RETURNING id",
        in.exam_task_id, in.exam_slot_id, in.exam_group_id, in.exam_candidate_id, out.seat_no,
        NormalizeCheckinChannel(in.channel), in.created_by);
    out.id = pg::Int(id[0][0]);
  } catch (const pg::UniqueViolation&) {
    throw ExamSeatOccupied();
  }
  return out;
}

ExamCheckin GetExamCheckin(Store& store, int64_t checkin_id) {
  static const std::string kSql = CheckinSelect() + " WHERE ci.id = $1";
  pg::Result rows = store.pool.Query(kSql, checkin_id);
  if (rows.empty()) throw NotFound();
  return ReadCheckin(rows[0]);
}

// Count and rows share one WHERE text, so the total follows the same filter as the page. The ID as
// second sort key fixes the order of check-ins made at the same moment, which paging needs.
ExamCheckinListPage ListExamCheckinsPaged(Store& store, int64_t task_id, int64_t slot_id,
                                          int64_t group_id, PageReq page) {
  static const std::string kWhere =
      " WHERE ci.exam_task_id = $1::bigint AND ci.status = 'seated'"
      " AND ($2::bigint <= 0 OR ci.exam_slot_id = $2::bigint)"
      " AND ($3::bigint <= 0 OR ci.exam_group_id = $3::bigint)";
  const PageReq req = Normalize(page);
  pg::Args args;
  args.Add(task_id);
  args.Add(slot_id);
  args.Add(group_id);
  std::string sql = CheckinSelect() + kWhere + " ORDER BY ci.checked_in_at, ci.id";
  AppendLimitOffset(sql, args, req);
  pg::Pending total =
      store.pool.Send("SELECT count(*) FROM exam_checkins ci" + kWhere, task_id, slot_id, group_id);
  pg::Pending rows = store.pool.Send(sql, args);
  ExamCheckinListPage out;
  out.total = pg::Int(total.Get()[0][0]);
  for (const pg::Row& r : rows.Get()) out.items.push_back(ReadCheckin(r));
  // An unpaged request has no page size of its own to report, so the number of rows read is used
  // to work it out.
  const PageReq shown = req.Unpaged() ? ReportedPage(req, out.items.size()) : req;
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

bool CandidateHasActiveCheckin(Store& store, int64_t candidate_id) {
  return pg::Bool(
      store.pool.QueryRow("SELECT EXISTS (SELECT 1 FROM exam_checkins WHERE exam_candidate_id = $1"
                          " AND status = 'seated')",
                          candidate_id)[0]);
}

// Unlike in the list, a slot ID of 0 is no wildcard here; only the group is optional.
int64_t CountSeatedCheckinsForSlot(Store& store, int64_t task_id, int64_t slot_id,
                                   int64_t group_id) {
  return pg::Int(
      store.pool.QueryRow("SELECT count(*) FROM exam_checkins WHERE exam_task_id = $1::bigint"
                          " AND exam_slot_id = $2::bigint AND status = 'seated'"
                          " AND ($3::bigint <= 0 OR exam_group_id = $3::bigint)",
                          task_id, slot_id, group_id)[0]);
}

// The status condition in the UPDATE decides, not the status in `ci`, which was read earlier.
// RETURNING yields no row when another cancellation came first, so the roster seat is cleared only
// by the call that made the change.
bool CancelSeatedCheckin(pg::Tx& tx, const ExamCheckin& ci, bool clear_roster_seat) {
  pg::Result changed = pg::Exec(tx,
                                "UPDATE exam_checkins SET status = 'cancelled', updated_at = now()"
                                " WHERE id = $1 AND status = 'seated' RETURNING id",
                                ci.id);
  if (changed.empty()) return false;
  if (clear_roster_seat) ClearExamCandidateRosterSeat(tx, ci.exam_candidate_id, ci.seat_no);
  return true;
}

// Takes the store, not a transaction, so it belongs after the commit: a failed log entry then
// cannot undo the change.
void LogCheckinEvent(Store& store, const ExamCheckin& ci, std::string_view event_type,
                     std::optional<int64_t> operator_id, std::string_view remark) {
  ExamSeatEvent e;
  e.exam_task_id = ci.exam_task_id;
  e.exam_slot_id = ci.exam_slot_id;
  e.exam_group_id = ci.exam_group_id;
  e.exam_candidate_id = ci.exam_candidate_id;
  e.seat_no = ci.seat_no;
  e.event_type = std::string(event_type);
  e.channel = ci.channel;
  e.operator_id = operator_id;
  e.remark = std::string(remark);
  try {
    InsertExamSeatEvent(store, e);
  } catch (const std::exception& err) {
    SkipStep("write check-in event", err,
             {{"exam_candidate_id", ci.exam_candidate_id}, {"event", std::string(event_type)}});
    // best effort: the log is an audit trail and the change is committed
  }
}

void LogCheckinUnseated(Store& store, const ExamCheckin& ci) {
  LogCheckinEvent(store, ci, kSeatEventUnseat, std::nullopt, "cancel checkin");
}

ExamCheckin CancelExamCandidateCheckin(Store& store, int64_t task_id, int64_t checkin_id,
                                       bool clear_roster_seat) {
  const ExamCheckin before = GetExamCheckin(store, checkin_id);
  if (before.exam_task_id != task_id) throw ExamCheckinRefused("checkin does not belong to task");
  if (before.status != kCheckinSeated)
    throw ExamCheckinRefused(kNoSeatedCheckin, Refusal::kNotFound);
  // The row may have been cancelled since the read above; the guarded update notices, and its
  // false becomes the same refusal as the earlier check.
  store.pool.WithTx([&](pg::Work& tx) {
    if (!CancelSeatedCheckin(tx, before, clear_roster_seat)) {
      throw ExamCheckinRefused(kNoSeatedCheckin, Refusal::kNotFound);
    }
  });
  // Read again so that the result carries the new status.
  ExamCheckin after = GetExamCheckin(store, checkin_id);
  LogCheckinUnseated(store, after);
  return after;
}

// Without a group, several rooms of the slot may each have a seated "05", and the highest check-in
// ID is taken; pass the group when the room matters. The lookup runs outside the transaction, so a
// cancellation in between surfaces as the refusal of CancelExamCandidateCheckin.
ExamCheckin CancelExamCandidateCheckinBySeat(Store& store, int64_t task_id, int64_t slot_id,
                                             int64_t group_id, std::string_view seat_no,
                                             bool clear_roster_seat) {
  const std::string asked = text::TrimSpace(seat_no);
  if (asked.empty()) throw ExamCheckinRefused("seat_no required");
  static const std::string kSql =
      "SELECT id FROM exam_checkins ci WHERE ci.exam_task_id = $1::bigint"
      " AND ci.exam_slot_id = $2::bigint AND ci.status = 'seated'"
      " AND ($3::bigint <= 0 OR ci.exam_group_id = $3::bigint) AND " +
      SeatIs("ci.seat_no", "$4::text") + " ORDER BY ci.id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, task_id, slot_id, group_id, asked);
  if (rows.empty()) throw ExamCheckinRefused(kNoSeatedCheckin, Refusal::kNotFound);
  return CancelExamCandidateCheckin(store, task_id, pg::Int(rows[0][0]), clear_roster_seat);
}

}  // namespace orvella::repository
