/*
 * Replaces a room's exam session with a new one and lists the sessions replaced before. A reopen
 * runs read-only checks, prepares the new session from an adjusted copy of the slot, then voids,
 * unmaps and creates in one transaction. The void event written there is the only record the
 * listing reads, so its name and payload keys tie the two halves together. Steps whose loss is
 * tolerable run under savepoints, while a failure elsewhere undoes the whole reopen.
 */
#include "internal/repository/examday/exam_reopen.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_confirmation.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/repository/submissions/grading.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The listing query spells this event name out in its SQL, so the two must change together or
// voided sessions drop out of the list.
constexpr char kVoidedEvent[] = "exam_voided_reopen";
constexpr char kReopenedEvent[] = "exam_reopened";

// Runs a best-effort step of the reopen under a savepoint of its own: a failed statement is rolled
// back to it and passed over, and the transaction goes on.
template <class F>
void BestEffort(pg::Tx& tx, F&& step) {
  // PostgreSQL rejects further statements in a transaction after an error until it is rolled back
  // to a savepoint; without this one, a failed optional step would take the required ones with it.
  // Only SqlError is passed over, and other exceptions leave the transaction. The name can be
  // reused because a new savepoint hides an older one of the same name.
  pg::Exec(tx, "SAVEPOINT reopen_step");
  try {
    step();
    pg::Exec(tx, "RELEASE SAVEPOINT reopen_step");
  } catch (const pg::SqlError& e) {
    SkipStep("reopen step", e);
    pg::Exec(tx, "ROLLBACK TO SAVEPOINT reopen_step");
  }
}

// A JSON object of integer members, in the order given.
std::string IntObject(std::initializer_list<std::pair<std::string_view, int64_t>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // A length above 1 means a member already follows the brace. Slot 7 and group 3 give
    // {"slot_id":7,"exam_group_id":3}. Keys are written without escaping, so they must be plain
    // names.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
  }
  return out + "}";
}

// The checks of the reopen, before anything is written: the slot as read and the room's group
// and session.
struct ReopenTarget {
  ExamTask task;
  ExamSlot slot;
  ExamGroup group;
  int64_t old_session_id = 0;
};

ReopenTarget CheckReopen(Store& store, int64_t exam_task_id, int64_t slot_id, int64_t group_id) {
  ReopenTarget t;
  t.task = GetExamTask(store, exam_task_id);
  if (t.task.status == "finished") throw ReopenRefused("考务已结束，不能重开场次");
  t.slot = GetExamSlot(store, slot_id);
  if (t.slot.exam_task_id != exam_task_id) throw ReopenRefused("场次与考务不匹配");
  // A venue pool's slot serves several room groups, so only there may the group differ from the
  // slot's own.
  if (group_id != t.slot.exam_group_id && !t.slot.venue_pool) {
    throw ReopenRefused("场次不属于该考场");
  }
  bool found = false;
  for (ExamGroup& g : ListExamGroups(store, exam_task_id)) {
    // A group without a room is skipped like one of another task, so both end in the same refusal.
    if (g.id == group_id && g.lab_id) {
      t.group = std::move(g);
      found = true;
      break;
    }
  }
  if (!found) throw ReopenRefused("考场未绑定实验室");
  std::optional<int64_t> old;
  // A failed lookup is the reopen's failure, never "no session yet".
  old = ResolveSessionForProctorSlot(store, &t.slot, group_id);
  if (!old || *old <= 0) throw ReopenRefused("本场尚无课次，无需重开；请直接开始本场考试");
  t.old_session_id = *old;
  const Session s = GetSession(store, t.old_session_id);
  if (s.session_type != kSessionExam) throw ReopenRefused("当前课次不是考试课次");
  if (s.status == "running") throw ReopenRefused("考试进行中，请先结束本场再重开");
  if (s.status != "finished" && s.status != "pending") {
    throw ReopenRefused("当前课次状态为 " + s.status + "，不能重开");
  }
  // The status check alone would let a voided session through, since voiding leaves it finished.
  if (IsVoidedExamSession(store, t.old_session_id)) {
    throw ReopenRefused("当前课次已作废，请刷新后对新课次操作");
  }
  return t;
}

}  // namespace

std::map<std::pair<int64_t, int64_t>, std::vector<VoidedExamSession>>
ListVoidedSessionsForSlotGroups(Store& store,
                                const std::vector<std::pair<int64_t, int64_t>>& slot_groups) {
  std::map<std::pair<int64_t, int64_t>, std::vector<VoidedExamSession>> out;
  if (slot_groups.empty()) return out;
  // A count the payload holds as a number; 0 when absent or of another type.
  static const auto count = [](const char* key) {
    // The type test guards the cast, so a text or missing value gives 0 where the cast could fail
    // the whole query. Casting numeric to bigint rounds, hence the trunc: 2.7 becomes 2, not 3.
    return std::string("CASE WHEN jsonb_typeof(e.payload_json -> '") + key +
           "') = 'number' THEN trunc((e.payload_json ->> '" + key +
           "')::numeric)::bigint ELSE 0 END";
  };
  // The two arrays are paired by position. DISTINCT keeps a pair passed twice from joining, and so
  // listing, its events twice. The comparison is between JSON values, so a slot ID stored as text
  // does not match. The left join keeps an event whose session row is gone, with an empty title
  // and status.
  static const std::string kSql =
      "SELECT k.slot_id, k.group_id, e.session_id, COALESCE(s.title, ''),"
      " COALESCE(s.status, ''), " +
      pg::Micros("e.created_at") + ", " + count("voided_subs") + ", " + count("voided_ans") +
      " FROM (SELECT DISTINCT slot_id, group_id"
      "        FROM unnest($1::bigint[], $2::bigint[]) AS u(slot_id, group_id)) k"
      " JOIN session_events e ON e.event_type = 'exam_voided_reopen'"
      "   AND e.payload_json -> 'slot_id' = to_jsonb(k.slot_id)"
      "   AND e.payload_json -> 'exam_group_id' = to_jsonb(k.group_id)"
      " LEFT JOIN sessions s ON s.id = e.session_id"
      " ORDER BY k.slot_id, k.group_id, e.created_at DESC, e.id DESC";
  std::vector<std::string> slots;
  std::vector<std::string> groups;
  for (const auto& [slot, group] : slot_groups) {
    slots.push_back(std::to_string(slot));
    groups.push_back(std::to_string(group));
  }
  for (const pg::Row& r :
       store.pool.Query(kSql, pg::ArrayLiteral(slots), pg::ArrayLiteral(groups))) {
    // Rows arrive newest first within a pair, so appending keeps that order.
    out[{pg::Int(r[0]), pg::Int(r[1])}].push_back(
        VoidedExamSession{.session_id = pg::Int(r[2]),
                          .title = pg::Text(r[3]),
                          .status = pg::Text(r[4]),
                          .voided_at = pg::Time(r[5]),
                          .voided_subs = pg::Int(r[6]),
                          .voided_answers = pg::Int(r[7])});
  }
  return out;
}

