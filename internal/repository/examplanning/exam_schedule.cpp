/*
 * Places exam candidates into slots, by hand, by class or grade, automatically or from an import,
 * and reports the result as a summary and export rows. The placing functions go through
 * RunPlacement, which guards the task, locks its slots, loads groups and candidates into a
 * SlotPlacement and lets a callback place on that in-memory state. SlotPlacement::Place checks
 * group, seat and capacity and records the change; Save then writes the recorded changes in one
 * statement. Clearing is a direct update behind the same guard, and the two reports read without a
 * transaction of their own.
 */
#include "internal/repository/examplanning/exam_schedule.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_capacity.h"
#include "internal/repository/examplanning/internal.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The candidate list order over a candidate "c" left-joined with its group "g".
constexpr char kScheduleCandidateOrder[] =
    " ORDER BY COALESCE(g.sort_order, 999), g.id, c.seat_no, c.student_no, c.id";

// A task's groups in their order, each with the counts its scheduling capacity is made of.
constexpr char kScheduleGroupsSQL[] =
    "SELECT g.id, g.name, g.lab_id, g.paper_subject,"
    " (SELECT count(*) FROM exam_group_seat_plans p WHERE p.exam_group_id = g.id)::int,"
    " (SELECT count(*) FROM seats st WHERE st.lab_id = g.lab_id)::int"
    " FROM exam_groups g WHERE g.exam_task_id = $1 ORDER BY g.sort_order, g.id";

// A task's slots ($1); the task's slot order is kScheduleSlotOrder.
const std::string& ScheduleSlotSelect() {
  // Built on the first call and then shared. It ends in a WHERE clause, so callers append further
  // conditions with AND before the order. ReadScheduleSlots depends on the column order.
  static const std::string sql = "SELECT s.id, s.exam_group_id, s.slot_no, s.title, " +
                                 pg::Micros("s.scheduled_start_at") +
                                 " FROM exam_slots s WHERE s.exam_task_id = $1";
  return sql;
}
constexpr char kScheduleSlotOrder[] =
    " ORDER BY s.scheduled_start_at ASC NULLS LAST, s.slot_no, s.id";

// Candidates with what placements and the summary read of them; a filter follows.
constexpr char kScheduleCandidateSelect[] =
    "SELECT c.id, c.exam_task_id, c.exam_group_id, c.exam_slot_id, c.seat_no, c.student_no,"
    " c.class_name, c.grade, c.exam_subject, c.exam_site_name"
    " FROM exam_candidates c LEFT JOIN exam_groups g ON g.id = c.exam_group_id WHERE ";
// The task's candidates ($1), and whoever else sits in one of its slots.
constexpr char kScheduleTaskCandidates[] =
    "(c.exam_task_id = $1"
    " OR c.exam_slot_id IN (SELECT s.id FROM exam_slots s WHERE s.exam_task_id = $1))";

// A group with its capacity worked out in advance. Either `capacity` is set or `capacity_error`
// says why it is not.
struct ScheduleGroup {
  ExamGroup group;  // id, name, room and paper subject
  std::optional<int> capacity;
  std::string capacity_error;  // why there is none
};

struct ScheduleSlot {
  int64_t id = 0;
  int64_t group_id = 0;
  int slot_no = 0;
  std::string title;
  std::optional<std::chrono::system_clock::time_point> scheduled_start_at;
};

// The part of a candidate row that placing and the summary need. During a placement this is
// working state: Place changes its slot, group and seat before anything is written.
struct ScheduleCandidate {
  int64_t id = 0;
  int64_t task_id = 0;
  std::optional<int64_t> group_id;
  std::optional<int64_t> slot_id;
  std::string seat_no;
  std::string student_no;
  std::string class_name;
  std::string grade;
  std::string exam_subject;
  std::string exam_site_name;
};

std::vector<ScheduleGroup> ReadScheduleGroups(const pg::Result& rows) {
  std::vector<ScheduleGroup> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ScheduleGroup g;
    g.group.id = r[0].as<int64_t>();
    g.group.name = r[1].as<std::string>();
    g.group.lab_id = pg::OptInt(r[2]);
    g.group.paper_subject = r[3].as<std::string>();
    // The refusal is stored and not thrown, so one group without a room does not stop the reading
    // of the others. It comes up again when a placement asks for that group's capacity, and the
    // summary shows 0 instead.
    try {
      g.capacity = GroupSchedulingCapacity(
          g.group, ExamGroupSeatCounts{.seat_plans = r[4].as<int>(), .room_seats = r[5].as<int>()});
    } catch (const ExamPlanningRefusal& e) {
      g.capacity_error = e.what();
    }
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<ScheduleSlot> ReadScheduleSlots(const pg::Result& rows) {
  std::vector<ScheduleSlot> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({.id = r[0].as<int64_t>(),
                   .group_id = r[1].as<int64_t>(),
                   .slot_no = r[2].as<int>(),
                   .title = r[3].as<std::string>(),
                   .scheduled_start_at = pg::OptTime(r[4])});
  }
  return out;
}

