/*
 * Turns the planned slots of an exam task into sessions, one for each slot and group, and reports
 * beforehand whether that can go ahead. ConfirmExamSchedule asks the readiness report first and
 * then hands over to the scoped run, which walks slots and groups. For each pair the checks and
 * reads come first; then a transaction locks the task's row, looks again and inserts. The rows of
 * exam_slot_group_sessions make a repeated or racing run skip pairs already done. The last two
 * functions offer the same two steps to callers with a transaction of their own.
 */
#include "internal/repository/examday/exam_confirmation.h"

#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_schedule.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_slot_generation.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_marks.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The std::string in the middle is what lets the two plain character pointers be joined with +.
std::string Fmt(const char* head, long long n, const char* tail) {
  return head + std::to_string(n) + tail;
}

// Candidates without a seat number, per group (0: candidates without a group).
std::map<int64_t, int> CandidatesWithoutSeat(Store& store, int64_t exam_task_id) {
  std::map<int64_t, int> out;
  // The condition sits on the count and not in WHERE, so a group whose candidates all have seats
  // still gets a row, with 0. NULL, empty and blank seat numbers all count as missing.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(exam_group_id, 0),"
      " count(*) FILTER (WHERE btrim(COALESCE(seat_no, '')) = '')::int"
      " FROM exam_candidates WHERE exam_task_id = $1 GROUP BY 1",
      exam_task_id);
  for (const auto& r : rows) out[r[0].as<int64_t>()] = r[1].as<int>();
  return out;
}

// The blocking issues of a practical task: its experiment, recording and the cameras of each
// distinct room of its groups.
void CheckPracticalSetup(Store& store, const ExamTask& task, const std::vector<ExamGroup>& groups,
                         std::vector<std::string>& blocking) {
  // Returning here also guards the camera check below, which dereferences experiment_id.
  if (!task.experiment_id) {
    blocking.push_back("纯实操考务须绑定实验（用于机位/录像要求）");
    return;
  }
  if (!task.recording_enabled) {
    blocking.push_back("纯实操考务须启用录像");
    return;
  }
  std::set<int64_t> rooms;
  for (const ExamGroup& g : groups) {
    // insert reports false for a room already seen, so groups in rooms 3, 3 and 5 lead to two
    // checks. The room is entered before its check, and so counts as bound even when that check
    // fails.
    if (!g.lab_id || !rooms.insert(*g.lab_id).second) continue;
    try {
      ValidateLabCamerasForLab(store, *g.lab_id, *task.experiment_id);
    } catch (const SeatsNotReadyError& e) {
      blocking.push_back(
          Fmt("实验室机位摄像头未配齐（", static_cast<long long>(e.Seats().size()), " 座缺机位）"));
    } catch (const pg::PoolBusy&) {
      // A busy pool ends the whole report instead of being listed as a failed camera check. This
      // handler must stay ahead of the general one, as handlers are tried in order.
      throw;
    } catch (const std::exception& e) {
      SkipStep("check lab cameras", e, {{"lab_id", *g.lab_id}});
      blocking.push_back("校验实验室摄像头失败");  // the report names the failed check
    }
  }
  // The set is empty only when no group has a lab.
  if (rooms.empty()) blocking.push_back("纯实操考务考场须绑定实验室");
}

// Display name, else user name, of the first proctor row of each group in the list's order.
std::map<int64_t, std::string> FirstProctorNames(const std::vector<ExamGroupProctor>& proctors) {
  std::map<int64_t, std::string> out;
  for (const ExamGroupProctor& p : proctors) {
    // emplace leaves an existing entry alone, which is what makes the first row of a group win.
    out.emplace(p.exam_group_id, p.display_name.empty() ? p.username : p.display_name);
  }
  return out;
}

// The task's papers and its own bank's name, read once for every group of a request.
struct PaperChoice {
  std::vector<ExamTaskPaper> papers;  // none when the read failed
  std::optional<int64_t> task_bank;

  PaperChoice(Store& store, const ExamTask& task) : task_bank(task.question_bank_id) {
    try {
      papers = ListExamTaskPapers(store, task.id);
    } catch (const pg::PoolBusy&) {
      // Passed on, because an empty list here would quietly send the groups to the task's own
      // bank.
      throw;
    } catch (const std::exception& e) {
      SkipStep("list exam task papers", e, {{"exam_task_id", task.id}});
      papers.clear();  // an unreadable paper list counts as none
    }
  }

