/*
 * Inserts exam-planning rows directly and returns their IDs, with small readers for checking where
 * candidates ended up. Rows build on one another: a group takes its task's ID, a slot takes the
 * task and group, and a candidate may name a group and a slot.
 */
#include "tests/harness/exam_schedule_rows.h"

#include "platform/pg/rows.h"

namespace orvella::testing {

int64_t SeedExamTask(pg::Pool& db, const std::string& status) {
  return db
      .QueryRow("INSERT INTO exam_tasks (name, status) VALUES ('化学实验考试', $1) RETURNING id",
                status)[0]
      .as<int64_t>();
}

int64_t SeedExamLab(pg::Pool& db, int seats) {
  const int64_t lab =
      db.QueryRow("INSERT INTO labs (name) VALUES ('化学实验室') RETURNING id")[0].as<int64_t>();
  // One statement makes all the seats: 3 gives "01", "02" and "03", and 0 gives none. Keep the
  // count at 99 or below, since lpad also cuts longer text to the width and 100 would become "10".
  db.Exec(
      "INSERT INTO seats (lab_id, seat_no) SELECT $1, lpad(n::text, 2, '0')"
      " FROM generate_series(1, $2) n",
      lab, seats);
  return lab;
}

int64_t SeedExamGroup(pg::Pool& db, int64_t task, const std::string& name,
                      std::optional<int64_t> lab, int sort_order,
                      const std::string& paper_subject) {
  return db
      .QueryRow(
          "INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order, paper_subject)"
          " VALUES ($1, $2, $3, $4, $5) RETURNING id",
          task, name, lab, sort_order, paper_subject)[0]
      .as<int64_t>();
}

// The start is passed as text and cast by the database; without one the slot has no scheduled
// time. Slot number 2 is titled "第2场".
int64_t SeedExamSlot(pg::Pool& db, int64_t task, int64_t group, int slot_no,
                     const std::optional<std::string>& start) {
  return db
      .QueryRow(
          "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, scheduled_start_at)"
          " VALUES ($1, $2, $3, $4, $5::timestamptz) RETURNING id",
          task, group, slot_no, "第" + std::to_string(slot_no) + "场", start)[0]
      .as<int64_t>();
}

// Group and slot are independent and either may be absent, so unplaced candidates can be seeded.
// The slot's group is not looked up: a caller placing a candidate must pass the group that
// matches.
int64_t SeedExamCandidate(pg::Pool& db, int64_t task, std::optional<int64_t> group,
                          const ExamCandidateSeed& c) {
  return db
      .QueryRow(
          "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, student_no,"
          " name, seat_no, class_name, grade, exam_subject, exam_site_name)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
          task, group, c.slot, c.student_no, c.name, c.seat_no, c.class_name, c.grade, c.subject,
          c.site)[0]
      .as<int64_t>();
}

// A candidate without a slot gives nullopt. The candidate itself must exist, as one row is
// expected.
std::optional<int64_t> CandidateSlot(pg::Pool& db, int64_t candidate) {
  return pg::OptInt(
      db.QueryRow("SELECT exam_slot_id FROM exam_candidates WHERE id = $1", candidate)[0]);
}

std::optional<int64_t> CandidateGroup(pg::Pool& db, int64_t candidate) {
  return pg::OptInt(
      db.QueryRow("SELECT exam_group_id FROM exam_candidates WHERE id = $1", candidate)[0]);
}

std::string CandidateSeat(pg::Pool& db, int64_t candidate) {
  return db.QueryRow("SELECT seat_no FROM exam_candidates WHERE id = $1", candidate)[0]
      .as<std::string>();
}

// An aggregate query returns a row even when nothing matches, so an empty slot reads as 0.
int CandidatesInSlot(pg::Pool& db, int64_t slot) {
  return db.QueryRow("SELECT count(*)::int FROM exam_candidates WHERE exam_slot_id = $1", slot)[0]
      .as<int>();
}

}  // namespace orvella::testing