// Reads by position in the order of kScheduleCandidateSelect. Group and slot may be NULL and
// become empty optionals.
std::vector<ScheduleCandidate> ReadScheduleCandidates(const pg::Result& rows) {
  std::vector<ScheduleCandidate> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({.id = r[0].as<int64_t>(),
                   .task_id = r[1].as<int64_t>(),
                   .group_id = pg::OptInt(r[2]),
                   .slot_id = pg::OptInt(r[3]),
                   .seat_no = r[4].as<std::string>(),
                   .student_no = r[5].as<std::string>(),
                   .class_name = r[6].as<std::string>(),
                   .grade = r[7].as<std::string>(),
                   .exam_subject = r[8].as<std::string>(),
                   .exam_site_name = r[9].as<std::string>()});
  }
  return out;
}

// The modification guard, read inside the placing transaction.
void GuardScheduleTask(pg::Tx& tx, int64_t exam_task_id) {
  // A status other than "active" and "finished" lets the change go on. A missing task is reported
  // before the status is looked at.
  pg::Result r = pg::Exec(tx, "SELECT status FROM exam_tasks WHERE id = $1", exam_task_id);
  if (r.empty()) throw NotFound();
  const std::string status = r[0][0].as<std::string>();
  if (status == "active" || status == "finished") throw ExamTaskNotEditable();
}

// Gives the IDs as a text array literal, {1,2,3} in PostgreSQL's form, which the statements cast
// to bigint[].
std::string ScheduleIDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> items;
  items.reserve(ids.size());
  for (int64_t id : ids) items.push_back(std::to_string(id));
  return pg::ArrayLiteral(items);
}

std::string ImportLine(int line) { return "line " + std::to_string(line) + ": "; }

// The slots, groups and candidates one placing transaction read under its slot locks, the
// placements made on them so far, and their write.
class SlotPlacement {
 public:
  struct Slot {
    ScheduleSlot row;
    int count = 0;  // candidates whose slot it is
    // The candidates of the slot by their stored seat number.
    std::map<std::string, std::set<int64_t>> seats;
  };

  SlotPlacement(std::vector<ScheduleGroup> groups, const std::vector<ScheduleSlot>& slots,
                std::vector<ScheduleCandidate> candidates)
      : groups_(std::move(groups)), candidates_(std::move(candidates)) {
    // The slots are copied in completely before the next loop takes their addresses, because a
    // growing vector may move its elements.
    for (const ScheduleSlot& s : slots) {
      slots_.push_back({.row = s});
    }
    for (Slot& s : slots_) slot_by_id_[s.row.id] = &s;
    for (const ScheduleGroup& g : groups_) group_by_id_[g.group.id] = &g;
    for (ScheduleCandidate& c : candidates_) {
      by_id_[c.id] = &c;
      // A candidate may sit in a slot that was not loaded, as when a single slot is being filled.
      // Such a candidate is known by ID but adds to no count.
      if (c.slot_id) {
        if (Slot* s = FindSlot(*c.slot_id)) {
          ++s->count;
          s->seats[c.seat_no].insert(c.id);
        }
      }
    }
  }
  // The lookup maps point into this object's own vectors, so a copy would carry pointers into the
  // source.
  SlotPlacement(const SlotPlacement&) = delete;
  SlotPlacement& operator=(const SlotPlacement&) = delete;

  const std::vector<ScheduleGroup>& Groups() const { return groups_; }
  // Every slot read, in the task's slot order.
  std::vector<Slot>& Slots() { return slots_; }
  // Every candidate read, in the candidate list order.
  std::vector<ScheduleCandidate>& Candidates() { return candidates_; }