std::vector<VoidedExamSession> ListVoidedSessionsForSlotGroup(Store& store, int64_t slot_id,
                                                              int64_t group_id) {
  auto found = ListVoidedSessionsForSlotGroups(store, {{slot_id, group_id}});
  auto it = found.find({slot_id, group_id});
  return it == found.end() ? std::vector<VoidedExamSession>{} : std::move(it->second);
}

ReopenSlotExamResult ReopenSlotExamForGroup(Store& store, int64_t exam_task_id, int64_t slot_id,
                                            int64_t group_id, int64_t acting_user_id,
                                            int64_t admin_user_id) {
  ReopenTarget t = CheckReopen(store, exam_task_id, slot_id, group_id);
  // The slot as the creation sees it once the old session is released from it.
  ExamSlot slot = t.slot;
  // In a venue pool the slot's own session may belong to another room; it must then stay on the
  // slot, and only this room's mapping is replaced.
  const bool owns_old = slot.session_id == t.old_session_id;
  if (owns_old) {
    // Only the copy changes here. The stored slot is released later, inside the transaction, but
    // the preparation below must already see a slot without a session.
    slot.session_id.reset();
    slot.status = "planned";
  }
  PreparedSlotGroupSession prepared =
      PrepareSlotGroupSession(store, t.task, slot, t.group, acting_user_id);
  const std::optional<int64_t> actor = pg::NullIfZero(acting_user_id);

  ReopenSlotExamResult out{
      .old_session_id = t.old_session_id, .slot_id = slot_id, .exam_group_id = group_id};
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx, "SELECT 1 FROM exam_tasks WHERE id = $1 FOR UPDATE", exam_task_id);
    // This must come after the row lock: a second reopen of the task waits there and then finds
    // the session voided by the first, which the earlier check could not know.
    if (IsVoidedExamSession(tx, t.old_session_id)) {
      throw ReopenRefused("当前课次已作废，请刷新后对新课次操作");
    }
    // A failed void is the reopen's failure (the route's own text), never a refusal that tells
    // the database's words.
    out.voided_ans = VoidSessionExamAnswersForReopen(tx, t.old_session_id);
    out.voided_subs = VoidSessionSubmissionsForReopen(tx, t.old_session_id);
    BestEffort(tx, [&] { ResetSessionDevicesForReopen(tx, t.old_session_id); });
    BestEffort(tx, [&] { FinishVoidedSession(tx, t.old_session_id, kVoidedTitleMarker); });
    // If this insert fails the reopen still succeeds, but the old session will not appear among
    // the voided ones.
    BestEffort(tx, [&] {
      AppendSessionEvent(tx, t.old_session_id, kVoidedEvent, actor,
                         IntObject({{"admin_user_id", admin_user_id},
                                    {"slot_id", slot_id},
                                    {"exam_group_id", group_id},
                                    {"voided_subs", out.voided_subs},
                                    {"voided_ans", out.voided_ans}}));
    });
    // The old mapping must go before the creation step; left in place, the fallback lookup below
    // could hand back the old session as the new one.
    pg::Exec(tx,
             "DELETE FROM exam_slot_group_sessions WHERE exam_slot_id = $1 AND exam_group_id = $2",
             slot_id, group_id);
    if (owns_old) ReleaseExamSlotSession(tx, slot_id, t.old_session_id);

    std::optional<int64_t> created =
        InsertSlotGroupSession(tx, exam_task_id, slot, t.group, std::move(prepared));
    if (!created) {
      pg::Result mapped = pg::Exec(tx,
                                   "SELECT session_id FROM exam_slot_group_sessions"
                                   " WHERE exam_slot_id = $1 AND exam_group_id = $2",
                                   slot_id, group_id);
      if (!mapped.empty()) created = pg::OptInt(mapped[0][0]);
    }
    // Throwing inside the transaction brings back the old session's answers, submissions and
    // mapping, so a room is not left voided with no replacement.
    if (!created || *created <= 0) throw ReopenRefused("重开后未能创建新课次");
    out.new_session_id = *created;
    BestEffort(tx, [&] {
      AppendSessionEvent(tx, out.new_session_id, kReopenedEvent, actor,
                         IntObject({{"admin_user_id", admin_user_id},
                                    {"old_session_id", t.old_session_id},
                                    {"slot_id", slot_id},
                                    {"exam_group_id", group_id}}));
    });
  });
  return out;
}

}  // namespace orvella::repository
