/*
 * Works out when and under which number a task's exam slots run, stores them, and reports whether
 * its rooms suffice. One query supplies each group's room, seats, candidates and slots to
 * generation and to the readiness report alike. Generation and import first lock the task, then
 * read its largest slot number, build a plan in memory and hand it to InsertExamSlots in the same
 * transaction. The time rules are plain functions reading hours and dates on a SlotClockZone, so
 * they need no database. A refusal at a group during generation still keeps the slots planned
 * before it.
 */
#include "internal/repository/examplanning/exam_slot_generation.h"

#include <chrono>
#include <climits>
#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_capacity.h"
#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using Clock = std::chrono::system_clock;
using TP = Clock::time_point;
using std::chrono::days;
using std::chrono::minutes;
using std::chrono::seconds;

// The years a start or a rule's date may have, and the longest shift (of the run's interval
// steps, and of the lunch break) a generation applies to a start: together well inside what a time
// point holds (1678 to 2262), so no slot time can overflow.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2200;
// 25 years of 366 days, 13,176,000 minutes. A start in 2200 moved by both the interval steps and
// the lunch break ends by about 2250.
constexpr int64_t kMaxOffsetMinutes = int64_t{25} * 366 * 24 * 60;

// A wall-clock reading on a zone.
struct Civil {
  std::chrono::year_month_day date;
  seconds time_of_day{0};  // whole seconds since midnight
};

// Adds the zone's offset and splits the result at midnight. Both roundings are floors, so a time
// before 1970 still gets a time of day from 0 to 86399: one second before the epoch at offset 0
// reads as 1969-12-31 and 86399.
Civil ToCivil(TP t, const SlotClockZone& zone) {
  const auto local = std::chrono::floor<seconds>(t) + seconds(zone.OffsetAt(t));
  const auto day = std::chrono::floor<days>(local);
  return {std::chrono::year_month_day(day), local - day};
}

int HourOf(TP t, const SlotClockZone& zone) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::hours>(ToCivil(t, zone).time_of_day).count());
}

// The instant a wall-clock reading names on the zone. In the local zone the offset is taken at the
// instant itself (read twice across a change of offset).
TP FromCivil(const Civil& c, const SlotClockZone& zone) {
  // The reading is first taken as if it were UTC, then moved back by the offset: 09:30 at +08:00
  // becomes 09:30Z less 28800 seconds, 01:30Z.
  const TP as_utc = TP(std::chrono::sys_days(c.date)) + c.time_of_day;
  const int first = zone.OffsetAt(as_utc);
  TP t = as_utc - seconds(first);
  // With a fixed offset both reads agree. In the local zone the first may fall on the other side
  // of a daylight saving change, so the offset found at the corrected instant wins.
  const int second = zone.OffsetAt(t);
  if (second != first) t = as_utc - seconds(second);
  return t;
}

bool Digits(std::string_view s) {
  // ParseClock relies on this to refuse a clock that ends in a bare point, as in "09:00:00.".
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// Expects digits only and has no overflow check; the callers test with Digits first and pass at
// most four characters.
int Number(std::string_view s) {
  int n = 0;
  for (char ch : s) n = n * 10 + (ch - '0');
  return n;
}

// "YYYY-MM-DD", a real date within the years slot times may have.
std::optional<std::chrono::year_month_day> ParseDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!Digits(s.substr(0, 4)) || !Digits(s.substr(5, 2)) || !Digits(s.substr(8, 2))) {
    return std::nullopt;
  }
  const int year = Number(s.substr(0, 4));
  const std::chrono::year_month_day d{std::chrono::year(year),
                                      std::chrono::month(Number(s.substr(5, 2))),
                                      std::chrono::day(Number(s.substr(8, 2)))};
  // ok() catches days the month lacks, such as 2025-02-30, which the digit checks let through.
  if (!d.ok() || year < kFirstYear || year > kLastYear) return std::nullopt;
  return d;
}