  Slot* FindSlot(int64_t id) {
    auto it = slot_by_id_.find(id);
    return it == slot_by_id_.end() ? nullptr : it->second;
  }
  // A slot of another task is not among those loaded, so it is refused here in the same way as an
  // unknown ID.
  Slot& SlotInTask(int64_t id) {
    Slot* s = FindSlot(id);
    if (s == nullptr) throw ExamPlanningRefusal("slot not found in task");
    return *s;
  }
  ScheduleCandidate* FindCandidate(int64_t id) {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

  // The slots of a group by slot number (the task's slot order among equal numbers).
  std::vector<Slot*> SlotsOfGroup(int64_t group_id) {
    std::vector<Slot*> out;
    for (Slot& s : slots_) {
      if (s.row.group_id == group_id) out.push_back(&s);
    }
    // Stable, so slots with equal numbers keep the order by start time in which they were read.
    std::stable_sort(out.begin(), out.end(),
                     [](const Slot* a, const Slot* b) { return a->row.slot_no < b->row.slot_no; });
    return out;
  }

  // The group's scheduling capacity; the reason there is none as a refusal.
  int Capacity(int64_t group_id) const {
    auto it = group_by_id_.find(group_id);
    if (it == group_by_id_.end()) throw NotFound();
    if (!it->second->capacity) throw ExamPlanningRefusal(it->second->capacity_error);
    return *it->second->capacity;
  }

  // Whether a candidate other than `candidate_id` holds the trimmed seat number in the slot.
  static bool SeatHeld(const Slot& s, const std::string& seat, int64_t candidate_id) {
    // Candidates without a seat number never clash, so a slot can hold several of them.
    if (seat.empty()) return false;
    auto it = s.seats.find(seat);
    // The candidate's own entry does not count against it. For candidate 5, a seat held by {5}
    // gives 1 > 1 and is free, {9} gives 1 > 0 and is held, and {5, 9} gives 2 > 1 and is held.
    return it != s.seats.end() && it->second.size() > it->second.count(candidate_id);
  }

  // Places one candidate into the slot, with `new_seat` (trimmed) as its seat number when given:
  // the group, seat and capacity checks, then the change, kept for the write.
  void Place(ScheduleCandidate& c, Slot& s,
             const std::optional<std::string>& new_seat = std::nullopt) {
    // The checks come before the first change, so a refusal leaves the slots, the candidate and
    // the pending writes as they were. The import relies on this when it goes on after a failed
    // row. A candidate without a group passes the group check and takes the slot's group below.
    const int64_t group_id = s.row.group_id;
    if (c.group_id && *c.group_id != group_id) throw ExamPlacementConflict::SlotNotInGroup();
    const std::string seat = new_seat ? *new_seat : c.seat_no;
    if (SeatHeld(s, text::TrimSpace(seat), c.id)) throw ExamPlacementConflict::SeatTaken();
    const int capacity = Capacity(group_id);
    // A candidate who is in this slot already needs no further place. In a slot with 30 of 30
    // taken, one of the 30 can still change seats, while a newcomer is refused.
    const bool inside = c.slot_id == s.row.id;
    if (!inside && s.count >= capacity) throw ExamPlacementConflict::CapacityReached();

    // Has to run before the candidate's slot and seat are overwritten, because Leave finds the old
    // entry by the old seat number. When the old slot was not loaded there is no count to lower.
    if (c.slot_id) {
      if (Slot* from = FindSlot(*c.slot_id)) {
        Leave(*from, c);
        if (!inside) --from->count;
      }
    }
    if (!inside) ++s.count;
    s.seats[seat].insert(c.id);
    c.slot_id = s.row.id;
    if (!c.group_id) c.group_id = group_id;
    c.seat_no = seat;
    // Several placements of one candidate share one entry, so Save writes the final state once.
    // The flag stays set after a seat was given, so a later placement without a seat does not drop
    // that seat from the write.
    Write& w = writes_[c.id];
    w.set_seat = w.set_seat || new_seat.has_value();
  }

  // Writes every placement made, in one statement.
  void Save(pg::Tx& tx) const {
    // Lets a walk that placed nobody finish without a statement.
    if (writes_.empty()) return;
    std::vector<int64_t> ids, slots, groups;
    std::vector<std::string> seats, set_seat;
    for (const auto& [id, w] : writes_) {
      // The values come from the candidate as it stands after the last placement. Place has set
      // both slot and group for an entry in writes_, so the two optionals hold values here.
      const ScheduleCandidate& c = *by_id_.at(id);
      ids.push_back(id);
      slots.push_back(*c.slot_id);
      groups.push_back(*c.group_id);
      seats.push_back(c.seat_no);
      set_seat.push_back(w.set_seat ? "t" : "f");
    }
    // A stored group wins over the slot's group, and the stored seat is kept unless the placement
    // gave one. The arrays are matched by position, one element per candidate.
    pg::Exec(tx,
             "UPDATE exam_candidates c SET exam_slot_id = u.slot,"
             " exam_group_id = COALESCE(c.exam_group_id, u.grp),"
             " seat_no = CASE WHEN u.set_seat THEN u.seat ELSE c.seat_no END, updated_at = now()"
             " FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::text[], $5::bool[])"
             " AS u(id, slot, grp, seat, set_seat) WHERE c.id = u.id",
             ScheduleIDArray(ids), ScheduleIDArray(slots), ScheduleIDArray(groups),
             pg::ArrayLiteral(seats), pg::ArrayLiteral(set_seat));
  }

 private:
  // Marks a candidate as changed. The new values live in the candidate, and this adds whether the
  // seat number is to be written.
  struct Write {
    bool set_seat = false;
  };

  // Takes the candidate off its seat and drops the seat's entry when nobody is left on it.
  static void Leave(Slot& s, const ScheduleCandidate& c) {
    auto it = s.seats.find(c.seat_no);
    if (it == s.seats.end()) return;
    it->second.erase(c.id);
    if (it->second.empty()) s.seats.erase(it);
  }

  // The three maps that follow hold pointers into these vectors, so the vectors must not grow,
  // shrink or be reordered after construction. Changing an element in place is fine.
  std::vector<ScheduleGroup> groups_;
  std::vector<Slot> slots_;
  std::vector<ScheduleCandidate> candidates_;
  std::unordered_map<int64_t, Slot*> slot_by_id_;
  std::unordered_map<int64_t, const ScheduleGroup*> group_by_id_;
  std::unordered_map<int64_t, ScheduleCandidate*> by_id_;
  std::map<int64_t, Write> writes_;
};

using PlacementSlot = SlotPlacement::Slot;

// The placing transaction: the guard, then the task's slots (one slot when `slot_id` is given)
// locked in the task's slot order, its groups with their capacities and the candidates the filter
// (`candidate_where` over "c", with its values) selects; then `walk` places, and what it placed is
// written. A refusal or a missing record ending the walk is thrown once the placements before it
// are committed.
template <typename Walk>
auto RunPlacement(Store& store, int64_t exam_task_id, std::optional<int64_t> slot_id,
                  const std::string& candidate_where, const pg::Args& candidate_args, Walk&& walk)
    -> std::invoke_result_t<Walk, SlotPlacement&> {
  using R = std::invoke_result_t<Walk, SlotPlacement&>;
  // The slot rows' lock serialises every placement into them and keeps them from being deleted
  // meanwhile; it is the kind that lets other transactions still write rows referring to them.
  static const std::string lock = " FOR NO KEY UPDATE OF s";
  // Carries a refusal out of the transaction callback. Letting it escape from the callback would
  // end the transaction without the Save and lose the placements made before it.
  std::exception_ptr stop;
  R result = store.pool.WithTx([&](pg::Work& tx) {
    GuardScheduleTask(tx, exam_task_id);
    // The query filters by task as well as by slot ID, so a slot of another task gives an empty
    // list, which SlotInTask then refuses.
    const std::vector<ScheduleSlot> slots =
        slot_id ? ReadScheduleSlots(pg::Exec(
                      tx, ScheduleSlotSelect() + " AND s.id = $2" + kScheduleSlotOrder + lock,
                      exam_task_id, *slot_id))
                : ReadScheduleSlots(
                      pg::Exec(tx, ScheduleSlotSelect() + kScheduleSlotOrder + lock, exam_task_id));
    // Groups and candidates are read after the slot locks are held. Read earlier, the counts could
    // miss a placement that another transaction committed while this one waited for the lock.
    SlotPlacement p(ReadScheduleGroups(pg::Exec(tx, kScheduleGroupsSQL, exam_task_id)), slots,
                    ReadScheduleCandidates(pg::Exec(
                        tx, kScheduleCandidateSelect + candidate_where + kScheduleCandidateOrder,
                        candidate_args)));
    // Stands in as the callback's result when the walk stops early. The caller does not see it,
    // because the stored exception is rethrown instead.
    R r{};
    try {
      r = walk(p);
    } catch (const ExamPlanningRefusal&) {
      stop = std::current_exception();
    } catch (const NotFound&) {
      stop = std::current_exception();
    }
    p.Save(tx);
    return r;
  });
  // Comes after WithTx has returned, so the caller gets the refusal although the earlier
  // placements stay. Exceptions of other kinds pass straight through and skip the Save.
  if (stop) std::rethrow_exception(stop);
  return result;
}

bool IsCapacityConflict(const ExamPlacementConflict& e) {
  return e.which() == ExamPlacementConflict::Case::kCapacityReached;
}

// Placement of the slot's group's unscheduled candidates whose trimmed `field` equals the
// filter.
int AssignByField(Store& store, int64_t exam_task_id, int64_t exam_group_id, int64_t exam_slot_id,
                  const std::string& filter_text, const char* required,
                  std::string ScheduleCandidate::*field) {
  // Trimmed on both sides of the comparison, but case counts. A blank filter is refused up front,
  // since it would otherwise match the candidates whose field is blank.
  const std::string filter = text::TrimSpace(filter_text);
  if (filter.empty()) throw ExamPlanningRefusal(required);
  // The slot ID is $1 of the filter below. That filter loads the slot's whole group as possible
  // candidates, plus whoever sits in the slot, who are needed for a true count and the taken
  // seats.
  pg::Args args;
  args.Add(exam_slot_id);
  return RunPlacement(
      store, exam_task_id, exam_slot_id,
      "(c.exam_group_id = (SELECT s.exam_group_id FROM exam_slots s WHERE s.id = $1)"
      " OR c.exam_slot_id = $1)",
      args, [&](SlotPlacement& p) {
        PlacementSlot& slot = p.SlotInTask(exam_slot_id);
        // A group ID below 1 means the caller named no group, and the slot's own group is used.
        if (exam_group_id >= 1 && exam_group_id != slot.row.group_id) {
          throw ExamPlacementConflict::SlotNotInGroup();
        }
        const int capacity = p.Capacity(slot.row.group_id);
        int placed = 0;
        for (ScheduleCandidate& c : p.Candidates()) {
          // Leaves out candidates who have a slot already, so this fills gaps and moves nobody.
          if (c.group_id != slot.row.group_id || c.slot_id) continue;
          if (text::TrimSpace(c.*field) != filter) continue;
          // A full slot ends the run without an error. With capacity 30, 28 seated and 5 matches,
          // the first 2 in list order are placed and 2 is returned.
          if (slot.count >= capacity) break;
          try {
            p.Place(c, slot);
          } catch (const ExamPlacementConflict& e) {
            // Running out of room is a normal end, while another conflict, such as a taken seat,
            // leaves the walk in place of a count.
            if (IsCapacityConflict(e)) break;
            throw;
          }
          ++placed;
        }
        return placed;
      });
}

}  // namespace