  // The group's paper subject (trimmed) picks the first paper of that subject; else the only
  // paper; else the task's own bank.
  const ExamTaskPaper* PaperFor(const ExamGroup& g) const {
    const std::string subject = text::TrimSpace(g.paper_subject);
    if (!subject.empty()) {
      for (const ExamTaskPaper& p : papers) {
        if (p.paper_subject == subject) return &p;
      }
    }
    // Also reached when a subject was given but matched nothing: a group asking for "化学" gets the
    // single "物理" paper. With two or more papers and no match there is none.
    if (papers.size() == 1) return &papers.front();
    return nullptr;
  }

  std::optional<int64_t> BankFor(const ExamGroup& g) const {
    if (const ExamTaskPaper* p = PaperFor(g)) return p->question_bank_id;
    return task_bank;
  }

  // The bank's name; "" for none or a missing bank.
  std::string BankNameFor(Store& store, const ExamGroup& g,
                          std::map<int64_t, std::string>& names) const {
    if (const ExamTaskPaper* p = PaperFor(g)) return p->question_bank_name;
    if (!task_bank) return "";
    // The fallback bank is the same for every group of the task, so the caller's map saves a query
    // per slot. A missing bank is remembered as "" and not looked up again.
    auto it = names.find(*task_bank);
    if (it == names.end()) {
      pg::Result rows =
          store.pool.Query("SELECT name FROM question_banks WHERE id = $1", *task_bank);
      it = names.emplace(*task_bank, rows.empty() ? "" : pg::Text(rows[0][0])).first;
    }
    return it->second;
  }
};

