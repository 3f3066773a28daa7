/*
 * Copies one semester's learning states, and on request its evidence, into another semester with
 * set-based SQL, so no row passes through this process. The id checks and the existence lookup
 * come first, and a refusal therefore leaves both tables unchanged. The state copy runs next, then
 * the evidence copy, whose per-class counts feed both the result and the learning pushes.
 */
#include "internal/repository/learning/semester_carry_over.h"

#include "internal/repository/learning/learning_push.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Whether both semesters exist. A lookup that fails is the copy's failure, never a missing
// semester: a database that is gone is no refusal of the caller.
bool BothSemestersExist(Store& store, int64_t from, int64_t to) {
  // Two EXISTS tests in one SELECT give a single row with both answers, so one round trip settles
  // both ids.
  pg::Result r = store.pool.Query(
      "SELECT EXISTS (SELECT 1 FROM school_semesters WHERE id = $1),"
      " EXISTS (SELECT 1 FROM school_semesters WHERE id = $2)",
      from, to);
  return !r.empty() && r[0][0].as<bool>() && r[0][1].as<bool>();
}

}  // namespace

SemesterCarryResult CarryOverLearningSemester(Store& store, int64_t from_semester_id,
                                              int64_t to_semester_id, bool copy_evidence) {
  // Equal ids must stop here: evidence is inserted without a duplicate check, so copying a
  // semester onto itself would double its evidence.
  if (from_semester_id < 1 || to_semester_id < 1 || from_semester_id == to_semester_id) {
    throw SemesterCarryRefused(kInvalidSemesterIDs);
  }
  if (!BothSemestersExist(store, from_semester_id, to_semester_id)) {
    throw SemesterCarryRefused(kSemesterNotFound);
  }
  SemesterCarryResult out;
  out.from_semester_id = from_semester_id;
  out.to_semester_id = to_semester_id;
  // Rows skipped by the conflict clause are not counted: with 30 source states of which the target
  // already holds 4, states_copied is 26.
  out.states_copied = static_cast<int64_t>(store.pool.Exec(
      "INSERT INTO student_learning_states (org_class_id, org_student_id, textbook_id,"
      " semester_id, node_type, node_id, status, score, remark, source, last_evidence_at)"
      " SELECT org_class_id, org_student_id, textbook_id, $2, node_type, node_id, status,"
      "  score, remark, 'system', last_evidence_at"
      " FROM student_learning_states WHERE semester_id = $1 ORDER BY id"
      " ON CONFLICT ON CONSTRAINT student_learning_states_key DO NOTHING",
      from_semester_id, to_semester_id));
  if (copy_evidence) {
    // One row per class that received copies, so each class's push is queued once.
    pg::Result copied = store.pool.Query(
        "WITH copied AS (INSERT INTO learning_evidence_events (org_class_id, org_student_id,"
        " textbook_id, semester_id, node_type, node_id, evidence_type, title, detail, score,"
        " payload, occurred_at, created_by)"
        " SELECT org_class_id, org_student_id, textbook_id, $2, node_type, node_id,"
        "  evidence_type, title, detail, score, payload, occurred_at, created_by"
        " FROM learning_evidence_events WHERE semester_id = $1 ORDER BY id"
        " RETURNING org_class_id)"
        " SELECT org_class_id, COUNT(*) FROM copied GROUP BY org_class_id ORDER BY org_class_id",
        from_semester_id, to_semester_id);
    // Runs after the insert has returned. Class 3 with 12 copies and class 5 with 8 give
    // evidence_copied 20 and two queued pushes.
    for (const pg::Row& r : copied) {
      out.evidence_copied += r[1].as<int64_t>();
      QueueLearningPush(store, r[0].as<int64_t>());
    }
  }
  return out;
}

}  // namespace orvella::repository