int AutoAssignCandidateSchedules(Store& store, int64_t exam_task_id) {
  pg::Args args;
  args.Add(exam_task_id);
  return RunPlacement(
      store, exam_task_id, std::nullopt, kScheduleTaskCandidates, args, [&](SlotPlacement& p) {
        int total = 0;
        for (const ScheduleGroup& g : p.Groups()) {
          // Checked before the capacity, so a group that has neither slots nor a room is passed
          // over and does not stop the run.
          const std::vector<PlacementSlot*> slots = p.SlotsOfGroup(g.group.id);
          if (slots.empty()) continue;
          // Ends the whole run at this group. Placements in the groups before it are still saved,
          // and the groups after it are not reached.
          if (!g.capacity) {
            throw ExamPlanningRefusal("group " + text::Quote(g.group.name) + ": " +
                                      g.capacity_error);
          }
          const int capacity = *g.capacity;
          // The task check matters because the loaded candidates can include people of another
          // task who sit in one of these slots. Those count towards a slot but are not placed
          // here.
          std::vector<ScheduleCandidate*> waiting;
          for (ScheduleCandidate& c : p.Candidates()) {
            if (c.task_id == exam_task_id && c.group_id == g.group.id && !c.slot_id) {
              waiting.push_back(&c);
            }
          }
          // Shared by the group's candidates and only moved forward, so slots fill one after
          // another by slot number. With capacity 2, slots holding 1 and 0, and 4 candidates
          // waiting, the first goes to slot one, the next two to slot two, and the fourth stays
          // unassigned.
          size_t cursor = 0;
          for (ScheduleCandidate* c : waiting) {
            while (cursor < slots.size()) {
              PlacementSlot& s = *slots[cursor];
              // Skips slots that were full before this run began.
              if (s.count >= capacity) {
                ++cursor;
                continue;
              }
              try {
                p.Place(*c, s);
              } catch (const ExamPlacementConflict& e) {
                // Another conflict is not tried again in the next slot: it ends the run.
                if (!IsCapacityConflict(e)) throw;
                ++cursor;
                continue;
              }
              ++total;
              if (s.count >= capacity) ++cursor;
              break;
            }
            // With the last slot full, the rest of the group stays without a slot and no error is
            // raised. The outer loop goes on to the next group.
            if (cursor >= slots.size()) break;
          }
        }
        return total;
      });
}