// The pointer refers into the caller's vector, which must outlive it and not be resized; null when
// the ID is not there.
const ExamGroup* FindGroup(const std::vector<ExamGroup>& groups, int64_t id) {
  for (const ExamGroup& g : groups) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

// What the creation of one slot and group's session needs besides the slot and group.
struct ConfirmRun {
  // Store and task are only referenced and must outlive the run. The proctors and papers are held
  // here, so one read serves every pair.
  Store& store;
  const ExamTask& task;
  int64_t acting_user_id;
  std::vector<ExamGroupProctor> proctors;
  PaperChoice papers;
};

// A pair has at most one row: writing it again replaces the session ID. The conflict clause needs
// a unique index on the slot and group columns.
void RecordMapping(pg::Tx& tx, int64_t slot_id, int64_t group_id, int64_t session_id) {
  pg::Exec(tx,
           "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
           " VALUES ($1, $2, $3) ON CONFLICT (exam_slot_id, exam_group_id)"
           " DO UPDATE SET session_id = EXCLUDED.session_id",
           slot_id, group_id, session_id);
}

// The checks and reads of one slot and group's session before its transaction: the group's room,
// the teacher (the group's primary proctor, else the acting user), the title and the input.
PreparedSlotGroupSession PrepareSession(ConfirmRun& run, const ExamSlot& slot,
                                        const ExamGroup& group) {
  // Tested here as well as in EnsureSessionForSlotGroup, since PrepareSlotGroupSession comes in
  // directly and lab_id is dereferenced below.
  if (!group.lab_id) {
    throw ExamPlanningRefusal("group " + text::Quote(group.name) + " has no lab");
  }
  // The session ID is filled in only after the insert.
  ExamConfirmSessionCreated entry{
      .slot_id = slot.id, .slot_no = slot.slot_no, .title = slot.title, .group_name = group.name};
  std::optional<int64_t> teacher = PrimaryProctorUserID(run.store, group.id);
  if (teacher) {
    // Only looks up the primary proctor's name for the result. When the acting user stands in as
    // teacher, proctor_name stays unset.
    for (const ExamGroupProctor& p : run.proctors) {
      if (p.exam_group_id == group.id && p.user_id == *teacher) {
        entry.proctor_name = p.display_name.empty() ? p.username : p.display_name;
        break;
      }
    }
  } else {
    teacher = run.acting_user_id;
  }
  // A pool slot gets one session per room, and the group name tells them apart: slot "上午场" with
  // group "A组" becomes "上午场 · A组".
  if (slot.venue_pool && !group.name.empty()) entry.title = slot.title + " · " + group.name;
  // Done before the transaction, so the task's row is not locked while the input is being checked.
  // An empty runtime mode is passed as "experimental".
  CheckedSessionInput input = CheckSessionInput(
      run.store,
      {.title = entry.title,
       .experiment_id = run.task.experiment_id,
       .lab_id = *group.lab_id,
       .grade = group.grade,
       .class_name = group.class_name,
       .session_type = std::string(kSessionExam),
       .duration_minutes = run.task.duration_minutes,
       .teacher_user_id = teacher,
       .question_bank_id = run.papers.BankFor(group),
       .runtime_mode = run.task.runtime_mode.empty() ? "experimental" : run.task.runtime_mode,
       .recording_enabled = run.task.recording_enabled});
  return PreparedSlotGroupSession{.entry = std::move(entry), .input = std::move(input)};
}

// Under the task's row lock in `tx`: the mapping and the slot's own session are read again, so a
// confirmation or slot start racing this one finds the session it made. Nothing when the mapping
// names a session; the slot's own session recorded for its own group (a slot that is not a venue
// pool); else the new pending session with its mapping row and the slot's marks.
std::optional<ExamConfirmSessionCreated> InsertUnderTaskLock(pg::Tx& tx, int64_t task_id,
                                                             ExamSlot& slot, const ExamGroup& group,
                                                             PreparedSlotGroupSession prepared) {
  // The lock makes runs on the same task take turns until commit. The status is read with it
  // because the task may have finished since the caller looked.
  pg::Result task = pg::Exec(tx, "SELECT status FROM exam_tasks WHERE id = $1 FOR UPDATE", task_id);
  if (task.empty()) throw NotFound();
  if (pg::Text(task[0][0]) == "finished") throw ExamTaskNotEditable();
  // No row means that the slot is gone. A slot without a mapping still gives a row, with NULL in
  // the third column.
  pg::Result now = pg::Exec(tx,
                            "SELECT sl.session_id, COALESCE(sl.venue_pool, false),"
                            " (SELECT m.session_id FROM exam_slot_group_sessions m"
                            "   WHERE m.exam_slot_id = sl.id AND m.exam_group_id = $2)"
                            " FROM exam_slots sl WHERE sl.id = $1",
                            slot.id, group.id);
  if (now.empty()) throw NotFound();
  if (!now[0][2].is_null()) return std::nullopt;
  const std::optional<int64_t> own = pg::OptInt(now[0][0]);
  // Example: a slot that is not a pool has session 40 but no mapping. The row pointing to 40 is
  // added and nothing is created. A pool slot goes on instead, as its own session may belong to
  // another room.
  if (own && !pg::Bool(now[0][1])) {
    RecordMapping(tx, slot.id, group.id, *own);
    slot.session_id = own;
    return std::nullopt;
  }
  ExamConfirmSessionCreated entry = std::move(prepared.entry);
  // The session goes first, since the mapping row needs its ID. Both share the transaction, so
  // neither is kept without the other.
  entry.session_id = InsertSession(tx, prepared.input);
  RecordMapping(tx, slot.id, group.id, entry.session_id);
  // Brings the caller's slot object up to date when the call reports a session for the slot.
  if (auto own_session = MarkExamSlotSessionCreated(tx, slot.id, entry.session_id)) {
    slot.session_id = own_session;
  }
  return entry;
}

// The session of the slot and group, in a transaction of its own.
std::optional<ExamConfirmSessionCreated> EnsureSessionForSlotGroup(ConfirmRun& run, ExamSlot& slot,
                                                                   const ExamGroup& group) {
  if (!group.lab_id) {
    throw ExamPlanningRefusal("group " + text::Quote(group.name) + " has no lab");
  }
  // A cheap early exit that spares the preparation for pairs already done. It holds no lock, so
  // the decision that counts is made again in InsertUnderTaskLock.
  if (GetExamSlotGroupSessionID(run.store, slot.id, group.id)) return std::nullopt;
  PreparedSlotGroupSession prepared = PrepareSession(run, slot, group);
  // One transaction per pair: sessions made earlier in a run stay when a later pair throws, and
  // the next run skips them.
  return run.store.pool.WithTx([&](pg::Work& tx) {
    return InsertUnderTaskLock(tx, run.task.id, slot, group, std::move(prepared));
  });
}

}  // namespace