// "HH:MM:SS" with an optional fraction of a second (dropped).
std::optional<seconds> ParseClock(std::string_view s) {
  if (s.size() < 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  if (!Digits(s.substr(0, 2)) || !Digits(s.substr(3, 2)) || !Digits(s.substr(6, 2))) {
    return std::nullopt;
  }
  // What follows the seconds must be a point and at least one digit, so "09:00:00Z" is refused and
  // "23:59:59.5" reads as 86399 seconds.
  if (s.size() > 8 && (s[8] != '.' || !Digits(s.substr(9)))) return std::nullopt;
  const int h = Number(s.substr(0, 2));
  const int m = Number(s.substr(3, 2));
  const int sec = Number(s.substr(6, 2));
  if (h > 23 || m > 59 || sec > 59) return std::nullopt;
  return seconds(h * 3600 + m * 60 + sec);
}

// ---- Reads shared by generation and readiness

// A room group with what slot planning counts of it.
struct GroupPlanning {
  ExamGroup group;  // id, task, name, room and its name, candidate count
  ExamGroupSeatCounts seats;
  int slot_count = 0;
};

// The counts are separate subqueries, since joining candidates, seat plans and seats together
// would multiply the rows. The LEFT JOIN keeps groups without a room, which generation refuses and
// the report lists. The final order is the one in which generation hands out times and numbers.
const std::string kPlanningGroupsSQL =
    "SELECT g.id, g.name, g.lab_id, COALESCE(l.name, ''),"
    " (SELECT count(*) FROM exam_candidates c WHERE c.exam_group_id = g.id)::int,"
    " (SELECT count(*) FROM exam_group_seat_plans p WHERE p.exam_group_id = g.id)::int,"
    " (SELECT count(*) FROM seats st WHERE st.lab_id = g.lab_id)::int,"
    " (SELECT count(*) FROM exam_slots s WHERE s.exam_task_id = g.exam_task_id"
    "   AND s.exam_group_id = g.id)::int"
    " FROM exam_groups g LEFT JOIN labs l ON l.id = g.lab_id"
    " WHERE g.exam_task_id = $1 ORDER BY g.sort_order, g.id";

// Reads the columns by position, so a change to the select list above must be made here too. It
// takes a finished result because generation runs the query inside its transaction while the
// readiness report sends it on the pool.
std::vector<GroupPlanning> ReadPlanningGroups(const pg::Result& rows, int64_t exam_task_id) {
  std::vector<GroupPlanning> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    GroupPlanning g;
    g.group.id = r[0].as<int64_t>();
    g.group.exam_task_id = exam_task_id;
    g.group.name = r[1].as<std::string>();
    g.group.lab_id = pg::OptInt(r[2]);
    g.group.lab_name = r[3].as<std::string>();
    g.group.candidate_count = r[4].as<int>();
    g.seats = {.seat_plans = r[5].as<int>(), .room_seats = r[6].as<int>()};
    g.slot_count = r[7].as<int>();
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<GroupPlanning> PlanningGroups(pg::Tx& tx, int64_t exam_task_id) {
  return ReadPlanningGroups(pg::Exec(tx, kPlanningGroupsSQL, exam_task_id), exam_task_id);
}

// Slots a group needs at its capacity: one without candidates.
int RequiredSlots(int candidates, int capacity) {
  if (candidates <= 0) return 1;
  // Rounds up in integers: 61 candidates at 30 seats give 90 / 30 = 3 slots, 60 give 89 / 30 = 2.
  // The capacity is the divisor and must be above 0.
  return (candidates + capacity - 1) / capacity;
}

// max over no rows is NULL; COALESCE makes it 0, so a task's first slot gets number 1.
const std::string kMaxSlotNoSQL =
    "SELECT COALESCE(max(slot_no), 0) FROM exam_slots WHERE exam_task_id = $1";

int MaxSlotNo(pg::Tx& tx, int64_t exam_task_id) {
  return pg::Exec(tx, kMaxSlotNoSQL, exam_task_id)[0][0].as<int>();
}

bool YearInRange(TP t, const SlotClockZone& zone) {
  const int year = static_cast<int>(ToCivil(t, zone).date.year());
  return year >= kFirstYear && year <= kLastYear;
}

// Takes 64 bits because the number it names is one that does not fit the column; the wording is
// that of PostgreSQL's own error.
std::string OutOfRange(int64_t n) {
  return "value \"" + std::to_string(n) + "\" is out of range for type integer";
}

// ---- Home-school grouping

// Gives the task's ungrouped candidates groups by home school (AssignGroupsByHomeSchool) over
// the groups with a room whose capacity reads: three reads and one write, whatever the number
// of candidates.
void AutoAssignCandidatesByHomeSchool(pg::Tx& tx, int64_t exam_task_id,
                                      const std::vector<GroupPlanning>& groups) {
  std::vector<int64_t> eligible;
  for (const GroupPlanning& g : groups) {
    if (!g.group.lab_id) continue;
    try {
      // Called only for its refusal: the capacity is not used, and a group that throws is left out
      // of the assignment instead of stopping it.
      GroupSchedulingCapacity(g.group, g.seats);
    } catch (const ExamPlanningRefusal&) {
      continue;
    }
    eligible.push_back(g.group.id);
  }
  // Without groups AssignGroupsByHomeSchool returns an empty list, and to[i] below would read past
  // its end.
  if (eligible.empty()) return;
  std::vector<std::string> eligible_text;
  for (int64_t id : eligible) eligible_text.push_back(std::to_string(id));

  std::vector<UngroupedCandidate> ungrouped;
  // Ordering by school and then ID makes the round-robin repeatable for the same candidates and
  // groups.
  for (const auto& r : pg::Exec(tx,
                                "SELECT id, home_school_name FROM exam_candidates"
                                " WHERE exam_task_id = $1 AND exam_group_id IS NULL"
                                " ORDER BY home_school_name, id",
                                exam_task_id)) {
    ungrouped.push_back({r[0].as<int64_t>(), r[1].as<std::string>()});
  }
  if (ungrouped.empty()) return;
  std::vector<GroupHomeSchool> held;
  // The schools already present in the eligible groups, so that newcomers join their schoolmates.
  for (const auto& r :
       pg::Exec(tx,
                "SELECT DISTINCT exam_group_id, home_school_name FROM exam_candidates"
                " WHERE exam_group_id = ANY($1::bigint[])",
                pg::ArrayLiteral(eligible_text))) {
    held.push_back({r[0].as<int64_t>(), r[1].as<std::string>()});
  }
  const std::vector<int64_t> to = AssignGroupsByHomeSchool(eligible, held, ungrouped);
  std::vector<std::string> ids, group_ids;
  for (std::size_t i = 0; i < ungrouped.size(); ++i) {
    ids.push_back(std::to_string(ungrouped[i].id));
    group_ids.push_back(std::to_string(to[i]));
  }
  // unnest walks both arrays in step, giving one candidate and group pair per position for a
  // single UPDATE. The repeated IS NULL test leaves alone a candidate who got a group after the
  // read above.
  pg::Exec(tx,
           "UPDATE exam_candidates c SET exam_group_id = v.g, updated_at = now()"
           " FROM unnest($1::bigint[], $2::bigint[]) AS v(id, g)"
           " WHERE c.id = v.id AND c.exam_group_id IS NULL",
           pg::ArrayLiteral(ids), pg::ArrayLiteral(group_ids));
}

// The grouping as a step that may fail without ending the generation: its statements run under a
// savepoint, rolled back when one fails.
void TryAutoAssignCandidatesByHomeSchool(pg::Tx& tx, int64_t exam_task_id,
                                         const std::vector<GroupPlanning>& groups) {
  // After a failed statement PostgreSQL refuses further ones in the transaction until a rollback.
  // The savepoint limits that rollback to the grouping, so the generation can go on.
  tx.exec("SAVEPOINT home_school_grouping");
  // Only SQL errors are passed over; another exception leaves through here and ends the
  // generation.
  try {
    AutoAssignCandidatesByHomeSchool(tx, exam_task_id, groups);
  } catch (const pg::SqlError& e) {
    SkipStep("group candidates by home school", e, {{"exam_task_id", exam_task_id}});
    tx.exec("ROLLBACK TO SAVEPOINT home_school_grouping");
    return;
  }
  tx.exec("RELEASE SAVEPOINT home_school_grouping");
}

// Each group's main home school: the non-empty name most of its candidates in the task have.
std::map<int64_t, std::string> MainHomeSchools(pg::Tx& tx, int64_t exam_task_id) {
  std::map<int64_t, std::string> out;
  // DISTINCT ON keeps the first row of each group, and the order puts the largest count first,
  // then the name on a tie. Five candidates from A and three from B map the group to A. A group
  // with only empty names gets no entry, so no date rule moves its slots.
  for (const auto& r :
       pg::Exec(tx,
                "SELECT DISTINCT ON (exam_group_id) exam_group_id, home_school_name"
                " FROM exam_candidates WHERE exam_task_id = $1 AND exam_group_id IS NOT NULL"
                " AND home_school_name <> '' GROUP BY exam_group_id, home_school_name"
                " ORDER BY exam_group_id, count(*) DESC, home_school_name",
                exam_task_id)) {
    out[r[0].as<int64_t>()] = r[1].as<std::string>();
  }
  return out;
}

// Deletes the task's slots without a session; when some went and none is left, the task goes back
// to "grouping". Returns the number deleted.
int DeleteFreeSlots(pg::Tx& tx, ExamSlotTaskLock& task) {
  const auto deleted = static_cast<int>(
      pg::Exec(tx, "DELETE FROM exam_slots WHERE exam_task_id = $1 AND session_id IS NULL", task.id)
          .affected_rows());
  // The short circuit leaves the status alone when nothing was deleted, even if the task has no
  // slots. Slots with a session survive the deletion and make NOT EXISTS false.
  if (deleted > 0 &&
      pg::Exec(tx,
               "UPDATE exam_tasks SET status = 'grouping', updated_at = now() WHERE id = $1"
               " AND NOT EXISTS (SELECT 1 FROM exam_slots WHERE exam_task_id = $1)",
               task.id)
              .affected_rows() > 0) {
    // The copy in memory must follow the row, since an import with `replace` passes this same
    // object on to InsertExamSlots.
    task.status = "grouping";
  }
  return deleted;
}

}  // namespace

int SlotClockZone::OffsetAt(TP t) const {
  if (offset_seconds) return *offset_seconds;
  const std::time_t tt = Clock::to_time_t(std::chrono::floor<seconds>(t));
  std::tm tm{};
  // Fills the caller's own buffer, where localtime would use one shared between threads. The
  // resulting tm_gmtoff includes daylight saving, so the offset depends on `t`.
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

TP ApplyLunchBreak(TP start, TP slot, int lunch_minutes, int lunch_hour,
                   const SlotClockZone& zone) {
  if (lunch_minutes <= 0) return slot;
  // Hours of the day are compared, not dates. With a start at 08:00 and lunch at 12, a 13:00 slot
  // on the next day is pushed too, and a 09:00 one is not.
  if (HourOf(start, zone) < lunch_hour && HourOf(slot, zone) >= lunch_hour) {
    return slot + minutes(lunch_minutes);
  }
  return slot;
}

TP ApplySchoolDateRule(TP slot, const std::string& main_home_school,
                       const std::vector<SchoolDateRule>& rules, const SlotClockZone& zone) {
  if (rules.empty() || main_home_school.empty()) return slot;
  for (const SchoolDateRule& rule : rules) {
    if (text::TrimSpace(rule.home_school_name) != main_home_school) continue;
    const auto date = ParseDate(text::TrimSpace(rule.date));
    // An unreadable date skips just this rule, so a later rule for the same school can still
    // apply.
    if (!date) continue;
    // Goes back through the zone, so the clock time holds even when the offset on the new date
    // differs.
    return FromCivil({*date, ToCivil(slot, zone).time_of_day}, zone);
  }
  return slot;
}

std::vector<int64_t> AssignGroupsByHomeSchool(const std::vector<int64_t>& groups,
                                              const std::vector<GroupHomeSchool>& held,
                                              const std::vector<UngroupedCandidate>& ungrouped) {
  std::vector<int64_t> out;
  if (groups.empty()) return out;
  // The first group, in group order, holding each home school.
  std::map<std::string, int64_t> holder;
  // With the groups in the outer loop, group order decides whatever the order of `held`; emplace
  // does not overwrite, so the first holder stays.
  for (int64_t g : groups) {
    for (const GroupHomeSchool& h : held) {
      if (h.group_id == g) holder.emplace(h.home_school_name, g);
    }
  }
  std::size_t turn = 0;
  out.reserve(ungrouped.size());
  for (const UngroupedCandidate& c : ungrouped) {
    auto it = holder.find(c.home_school_name);
    if (it == holder.end()) {
      // The turn moves only when a new school appears. With groups 10 and 20 and new schools A, A,
      // B, C the result is 10, 10, 20, 10; storing the school here is what keeps the second A with
      // the first.
      it = holder.emplace(c.home_school_name, groups[turn % groups.size()]).first;
      ++turn;
    }
    out.push_back(it->second);
  }
  return out;
}

bool ParseSlotStart(std::string_view text, std::optional<TP>& out) {
  const std::string s = text::TrimSpace(text);
  // Cleared before the first return, so a refused text leaves no earlier value behind.
  out.reset();
  if (s.empty()) return true;
  if (std::optional<TP> t = text::TryParseRFC3339(s)) {
    out = t;
    return true;
  }
  if (s.size() < 19 || s[10] != ' ') return false;
  const auto date = ParseDate(std::string_view(s).substr(0, 10));
  const auto clock = ParseClock(std::string_view(s).substr(11));
  if (!date || !clock) return false;
  out = FromCivil({*date, *clock}, SlotClockZone{});
  return true;
}

int CountExamSlotsForGroup(Store& store, int64_t exam_task_id, int64_t exam_group_id) {
  return store.pool
      .QueryRow(
          "SELECT count(*)::int FROM exam_slots WHERE exam_task_id = $1"
          " AND exam_group_id = $2",
          exam_task_id, exam_group_id)[0]
      .as<int>();
}

// Reads without the task's lock, so the number may be outdated once returned; generation and
// import use MaxSlotNo under the lock instead.
int MaxExamSlotNo(Store& store, int64_t exam_task_id) {
  return store.pool.QueryRow(kMaxSlotNoSQL, exam_task_id)[0].as<int>();
}

std::vector<ExamSlot> GenerateExamSlotsWithPolicy(Store& store, int64_t exam_task_id, TP start,
                                                  const SlotClockZone& zone, int interval_minutes,
                                                  const SchedulePolicy& policy) {
  std::optional<ExamPlanningRefusal> stopped;
  const std::vector<int64_t> ids = store.pool.WithTx([&](pg::Work& tx) {
    // The lock comes before the reads, because the plan is built on slot counts and a largest
    // number that must still hold when it is inserted.
    ExamSlotTaskLock task = LockExamTaskForSlots(tx, exam_task_id);
    // With neither interval set, a 90-minute task gets 105 minutes. The int64_t keeps the sum and
    // the later products clear of int overflow.
    int64_t interval = interval_minutes > 0          ? interval_minutes
                       : policy.interval_minutes > 0 ? policy.interval_minutes
                                                     : int64_t{task.duration_minutes} + 15;
    std::vector<GroupPlanning> groups = PlanningGroups(tx, exam_task_id);
    if (groups.empty()) throw ExamPlanningRefusal("no groups to schedule");
    if (policy.same_home_school) {
      TryAutoAssignCandidatesByHomeSchool(tx, exam_task_id, groups);
      // Read again because the grouping may have changed the candidate counts, and with them the
      // slots needed.
      groups = PlanningGroups(tx, exam_task_id);
    }
    // Queried after the grouping, so newly placed candidates count towards their group's main
    // school.
    const std::map<int64_t, std::string> main_schools = policy.school_date_rules.empty()
                                                            ? std::map<int64_t, std::string>{}
                                                            : MainHomeSchools(tx, exam_task_id);
    const int lunch_hour = policy.lunch_after_hour > 0 ? policy.lunch_after_hour : 12;
    // Must precede the offsets: the bound of kMaxOffsetMinutes prevents overflow only for a start
    // within these years.
    if (!YearInRange(start, zone)) throw ExamPlanningRefusal("slot start out of range");
    int64_t next_no = int64_t{MaxSlotNo(tx, exam_task_id)} + 1;
    // Runs on across groups: if the first group gets two new slots, the second group's first slot
    // lies two intervals after the start.
    int64_t index = 0;
    std::vector<NewExamSlot> plan;
    try {
      for (const GroupPlanning& g : groups) {
        const std::string quoted = text::Quote(g.group.name);
        if (!g.group.lab_id) throw ExamPlanningRefusal("group " + quoted + " has no lab assigned");
        int capacity = 0;
        try {
          capacity = GroupSchedulingCapacity(g.group, g.seats);
        } catch (const ExamPlanningRefusal& e) {
          throw ExamPlanningRefusal("group " + quoted + ": " + e.what());
        }
        const int required = RequiredSlots(g.group.candidate_count, capacity);
        // Does not run when the group has enough slots; with 3 required and 1 present it runs for
        // k = 0 and 1.
        for (int k = 0; k < required - g.slot_count; ++k) {
          const int64_t offset = index * interval;
          if (offset > kMaxOffsetMinutes || offset < -kMaxOffsetMinutes ||
              policy.lunch_break_minutes > kMaxOffsetMinutes) {
            throw ExamPlanningRefusal("slot start out of range");
          }
          // next_no has 64 bits so that INT_MAX + 1 can be held and refused before the cast to int
          // below.
          if (next_no > INT_MAX) throw ExamPlanningRefusal(OutOfRange(next_no));
          ++index;
          // Counted from the run's start, not from the previous pushed slot, so the break enters
          // once. From 08:00 at 105 minutes, index 2 gives 11:30 and index 3 gives 13:15, which a
          // 60-minute break makes 14:15.
          TP at = start + minutes(offset);
          at = ApplyLunchBreak(start, at, policy.lunch_break_minutes, lunch_hour, zone);
          const auto school = main_schools.find(g.group.id);
          if (school != main_schools.end()) {
            at = ApplySchoolDateRule(at, school->second, policy.school_date_rules, zone);
          }
          std::string title = task.name + "-" + g.group.name;
          // This number counts within the group, while slot_no counts within the task: with one
          // slot present, the first new title ends in "第2场".
          if (required >= 2) title += "-第" + std::to_string(g.slot_count + k + 1) + "场";
          plan.push_back({.exam_group_id = g.group.id,
                          .slot_no = static_cast<int>(next_no++),
                          .title = std::move(title),
                          .scheduled_start_at = at});
        }
      }
    } catch (const ExamPlanningRefusal& e) {
      // The run stops here; what was planned for the groups before stays.
      stopped = e;
    }
    return InsertExamSlots(tx, task, plan);
  });
  // Thrown only after the transaction has ended; thrown from inside the callback, it would undo
  // the slots of the earlier groups.
  if (stopped) throw *stopped;
  return GetExamSlots(store, ids);
}

int DeleteAllExamSlots(Store& store, int64_t exam_task_id) {
  return store.pool.WithTx([&](pg::Work& tx) {
    ExamSlotTaskLock task = LockExamTaskForSlots(tx, exam_task_id);
    const int deleted = DeleteFreeSlots(tx, task);
    if (deleted == 0) throw ExamPlanningRefusal("no deletable slots");
    return deleted;
  });
}

ExamImportResult ImportExamTaskSlots(Store& store, int64_t exam_task_id,
                                     const std::vector<ExamSlotImportRow>& rows, bool replace) {
  ExamImportResult out;
  // The transaction is handled here rather than through WithTx, because some paths return a result
  // and still must not commit.
  pg::Pool::Conn conn = store.pool.Acquire();
  pg::Work tx(*conn);  // rolled back unless a row was imported
  ExamSlotTaskLock task = LockExamTaskForSlots(tx, exam_task_id);
  // Done before the largest number is read, so numbering goes on from the slots that remain: if
  // only number 2 has a session, the next is 3.
  if (replace) DeleteFreeSlots(tx, task);
  struct Group {
    int64_t id = 0;
    bool has_lab = false;
  };
  std::map<std::string, Group> by_name;  // the later group of one name wins
  for (const auto& r : pg::Exec(tx,
                                "SELECT id, name, lab_id IS NOT NULL FROM exam_groups"
                                " WHERE exam_task_id = $1 ORDER BY sort_order, id",
                                exam_task_id)) {
    by_name[r[1].as<std::string>()] = {r[0].as<int64_t>(), r[2].as<bool>()};
  }
  int64_t max_no = MaxSlotNo(tx, exam_task_id);
  std::vector<NewExamSlot> plan;
  for (const ExamSlotImportRow& row : rows) {
    const std::string line = "line " + std::to_string(row.line) + ": ";
    auto fail = [&](const std::string& why) {
      ++out.failed;
      out.errors.push_back(line + why);
    };
    const std::string name = text::TrimSpace(row.group_name);
    if (name.empty()) {
      fail("group_name required");
      continue;
    }
    const auto group = by_name.find(name);
    if (group == by_name.end()) {
      fail("group " + text::Quote(name) + " not found");
      continue;
    }
    if (!group->second.has_lab) {
      fail("group " + text::Quote(name) + " has no lab");
      continue;
    }
    // A number above 0 is taken as given, even if it repeats. With a largest number of 5, rows
    // asking for 0, 10 and 0 get 6, 10 and 11, because max_no rises with each accepted row.
    const int64_t slot_no = row.slot_no > 0 ? row.slot_no : max_no + 1;
    if (slot_no > INT_MAX) {
      fail(OutOfRange(slot_no));
      continue;
    }
    std::string title = text::TrimSpace(row.title);
    if (title.empty()) title = task.name + "-" + name;
    // PostgreSQL text cannot hold a NUL byte; caught here, it costs one row instead of failing the
    // insert of the whole plan.
    if (title.find('\0') != std::string::npos) {
      fail(kNulByteRefusal);
      continue;
    }
    std::optional<TP> start;
    if (!ParseSlotStart(row.scheduled_start_at, start)) {
      fail("invalid scheduled_start_at");
      continue;
    }
    plan.push_back({.exam_group_id = group->second.id,
                    .slot_no = static_cast<int>(slot_no),
                    .title = std::move(title),
                    .scheduled_start_at = start});
    if (slot_no > max_no) max_no = slot_no;
    ++out.imported;
  }
  // Leaves without a commit, which also takes back the deletion made for a replacement.
  if (plan.empty()) return out;
  if (replace && out.failed > 0) {
    out.imported = 0;  // a replacement takes the whole file or nothing
    return out;
  }
  InsertExamSlots(tx, task, plan);
  tx.commit();
  return out;
}

ExamScheduleReadiness GetExamScheduleReadiness(Store& store, int64_t exam_task_id) {
  // Both statements are sent before either result is asked for. This one tells a missing task from
  // one without groups, as the group query returns no rows for both.
  pg::Pending task = store.pool.Send("SELECT 1 FROM exam_tasks WHERE id = $1", exam_task_id);
  pg::Pending groups = store.pool.Send(kPlanningGroupsSQL, exam_task_id);
  if (task.Get().empty()) throw NotFound();
  ExamScheduleReadiness out;
  out.task_id = exam_task_id;
  const std::vector<GroupPlanning> planning = ReadPlanningGroups(groups.Get(), exam_task_id);
  out.total_groups = static_cast<int>(planning.size());
  if (planning.empty()) {
    out.issues.push_back("尚未创建考场分组");
    return out;
  }
  for (const GroupPlanning& g : planning) {
    ExamScheduleGroupReadiness r;
    r.group_id = g.group.id;
    r.group_name = g.group.name;
    r.lab_name = g.group.lab_name;
    r.candidate_count = g.group.candidate_count;
    r.seat_plan_count = g.seats.seat_plans;
    out.configured_seats += r.seat_plan_count;
    if (!g.group.lab_id) {
      r.issues.push_back("未绑定实验室");
      out.issues.push_back("分组「" + g.group.name + "」未绑定实验室");
    } else {
      ++out.total_rooms;
      try {
        // On a refusal seat_capacity stays 0, so the group gets no required slots below and
        // RequiredSlots is not called with a zero divisor.
        r.seat_capacity = GroupSchedulingCapacity(g.group, g.seats);
        out.total_seat_capacity += r.seat_capacity;
      } catch (const ExamPlanningRefusal& e) {
        r.issues.push_back(e.what());
        out.issues.push_back("分组「" + g.group.name + "」：" + e.what());
      }
    }
    out.total_candidates += r.candidate_count;
    if (r.seat_capacity > 0) {
      r.required_sessions = RequiredSlots(r.candidate_count, r.seat_capacity);
      out.required_sessions += r.required_sessions;
    }
    r.existing_sessions = g.slot_count;
    out.existing_sessions += r.existing_sessions;
    // Noted on the group alone. is_ready looks at the task's own list, so missing slots do not
    // make the task unready.
    if (r.required_sessions > 0 && r.existing_sessions < r.required_sessions) {
      r.issues.push_back("需 " + std::to_string(r.required_sessions) + " 场，当前 " +
                         std::to_string(r.existing_sessions) + " 场");
    }
    out.groups.push_back(std::move(r));
  }
  if (out.total_candidates == 0) out.issues.push_back("尚无考生");
  // When no group has a seat plan, the rooms' capacity is reported in its place: rooms of 30 and
  // 28 give 58.
  if (out.configured_seats == 0 && out.total_seat_capacity > 0) {
    out.configured_seats = out.total_seat_capacity;
  }
  out.is_ready = out.issues.empty() && out.total_rooms > 0 && out.total_seat_capacity > 0;
  return out;
}

}  // namespace orvella::repository