int AssignCandidateSchedulesByClass(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                    const std::string& class_name, int64_t exam_slot_id) {
  // The member pointer selects the field to compare, so class and grade share the same rules and
  // differ in the message for a blank filter.
  return AssignByField(store, exam_task_id, exam_group_id, exam_slot_id, class_name,
                       "class_name required", &ScheduleCandidate::class_name);
}

int AssignCandidateSchedulesByGrade(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                    const std::string& grade, int64_t exam_slot_id) {
  return AssignByField(store, exam_task_id, exam_group_id, exam_slot_id, grade, "grade required",
                       &ScheduleCandidate::grade);
}

int BatchAssignCandidateSchedules(Store& store, int64_t exam_task_id,
                                  const std::vector<int64_t>& candidate_ids, int64_t exam_slot_id) {
  // $1 holds the IDs asked for and $2 the slot. Those who sit in the slot are loaded even when not
  // listed, because the seat and capacity checks count them.
  pg::Args args;
  args.Add(ScheduleIDArray(candidate_ids));
  args.Add(exam_slot_id);
  return RunPlacement(store, exam_task_id, exam_slot_id,
                      "(c.id = ANY($1::bigint[]) OR c.exam_slot_id = $2)", args,
                      [&](SlotPlacement& p) {
                        PlacementSlot& slot = p.SlotInTask(exam_slot_id);
                        int placed = 0;
                        // Works in the order given, so when room runs out the earlier IDs keep
                        // their places. Unlike the placement by class or grade, a candidate who
                        // sits in another slot is moved here.
                        for (int64_t id : candidate_ids) {
                          ScheduleCandidate* c = p.FindCandidate(id);
                          if (c == nullptr) throw NotFound();
                          if (c->task_id != exam_task_id) {
                            throw ExamPlanningRefusal("candidate does not belong to task");
                          }
                          p.Place(*c, slot);
                          ++placed;
                        }
                        return placed;
                      });
}