std::optional<int64_t> GetExamSlotGroupSessionID(Store& store, int64_t slot_id, int64_t group_id) {
  pg::Result rows = store.pool.Query(
      "SELECT session_id FROM exam_slot_group_sessions"
      " WHERE exam_slot_id = $1 AND exam_group_id = $2",
      slot_id, group_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

// Collects every problem instead of stopping at the first. Blocking issues prevent confirmation,
// warnings do not, and the issues of a group are there to show where a problem lies.
ExamConfirmReadiness BuildExamConfirmReadiness(Store& store, int64_t exam_task_id) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  const ExamScheduleReadiness setup = GetExamScheduleReadiness(store, exam_task_id);
  const ExamScheduleSummary summary = GetExamScheduleSummary(store, exam_task_id);
  const std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  const std::map<int64_t, int> no_seat = CandidatesWithoutSeat(store, exam_task_id);

  ExamConfirmReadiness r;
  r.task_id = exam_task_id;
  std::vector<std::string>& blocking = r.blocking_issues;
  r.setup_ready = setup.is_ready;
  r.unassigned_count = summary.unassigned_count;
  r.all_candidates_assigned = summary.unassigned_count == 0;
  if (!setup.is_ready) blocking.insert(blocking.end(), setup.issues.begin(), setup.issues.end());

  // Either the task's own bank or at least one paper is enough. The papers are queried only when
  // the first two conditions hold, and a failed read is not caught here.
  if (task.runtime_mode == "computer" && !task.question_bank_id &&
      ListExamTaskPapers(store, exam_task_id).empty()) {
    blocking.push_back("机考考务未配置试卷");
  }
  if (subjects::NormalizeRuntimeMode(task.runtime_mode) == "practical") {
    CheckPracticalSetup(store, task, ListExamGroups(store, exam_task_id), blocking);
  }
  if (slots.empty()) blocking.push_back("尚无排考场次");
  // Includes the candidates without a group, counted under 0, so the total can exceed the sum over
  // the groups.
  for (const auto& [group, count] : no_seat) r.candidates_without_seat += count;
  if (summary.total_candidates > 0 && summary.unassigned_count > 0) {
    blocking.push_back(Fmt("尚有 ", summary.unassigned_count, " 名考生未安排到场次"));
  }

  // The map points into summary.groups, so summary must stay unchanged while it is in use.
  std::map<int64_t, const ExamScheduleSummaryGroup*> by_group;
  for (const ExamScheduleSummaryGroup& g : summary.groups) by_group[g.group_id] = &g;
  for (const ExamScheduleGroupReadiness& sg : setup.groups) {
    ExamConfirmGroupReadiness g{.group_id = sg.group_id, .group_name = sg.group_name};
    // A group absent from the summary is still reported, only without slot figures.
    auto it = by_group.find(sg.group_id);
    if (it != by_group.end()) {
      g.unassigned_count = it->second->unassigned_count;
      for (const ExamScheduleSummarySlot& s : it->second->slots) {
        if (s.candidate_count == 0) ++g.empty_slot_count;
        // A capacity of 0 or less is not checked. With capacity 30 and 32 candidates the text
        // shows 32/30, and the slot is listed both as a blocking issue and under its group.
        if (s.capacity > 0 && s.capacity < s.candidate_count) {
          ++r.over_capacity_slot_count;
          blocking.push_back("分组「" + sg.group_name + "」第 " + std::to_string(s.slot_no) +
                             " 场超出容量（" + std::to_string(s.candidate_count) + "/" +
                             std::to_string(s.capacity) + "）");
          g.issues.push_back(Fmt("第 ", s.slot_no, " 场超员"));
        }
      }
    }
    auto seat = no_seat.find(sg.group_id);
    g.no_seat_count = seat == no_seat.end() ? 0 : seat->second;
    if (g.unassigned_count > 0) g.issues.push_back(Fmt("", g.unassigned_count, " 人未安排场次"));
    if (g.no_seat_count > 0) g.issues.push_back(Fmt("", g.no_seat_count, " 人未分配考位"));
    r.groups.push_back(std::move(g));
  }

  // A slot with a session counts as confirmed whatever its status. A cancelled slot without one is
  // in neither count, and its missing start time raises no warning.
  for (const ExamSlot& s : slots) {
    if (s.session_id) {
      ++r.confirmed_slots;
    } else if (s.status != "cancelled") {
      ++r.pending_slots;
      if (!s.scheduled_start_at) ++r.slots_without_time;
    }
  }

  std::set<int64_t> proctored;
  for (const ExamGroupProctor& p : ListExamProctors(store, exam_task_id)) {
    proctored.insert(p.exam_group_id);
  }
  for (const ExamScheduleGroupReadiness& sg : setup.groups) {
    // Groups without a lab name are passed over here, so the warning covers only groups that have
    // a room.
    if (!sg.lab_name.empty() && !proctored.count(sg.group_id)) ++r.groups_without_proctor;
  }
  if (r.slots_without_time > 0) {
    r.warnings.push_back(Fmt("", r.slots_without_time, " 个场次未设置计划开始时间"));
  }
  if (r.candidates_without_seat > 0) {
    r.warnings.push_back(Fmt("", r.candidates_without_seat, " 名考生尚未分配考位"));
  }
  if (r.groups_without_proctor > 0) {
    r.warnings.push_back(Fmt("", r.groups_without_proctor, " 个分组未指定监考"));
  }
  for (const ExamConfirmGroupReadiness& g : r.groups) {
    if (g.empty_slot_count > 0) {
      r.warnings.push_back("分组「" + g.group_name + "」有 " + std::to_string(g.empty_slot_count) +
                           " 个空场次");
    }
  }
  if (r.pending_slots == 0 && r.confirmed_slots > 0) {
    blocking.push_back("全部场次已确认，无需重复操作");
  }
  // The second condition matters when all slots are cancelled: nothing is pending or confirmed, so
  // the "already confirmed" issue is not raised, yet there is nothing to confirm.
  r.is_ready = blocking.empty() && r.pending_slots > 0;
  return r;
}

// Lists every slot, cancelled ones included, with what a confirmation would use. It does not judge
// readiness.
ExamConfirmPreview GetExamConfirmPreview(Store& store, int64_t exam_task_id) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  const std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  const ExamScheduleSummary summary = GetExamScheduleSummary(store, exam_task_id);
  const std::vector<ExamGroup> groups = ListExamGroups(store, exam_task_id);
  const std::map<int64_t, std::string> proctor_names =
      FirstProctorNames(ListExamProctors(store, exam_task_id));
  // Papers and the bank name map live outside the loop, so the slots share what has been read.
  const PaperChoice papers(store, task);
  std::map<int64_t, std::string> bank_names;

  // Flattens the summary to slot ID and figures. The pointers refer into summary, which outlives
  // the loop.
  std::map<int64_t, const ExamScheduleSummarySlot*> by_slot;
  for (const ExamScheduleSummaryGroup& g : summary.groups) {
    for (const ExamScheduleSummarySlot& s : g.slots) by_slot[s.slot_id] = &s;
  }
  ExamConfirmPreview out{.task_id = exam_task_id};
  for (const ExamSlot& s : slots) {
    ExamConfirmSlotPreview p{.slot_id = s.id,
                             .slot_no = s.slot_no,
                             .title = s.title,
                             .group_name = s.group_name,
                             .scheduled_start_at = s.scheduled_start_at};
    if (auto it = by_slot.find(s.id); it != by_slot.end()) {
      p.candidate_count = it->second->candidate_count;
      p.capacity = it->second->capacity;
    }
    p.already_confirmed = s.session_id.has_value();
    p.session_id = s.session_id;
    // The same rule as pending_slots in the readiness report, so the two numbers agree for the
    // same data.
    if (!s.session_id && s.status != "cancelled") ++out.pending_count;
    // Looks at the slot's own group only, also for a pool slot. If the group is not found, the
    // lab, proctor and bank names stay unset.
    if (const ExamGroup* g = FindGroup(groups, s.exam_group_id)) {
      p.lab_name = g->lab_name;
      if (auto it = proctor_names.find(g->id); it != proctor_names.end()) {
        p.proctor_name = it->second;
      }
      p.question_bank_name = papers.BankNameFor(store, *g, bank_names);
    }
    out.slots.push_back(std::move(p));
  }
  return out;
}

