/*
 * Builds and rebuilds the local copy of an upper exam task with SQL run on the caller's
 * transaction, so the steps take effect or roll back together. The row lock yields the local ID
 * and applied version; when there is no row, the insert supplies the ID, and an existing task is
 * overwritten by the update. That ID then keys the content replacement, which needs the task row
 * to exist. Replacement runs from groups to candidates to seat plans, because the later steps look
 * up the local group IDs made by the first. Lists are sent as parallel arrays that PostgreSQL
 * unnests into rows.
 */
#include "internal/repository/examplanning/exam_task_upper.h"

#include <algorithm>
#include <map>
#include <utility>

#include "internal/repository/examplanning/exam_candidate.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// An absent time becomes empty text, which the statements turn into NULL with NULLIF before the
// cast; casting the empty text itself to timestamptz would fail.
std::string TimeText(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? text::FormatRFC3339Nano(*t) : std::string();
}

// The bound values of the task's own columns after the name ($1): $2 … $16.
constexpr char kTaskValues[] =
    "$2, $3, $4, $5, $6, $7, NULLIF($8, '')::timestamptz, NULLIF($9, '')::timestamptz,"
    " $10, $11, $12, $13, $14, $15, $16::jsonb";

}  // namespace

// The lock lasts until the caller's transaction ends, so the status and version read here cannot
// change under it. When no row matches, nothing is locked, and two imports can both get none; the
// conflict clause of the insert settles that case.
std::optional<LockedUpperExamTask> LockExamTaskByUpperID(pg::Tx& tx, int64_t upper_exam_task_id) {
  pg::Result rows = pg::Exec(tx,
                             "SELECT id, status, upper_publication_version FROM exam_tasks"
                             " WHERE upper_exam_task_id = $1 FOR UPDATE",
                             upper_exam_task_id);
  if (rows.empty()) return std::nullopt;
  return LockedUpperExamTask{.id = rows[0][0].as<int64_t>(),
                             .status = rows[0][1].as<std::string>(),
                             .applied_version = rows[0][2].as<int>()};
}