int ClearCandidateSchedules(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                            int64_t exam_slot_id) {
  // Needs no loaded state, since taking candidates out of slots cannot break a seat or capacity
  // rule. An ID of 0 or less switches its filter off: 0 and 0 clear the whole task. Group and seat
  // number stay as stored, and the return value is the number of candidates who had a slot.
  return store.pool.WithTx([&](pg::Work& tx) {
    GuardScheduleTask(tx, exam_task_id);
    return static_cast<int>(
        pg::Exec(tx,
                 "UPDATE exam_candidates SET exam_slot_id = NULL, updated_at = now()"
                 " WHERE exam_task_id = $1 AND exam_slot_id IS NOT NULL"
                 " AND ($2::bigint <= 0 OR exam_group_id = $2)"
                 " AND ($3::bigint <= 0 OR exam_slot_id = $3)",
                 exam_task_id, exam_group_id, exam_slot_id)
            .affected_rows());
  });
}

ExamImportResult ImportCandidateSchedules(Store& store, int64_t exam_task_id,
                                          const std::vector<ExamCandidateScheduleImportRow>& rows) {
  pg::Args args;
  args.Add(exam_task_id);
  return RunPlacement(store, exam_task_id, std::nullopt, kScheduleTaskCandidates, args,
                      [&](SlotPlacement& p) {
                        // The lookup tables are built once for all rows. Among slots of a group
                        // with the same number, the one first in the task's slot order is used,
                        // because emplace keeps the existing entry.
                        std::map<std::string, int64_t> group_by_name;
                        for (const ScheduleGroup& g : p.Groups())
                          group_by_name[g.group.name] = g.group.id;  // later wins
                        std::map<std::pair<int64_t, int64_t>, PlacementSlot*> slot_by_no;
                        for (PlacementSlot& s : p.Slots())
                          slot_by_no.emplace(std::make_pair(s.row.group_id, s.row.slot_no), &s);
                        std::map<std::string, ScheduleCandidate*> by_student_no;
                        for (ScheduleCandidate& c : p.Candidates()) {
                          if (c.task_id == exam_task_id)
                            by_student_no.emplace(c.student_no, &c);  // first wins
                        }

                        ExamImportResult result;
                        auto fail = [&](size_t i, const std::string& why) {
                          ++result.failed;
                          result.errors.push_back(ImportLine(rows[i].line) + why);
                        };
                        // A failed row is skipped and the next one is tried. Rows see the
                        // placements of the rows before them, so when two rows ask for the same
                        // seat in a slot for different students, the second fails.
                        for (size_t i = 0; i < rows.size(); ++i) {
                          const ExamCandidateScheduleImportRow& row = rows[i];
                          const std::string no = text::TrimSpace(row.student_no);
                          if (no.empty()) {
                            fail(i, "student_no required");
                            continue;
                          }
                          auto cand = by_student_no.find(no);
                          if (cand == by_student_no.end()) {
                            fail(i, "student " + text::Quote(no) + " not found");
                            continue;
                          }
                          ScheduleCandidate& c = *cand->second;
                          int64_t group_id = 0;
                          const std::string group_name = text::TrimSpace(row.group_name);
                          // A group named in the row comes first, then the candidate's own group,
                          // which an earlier row may have set. Naming a group other than the
                          // candidate's own gets past this step, but Place refuses it.
                          if (!group_name.empty()) {
                            auto g = group_by_name.find(group_name);
                            if (g == group_by_name.end()) {
                              fail(i, "group " + text::Quote(group_name) + " not found");
                              continue;
                            }
                            group_id = g->second;
                          } else if (c.group_id) {
                            group_id = *c.group_id;
                          } else {
                            fail(i, "group_name required");
                            continue;
                          }
                          if (row.slot_no < 1) {
                            fail(i, "slot_no required");
                            continue;
                          }
                          auto slot = slot_by_no.find({group_id, row.slot_no});
                          if (slot == slot_by_no.end()) {
                            fail(i, "slot " + std::to_string(row.slot_no) + " not found for group");
                            continue;
                          }
                          PlacementSlot& s = *slot->second;
                          std::optional<std::string> seat;
                          const std::string given_seat = examplanning::CandidateSeatNo(row.seat_no);
                          if (!given_seat.empty()) {
                            // Place would refuse this too; testing here lets the message name the
                            // seat.
                            if (SlotPlacement::SeatHeld(s, given_seat, c.id)) {
                              fail(i, "seat " + text::Quote(given_seat) + " taken in slot");
                              continue;
                            }
                            seat = given_seat;
                          }
                          try {
                            // Without a seat in the row, Place keeps the candidate's stored seat
                            // number and checks that one against the slot.
                            p.Place(c, s, seat);
                          } catch (const ExamPlanningRefusal& e) {
                            fail(i, e.what());
                            continue;
                          }
                          ++result.imported;
                        }
                        return result;
                      });
}