// The strict way in, for a whole task: an active task is refused here, while the scoped run
// refuses only a finished one.
ExamConfirmResult ConfirmExamSchedule(Store& store, int64_t exam_task_id, int64_t acting_user_id) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (task.status == "active" || task.status == "finished") throw ExamTaskNotEditable();
  const ExamConfirmReadiness readiness = BuildExamConfirmReadiness(store, exam_task_id);
  if (!readiness.is_ready) {
    throw ExamScheduleNotReady("exam schedule not ready to confirm: " +
                               text::Join(readiness.blocking_issues, "; "));
  }
  // No slot IDs and group 0 mean no filter: every slot that is not cancelled, with every group
  // that fits it.
  return ConfirmExamScheduleForSlotsScoped(store, exam_task_id, acting_user_id, {}, 0);
}

// Does not ask for readiness. A caller may name some slots, one group, or both.
ExamConfirmResult ConfirmExamScheduleForSlotsScoped(Store& store, int64_t exam_task_id,
                                                    int64_t acting_user_id,
                                                    const std::vector<int64_t>& slot_ids,
                                                    int64_t group_id) {
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (task.status == "finished") throw ExamTaskNotEditable();
  std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  const std::vector<ExamGroup> groups = ListExamGroups(store, exam_task_id);
  ConfirmRun run{.store = store,
                 .task = task,
                 .acting_user_id = acting_user_id,
                 .proctors = ListExamProctors(store, exam_task_id),
                 .papers = PaperChoice(store, task)};
  // Repeated IDs collapse, and IDs that are not among the task's slots have no effect, since only
  // the listed slots are walked.
  const std::set<int64_t> wanted(slot_ids.begin(), slot_ids.end());

  ExamConfirmResult result;
  for (ExamSlot& slot : slots) {
    if ((!wanted.empty() && !wanted.count(slot.id)) || slot.status == "cancelled") continue;
    for (const ExamGroup& g : groups) {
      // A slot that is not a pool pairs only with its own group. A pool slot pairs with every
      // group that has a lab, so one pool slot and three such groups give up to three sessions.
      if (!g.lab_id || (!slot.venue_pool && g.id != slot.exam_group_id)) continue;
      if (group_id > 0 && g.id != group_id) continue;
      // Empty when the pair already had a session, so created counts only new ones.
      if (auto created = EnsureSessionForSlotGroup(run, slot, g)) {
        ++result.created;
        result.sessions.push_back(std::move(*created));
      }
    }
  }
  // Also the answer when every matching pair already has its session, not only when the filters
  // match nothing.
  if (result.created == 0) throw ExamPlanningRefusal("no slots to confirm");
  // Best effort: the sessions stand whatever becomes of the mark, and the task's next status
  // refresh derives its status from them.
  try {
    store.pool.WithTx([&](pg::Work& tx) { MarkExamTaskScheduled(tx, exam_task_id); });
  } catch (const std::exception& e) {
    log::Warn("mark exam task scheduled failed",
              {{"exam_task_id", exam_task_id}, {"error", pg::ErrorMessage(e)}});
  }
  return result;
}

// The first half, to be called before the transaction is opened: it reads through the store's pool
// and not through a transaction.
PreparedSlotGroupSession PrepareSlotGroupSession(Store& store, const ExamTask& task,
                                                 const ExamSlot& slot, const ExamGroup& group,
                                                 int64_t acting_user_id) {
  ConfirmRun run{.store = store,
                 .task = task,
                 .acting_user_id = acting_user_id,
                 .proctors = ListExamProctors(store, task.id),
                 .papers = PaperChoice(store, task)};
  return PrepareSession(run, slot, group);
}

// The second half, inside the caller's transaction, which keeps the task's row locked until it
// ends. The prepared value must come from the same slot and group and is used up here.
std::optional<int64_t> InsertSlotGroupSession(pg::Tx& tx, int64_t exam_task_id, ExamSlot& slot,
                                              const ExamGroup& group,
                                              PreparedSlotGroupSession prepared) {
  std::optional<ExamConfirmSessionCreated> created =
      InsertUnderTaskLock(tx, exam_task_id, slot, group, std::move(prepared));
  // No value means that a session was already there, not that the insert failed; failures throw.
  if (!created) return std::nullopt;
  return created->session_id;
}

}  // namespace orvella::repository