// The conflict target repeats the predicate of a partial unique index, which PostgreSQL needs in
// order to match that index. A conflicting insert still in progress elsewhere is waited for; if it
// commits, DO NOTHING returns no row and the result is none. The shared placeholders end at $16,
// so the upper task ID is $17 and the creator $18, with a zero creator stored as NULL.
std::optional<int64_t> InsertUpperExamTask(pg::Tx& tx, const UpperExamTaskFields& f) {
  pg::Result rows = pg::Exec(
      tx,
      std::string("INSERT INTO exam_tasks (name, subject, grade_level, experiment_id,"
                  " question_bank_id, duration_minutes, remark, plan_start_at, plan_end_at,"
                  " identity_auth_mode, organizer, exam_type, upper_publication_id,"
                  " upper_publication_version, admission_mode, schedule_policy_json,"
                  " upper_exam_task_id, created_by, status, source, admission_mode_locked)"
                  " VALUES ($1, ") +
          kTaskValues +
          ", $17, $18, 'draft', 'upper', true)"
          " ON CONFLICT (upper_exam_task_id) WHERE upper_exam_task_id IS NOT NULL DO NOTHING"
          " RETURNING id",
      f.name, f.subject, f.grade_level, f.experiment_id, f.question_bank_id, f.duration_minutes,
      f.remark, TimeText(f.plan_start_at), TimeText(f.plan_end_at), f.identity_auth_mode,
      f.organizer, f.exam_type, f.upper_publication_id, f.upper_publication_version,
      f.admission_mode, f.schedule_policy_json, f.upper_exam_task_id, pg::NullIfZero(f.created_by));
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

// Here $17 is the local task ID, unlike in the insert. The status test sits in the WHERE clause,
// so check and write are one step; false also results when no task has this ID. Status, source,
// creator and upper task ID are left as they are.
bool UpdateUpperExamTask(pg::Tx& tx, int64_t task_id, const UpperExamTaskFields& f) {
  return pg::Exec(tx,
                  std::string("UPDATE exam_tasks SET (name, subject, grade_level, experiment_id,"
                              " question_bank_id, duration_minutes, remark, plan_start_at,"
                              " plan_end_at, identity_auth_mode, organizer, exam_type,"
                              " upper_publication_id, upper_publication_version, admission_mode,"
                              " schedule_policy_json) = ($1, ") +
                      kTaskValues +
                      "), admission_mode_locked = true, updated_at = now()"
                      " WHERE id = $17 AND status IN ('draft', 'grouping')",
                  f.name, f.subject, f.grade_level, f.experiment_id, f.question_bank_id,
                  f.duration_minutes, f.remark, TimeText(f.plan_start_at), TimeText(f.plan_end_at),
                  f.identity_auth_mode, f.organizer, f.exam_type, f.upper_publication_id,
                  f.upper_publication_version, f.admission_mode, f.schedule_policy_json, task_id)
             .affected_rows() > 0;
}

// The task's status is not checked here and is overwritten at the end, so the caller must already
// know that the task may be rebuilt. Rows that refer to groups are deleted before the groups
// themselves.
void ReplaceUpperExamTaskContent(pg::Tx& tx, int64_t task_id, const UpperExamTaskContent& c) {
  pg::Exec(tx, "DELETE FROM exam_group_seat_plans WHERE exam_task_id = $1", task_id);
  pg::Exec(tx, "DELETE FROM exam_group_draw_staff WHERE exam_task_id = $1", task_id);
  pg::Exec(tx, "DELETE FROM exam_candidates WHERE exam_task_id = $1", task_id);
  pg::Exec(tx, "DELETE FROM exam_groups WHERE exam_task_id = $1", task_id);

  // Groups, in item order; their new IDs follow that order.
  std::map<int64_t, int64_t> local_of;  // upper group ID -> local ID
  std::map<std::string, int64_t> by_name;
  if (!c.groups.empty()) {
    // One array per column, with position i in each belonging to group i. Every loop pass must
    // push to all of them, since unnest pads a shorter array with NULL and would shift values
    // between groups. Numbers travel as text and are cast in the SELECT.
    std::vector<std::string> names, grades, classes, subjects, starts, ends, orders, remarks,
        counts;
    for (const UpperExamGroup& g : c.groups) {
      names.push_back(g.name);
      grades.push_back(g.grade);
      classes.push_back(g.class_name);
      subjects.push_back(g.paper_subject);
      starts.push_back(TimeText(g.plan_start_at));
      ends.push_back(TimeText(g.plan_end_at));
      orders.push_back(std::to_string(g.sort_order));
      remarks.push_back(g.remark);
      counts.push_back(std::to_string(g.student_count));
    }
    pg::Result ids = pg::Exec(
        tx,
        "INSERT INTO exam_groups (exam_task_id, name, grade, class_name, paper_subject,"
        " plan_start_at, plan_end_at, sort_order, remark, student_count)"
        " SELECT $1, u.name, u.grade, u.class_name, u.subject, NULLIF(u.s, '')::timestamptz,"
        " NULLIF(u.e, '')::timestamptz, u.ord::int, u.remark, u.cnt::int"
        " FROM unnest($2::text[], $3::text[], $4::text[], $5::text[], $6::text[], $7::text[],"
        " $8::text[], $9::text[], $10::text[]) WITH ORDINALITY"
        " AS u(name, grade, class_name, subject, s, e, ord, remark, cnt, n)"
        " ORDER BY u.n RETURNING id",
        task_id, pg::ArrayLiteral(names), pg::ArrayLiteral(grades), pg::ArrayLiteral(classes),
        pg::ArrayLiteral(subjects), pg::ArrayLiteral(starts), pg::ArrayLiteral(ends),
        pg::ArrayLiteral(orders), pg::ArrayLiteral(remarks), pg::ArrayLiteral(counts));
    std::vector<int64_t> new_ids;
    for (const pg::Row& r : ids) new_ids.push_back(r[0].as<int64_t>());
    // RETURNING order is not relied on: IDs are handed out in item order, so sorting restores the
    // pairing. If 42, 41, 43 came back, groups 0, 1, 2 get 41, 42, 43.
    std::sort(new_ids.begin(), new_ids.end());
    std::vector<int64_t> staff_groups, staff_users;
    for (size_t i = 0; i < c.groups.size() && i < new_ids.size(); ++i) {
      local_of[c.groups[i].upper_group_id] = new_ids[i];
      // A repeated name overwrites the earlier entry, so seat plans go to the later group, while
      // candidates still find their own through the upper ID.
      by_name[c.groups[i].name] = new_ids[i];
      if (c.groups[i].draw_staff_user_id > 0) {
        staff_groups.push_back(new_ids[i]);
        staff_users.push_back(c.groups[i].draw_staff_user_id);
      }
    }
    if (!staff_groups.empty()) {
      pg::Exec(tx,
               "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
               " SELECT $1, u.g, u.u FROM unnest($2::bigint[], $3::bigint[]) AS u(g, u)"
               " ON CONFLICT (exam_group_id, user_id) DO NOTHING",
               task_id, pg::IntArrayLiteral(staff_groups), pg::IntArrayLiteral(staff_users));
    }
  }

  // Candidates, each into the group made for its upper group.
  std::vector<std::string> cg, f[14];
  for (const UpperExamCandidate& x : c.candidates) {
    auto g = local_of.find(x.upper_group_id);
    // A candidate whose upper group was not created is dropped without an error.
    if (g == local_of.end()) continue;
    cg.push_back(std::to_string(g->second));
    // The order must match the INSERT's column list: entry i goes to f[i] and is bound as $(i+3).
    // For example, the ID-card number is entry 6, bound as $9 and read as u.g2.
    const std::string* v[14] = {&x.student_no,
                                &x.name,
                                &x.grade,
                                &x.class_name,
                                &x.exam_site_name,
                                &x.home_school_name,
                                &x.id_card_no,
                                &x.registration_no,
                                &x.admission_ticket_no,
                                &x.student_record_no,
                                &x.gender,
                                &x.ethnicity,
                                &x.exam_subject,
                                &x.remark};
    for (int i = 0; i < 14; ++i) f[i].push_back(*v[i]);
  }
  if (!cg.empty()) {
    pg::Exec(tx,
             "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name, grade,"
             " class_name, exam_site_name, home_school_name, id_card_no, registration_no,"
             " admission_ticket_no, student_record_no, gender, ethnicity, exam_subject, remark)"
             " SELECT $1, u.g::bigint, u.a, u.b, u.c, u.d, u.e, u.f, u.g2, u.h, u.i, u.j, u.k,"
             " u.l, u.m, u.n FROM unnest($2::text[], $3::text[], $4::text[], $5::text[],"
             " $6::text[], $7::text[], $8::text[], $9::text[], $10::text[], $11::text[],"
             " $12::text[], $13::text[], $14::text[], $15::text[], $16::text[]) WITH ORDINALITY"
             " AS u(g, a, b, c, d, e, f, g2, h, i, j, k, l, m, n, ord) ORDER BY u.ord",
             task_id, pg::ArrayLiteral(cg), pg::ArrayLiteral(f[0]), pg::ArrayLiteral(f[1]),
             pg::ArrayLiteral(f[2]), pg::ArrayLiteral(f[3]), pg::ArrayLiteral(f[4]),
             pg::ArrayLiteral(f[5]), pg::ArrayLiteral(f[6]), pg::ArrayLiteral(f[7]),
             pg::ArrayLiteral(f[8]), pg::ArrayLiteral(f[9]), pg::ArrayLiteral(f[10]),
             pg::ArrayLiteral(f[11]), pg::ArrayLiteral(f[12]), pg::ArrayLiteral(f[13]));
    // Linked to the school's students as the school's own candidates are.
    LinkExamTaskCandidatesToIdentities(tx, task_id);
  }

  // Seat plans: their group by the item group's name; one row per group and seat, last wins.
  std::map<int64_t, std::string> name_of;
  // Seat plans resolve in two steps, upper ID to name and name to local ID, so a plan may name a
  // group that was not itself created. If upper groups 7 and 9 are both "A" and only 9 was
  // created, as local 43, a plan for 7 lands in 43.
  for (size_t i = 0; i < c.item_group_ids.size() && i < c.item_group_names.size(); ++i) {
    name_of[c.item_group_ids[i]] = c.item_group_names[i];
  }
  std::map<std::pair<int64_t, std::string>, std::pair<int64_t, std::string>> plans;
  std::vector<std::pair<int64_t, std::string>> order;
  for (const UpperExamSeatPlan& p : c.seat_plans) {
    auto n = name_of.find(p.upper_group_id);
    if (n == name_of.end()) continue;
    auto g = by_name.find(n->second);
    // Trimming comes before the key is built, so " 12" and "12" count as the same seat.
    const std::string seat = text::TrimSpace(p.seat_no);
    if (g == by_name.end() || seat.empty()) continue;
    auto key = std::make_pair(g->second, seat);
    // The key is listed only on first sight, but its value is replaced each time. Plans for group
    // 43, seat "12" with bank 5 and then bank 6 give one row, at the first plan's position, with
    // bank 6.
    if (!plans.count(key)) order.push_back(key);
    plans[key] = {p.question_bank_id.value_or(0), p.remark};
  }
  if (!order.empty()) {
    std::vector<std::string> groups, seats, banks, remarks;
    for (const auto& key : order) {
      groups.push_back(std::to_string(key.first));
      seats.push_back(key.second);
      // A missing bank was stored as 0 and becomes NULL through NULLIF in the statement.
      banks.push_back(std::to_string(plans[key].first));
      remarks.push_back(plans[key].second);
    }
    pg::Exec(tx,
             "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
             " question_bank_id, remark) SELECT $1, u.g::bigint, u.s, NULLIF(u.b::bigint, 0),"
             " u.r FROM unnest($2::text[], $3::text[], $4::text[], $5::text[]) AS u(g, s, b, r)",
             task_id, pg::ArrayLiteral(groups), pg::ArrayLiteral(seats), pg::ArrayLiteral(banks),
             pg::ArrayLiteral(remarks));
  }

  WriteExamTaskPapers(tx, task_id, c.papers);
  // The status follows the item's flag, not the rows inserted above, so a task can become
  // "grouping" even if no group was created, and one that was "grouping" can return to "draft".
  pg::Exec(tx, "UPDATE exam_tasks SET status = $2, updated_at = now() WHERE id = $1", task_id,
           std::string(c.item_has_rows ? "grouping" : "draft"));
}

}  // namespace orvella::repository