ExamScheduleSummary GetExamScheduleSummary(Store& store, int64_t exam_task_id) {
  // The four statements are sent together, and the replies are taken in the order sent. The first
  // exists to report a missing task, which would otherwise look like an empty one.
  pg::Pending task = store.pool.Send("SELECT 1 FROM exam_tasks WHERE id = $1", exam_task_id);
  pg::Pending groups_sent = store.pool.Send(kScheduleGroupsSQL, exam_task_id);
  pg::Pending slots_sent = store.pool.Send(ScheduleSlotSelect() + kScheduleSlotOrder, exam_task_id);
  pg::Pending candidates_sent = store.pool.Send(
      std::string(kScheduleCandidateSelect) + kScheduleTaskCandidates + kScheduleCandidateOrder,
      exam_task_id);
  if (task.Get().empty()) throw NotFound();
  const std::vector<ScheduleGroup> groups = ReadScheduleGroups(groups_sent.Get());
  const std::vector<ScheduleSlot> slots = ReadScheduleSlots(slots_sent.Get());
  const std::vector<ScheduleCandidate> candidates = ReadScheduleCandidates(candidates_sent.Get());

  ExamScheduleSummary out;
  out.task_id = exam_task_id;
  std::unordered_map<int64_t, int> in_slot;
  std::unordered_map<int64_t, std::vector<const ScheduleCandidate*>> of_group;  // in list order
  std::map<std::string, ExamScheduleSummaryCount> by_subject, by_site;
  // The entry is looked up before the key is moved into it, and a new key starts from a fresh
  // count.
  auto add = [](std::map<std::string, ExamScheduleSummaryCount>& to, std::string key,
                bool assigned) {
    ExamScheduleSummaryCount& n = to[key];
    n.key = std::move(key);
    ++n.total_candidates;
    if (assigned) ++n.assigned_count;
  };
  for (const ScheduleCandidate& c : candidates) {
    // Counted before the task check, so people of another task who sit in these slots are
    // included, as they are when a placement tests the capacity. The totals below cover this
    // task's candidates alone.
    if (c.slot_id) ++in_slot[*c.slot_id];
    if (c.task_id != exam_task_id) continue;
    if (c.group_id) of_group[*c.group_id].push_back(&c);
    const bool assigned = c.slot_id.has_value();
    ++out.total_candidates;
    if (assigned) ++out.assigned_count;
    const std::string subject = text::TrimSpace(c.exam_subject);
    // Blank subjects are gathered under one key, so the subject counts still add up to the total.
    // The sites below work the same way.
    add(by_subject, subject.empty() ? "unknown" : subject, assigned);
    const std::string site = text::TrimSpace(c.exam_site_name);
    add(by_site, site.empty() ? "未指定考点" : site, assigned);
  }
  out.unassigned_count = out.total_candidates - out.assigned_count;
  // The maps hand out their entries sorted by key, which fixes the order of both lists.
  for (auto& [key, n] : by_subject) out.by_subject.push_back(std::move(n));
  for (auto& [key, n] : by_site) out.by_site.push_back(std::move(n));

  for (const ScheduleGroup& g : groups) {
    ExamScheduleSummaryGroup sg;
    sg.group_id = g.group.id;
    sg.group_name = g.group.name;
    sg.exam_subject = g.group.paper_subject;
    // Looking up a group without candidates creates an empty list, so the group still appears,
    // with zero counts.
    for (const ScheduleCandidate* c : of_group[g.group.id]) {
      ++sg.total_candidates;
      if (c->slot_id) ++sg.assigned_count;
      // The group's site is the first one in list order that is not empty.
      if (sg.exam_site_name.empty()) sg.exam_site_name = c->exam_site_name;
    }
    sg.unassigned_count = sg.total_candidates - sg.assigned_count;
    for (const ScheduleSlot& s : slots) {
      if (s.group_id != g.group.id) continue;
      // A capacity of 0 stands for a group that has none, since a computed capacity is at least 1.
      sg.slots.push_back({.slot_id = s.id,
                          .slot_no = s.slot_no,
                          .title = s.title,
                          .scheduled_start_at = s.scheduled_start_at,
                          .candidate_count = in_slot[s.id],
                          .capacity = g.capacity.value_or(0)});
    }
    // The slots were read by start time. Sorting by number and keeping ties in place gives the
    // same order that SlotsOfGroup uses.
    std::stable_sort(sg.slots.begin(), sg.slots.end(),
                     [](const ExamScheduleSummarySlot& a, const ExamScheduleSummarySlot& b) {
                       return a.slot_no < b.slot_no;
                     });
    out.groups.push_back(std::move(sg));
  }
  return out;
}

std::vector<ExamScheduleExportRow> ListExamScheduleExportRows(Store& store, int64_t exam_task_id) {
  pg::Pending task = store.pool.Send("SELECT 1 FROM exam_tasks WHERE id = $1", exam_task_id);
  // The slot number is left NULL for unscheduled candidates, while a missing group name becomes
  // ''. The shared order text refers to the aliases c and g, so the query has to keep both.
  pg::Pending sent = store.pool.Send(
      std::string("SELECT c.student_no, COALESCE(g.name, ''), s.slot_no, c.seat_no, c.name,"
                  " c.class_name, c.grade FROM exam_candidates c"
                  " LEFT JOIN exam_groups g ON g.id = c.exam_group_id"
                  " LEFT JOIN exam_slots s ON s.id = c.exam_slot_id"
                  " WHERE c.exam_task_id = $1") +
          kScheduleCandidateOrder,
      exam_task_id);
  if (task.Get().empty()) throw NotFound();
  std::vector<ExamScheduleExportRow> out;
  for (const auto& r : sent.Get()) {
    ExamScheduleExportRow row;
    row.student_no = r[0].as<std::string>();
    row.group_name = r[1].as<std::string>();
    // Without a slot the row keeps the default of its slot_no field, as converting a NULL to int
    // would fail.
    if (!r[2].is_null()) row.slot_no = r[2].as<int>();
    row.seat_no = r[3].as<std::string>();
    row.name = r[4].as<std::string>();
    row.class_name = r[5].as<std::string>();
    row.grade = r[6].as<std::string>();
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace orvella::repository
