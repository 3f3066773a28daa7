/*
 * Attaches experiments and textbooks to organisation classes and reads them back, also from a
 * student's side through the classes the student is active in. The two halves work alike: a create
 * checks that the rows it refers to exist, inserts, lets the database's unique key detect a
 * duplicate, and then picks the new row out of the class list so that it carries the joined names.
 * The list queries share one SELECT text per kind, and the row readers depend on its column order.
 */
#include "internal/repository/roster/class_assignments.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/identity/teaching_stats.h"
#include "internal/repository/roster/org.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Used on reading only; the empty name in the table is left as it is.
constexpr const char* kUnnamedTextbookName = "未命名教材";

// ReadExperimentRows takes these columns by position: the nine named here are 0 to 8, and
// TimeColumns supplies created_at and updated_at as 9 and 10. A new column before them shifts
// every later index in the reader.
const std::string kExperimentSelect =
    "SELECT a.id, a.org_class_id, a.experiment_id, COALESCE(e.name, ''), COALESCE(e.subject, ''), "
    "a.lesson_plan_id, COALESCE(lp.name, ''), a.sort_order, a.remark, " +
    TimeColumns("a.") +
    " FROM class_experiment_assignments a"
    " JOIN experiments e ON e.id = a.experiment_id"
    " LEFT JOIN lesson_plans lp ON lp.id = a.lesson_plan_id";

// Columns 0 to 11 are named here and the two times follow as 12 and 13, which is how
// ReadTextbookRows counts them.
const std::string kTextbookSelect =
    "SELECT a.id, a.org_class_id, a.textbook_id, COALESCE(t.name, ''), COALESCE(t.code, ''), "
    "COALESCE(t.subject_code, ''), COALESCE(t.grade, ''), COALESCE(t.volume, ''), "
    "COALESCE(t.publisher, ''), COALESCE(t.school_segment, ''), a.sort_order, a.remark, " +
    TimeColumns("a.") +
    " FROM class_textbook_assignments a"
    " JOIN curriculum_textbooks t ON t.id = a.textbook_id";

std::vector<ClassExperimentAssignment> ReadExperimentRows(const pg::Result& rows) {
  std::vector<ClassExperimentAssignment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ClassExperimentAssignment a;
    a.id = r[0].as<int64_t>();
    a.org_class_id = r[1].as<int64_t>();
    a.experiment_id = r[2].as<int64_t>();
    a.experiment_name = r[3].as<std::string>();
    // COALESCE in the SELECT has already turned a NULL name into '', so this one test covers both
    // cases.
    if (a.experiment_name.empty()) a.experiment_name = kUnnamedExperiment;
    a.subject = r[4].as<std::string>();
    a.lesson_plan_id = pg::OptInt(r[5]);
    a.lesson_plan_name = r[6].as<std::string>();
    a.sort_order = r[7].as<int>();
    a.remark = r[8].as<std::string>();
    a.created_at = pg::Time(r[9]);
    a.updated_at = pg::Time(r[10]);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<ClassTextbookAssignment> ReadTextbookRows(const pg::Result& rows) {
  std::vector<ClassTextbookAssignment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ClassTextbookAssignment a;
    a.id = r[0].as<int64_t>();
    a.org_class_id = r[1].as<int64_t>();
    a.textbook_id = r[2].as<int64_t>();
    a.textbook_name = r[3].as<std::string>();
    if (a.textbook_name.empty()) a.textbook_name = kUnnamedTextbookName;
    a.textbook_code = r[4].as<std::string>();
    a.subject_code = r[5].as<std::string>();
    a.grade = r[6].as<std::string>();
    a.volume = r[7].as<std::string>();
    a.publisher = r[8].as<std::string>();
    a.school_segment = r[9].as<std::string>();
    a.sort_order = r[10].as<int>();
    a.remark = r[11].as<std::string>();
    a.created_at = pg::Time(r[12]);
    a.updated_at = pg::Time(r[13]);
    out.push_back(std::move(a));
  }
  return out;
}

// A bigint[] literal of the ids (numbers only, so nothing from outside reaches the text).
std::string IDArray(const std::vector<int64_t>& ids) {
  // Ids 7 and 12 give "{7,12}"; an empty vector gives "{}", which as a bigint[] matches no row
  // under = ANY.
  std::string s = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) s += ',';
    s += std::to_string(ids[i]);
  }
  return s + "}";
}

// Throws NotFound unless the row exists.
void RequireRow(Store& store, const char* sql, int64_t id) {
  if (store.pool.Query(sql, id).empty()) throw NotFound();
}

}  // namespace

// ---- Experiments

std::vector<ClassExperimentAssignment> ListClassExperimentAssignments(Store& store,
                                                                      int64_t org_class_id) {
  return ReadExperimentRows(store.pool.Query(
      kExperimentSelect + " WHERE a.org_class_id = $1 ORDER BY a.sort_order, a.id", org_class_id));
}

ClassExperimentAssignment CreateClassExperimentAssignment(Store& store, int64_t org_class_id,
                                                          int64_t experiment_id,
                                                          std::optional<int64_t> lesson_plan_id,
                                                          int sort_order,
                                                          const std::string& remark) {
  // Called for its check alone, the result is dropped. The checks run as class, experiment, plan,
  // so when several are missing the first of them decides which error the caller sees.
  GetOrgClass(store, org_class_id);
  RequireRow(store, "SELECT 1 FROM experiments WHERE id = $1", experiment_id);
  std::optional<int64_t> plan;
  // An id such as 0 or -3 skips the lookup and leaves plan empty, which the INSERT stores as NULL.
  if (lesson_plan_id && *lesson_plan_id > 0) {
    // RequireRow would throw NotFound here, and callers could not tell a missing plan from a
    // missing class or experiment.
    if (store.pool.Query("SELECT 1 FROM lesson_plans WHERE id = $1", *lesson_plan_id).empty()) {
      throw AssignedLessonPlanNotFound();
    }
    plan = lesson_plan_id;
  }
  int64_t id = 0;
  try {
    id = store.pool
             .QueryRow(
                 "INSERT INTO class_experiment_assignments "
                 "(org_class_id, experiment_id, lesson_plan_id, sort_order, remark) "
                 "VALUES ($1, $2, $3, $4, $5) RETURNING id",
                 org_class_id, experiment_id, plan, sort_order, remark)[0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // Duplicates are left to the unique key and not looked up beforehand, so two creates running
    // at once cannot both succeed. Any other error goes on unchanged with its own type.
    if (pg::IsUniqueViolation(e)) throw ExperimentAlreadyAssigned();
    throw;
  }
  // The INSERT returns just an id, while the experiment and plan names come from the joins of the
  // list query. Since a is a reference into the list, std::move is what avoids a copy on return.
  for (auto& a : ListClassExperimentAssignments(store, org_class_id)) {
    if (a.id == id) return std::move(a);
  }
  throw NotFound();
}

void DeleteClassExperimentAssignment(Store& store, int64_t id) {
  // A count of 0 means there was no such row, so deleting the same id twice throws the second
  // time.
  if (store.pool.Exec("DELETE FROM class_experiment_assignments WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

std::vector<int64_t> ListStudentOrgClassIDs(Store& store, int64_t student_identity_id) {
  // DISTINCT folds several active roster rows of one student in the same class into a single id.
  pg::Result rows = store.pool.Query(
      "SELECT DISTINCT org_class_id FROM org_students "
      "WHERE student_identity_id = $1 AND is_active",
      student_identity_id);
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
  return ids;
}

std::vector<ClassExperimentAssignment> ListAssignmentsForOrgClasses(
    Store& store, const std::vector<int64_t>& org_class_ids) {
  if (org_class_ids.empty()) return {};
  // The order runs across classes: an assignment with sort_order 1 in one class comes before one
  // with 3 in another. An experiment assigned to two of the classes appears twice.
  return ReadExperimentRows(store.pool.Query(
      kExperimentSelect + " WHERE a.org_class_id = ANY($1::bigint[]) ORDER BY a.sort_order, a.id",
      IDArray(org_class_ids)));
}

std::optional<int64_t> GetClassExperimentAssignmentLessonPlanID(Store& store,
                                                                int64_t student_identity_id,
                                                                int64_t experiment_id) {
  std::vector<int64_t> classes = ListStudentOrgClassIDs(store, student_identity_id);
  if (classes.empty()) return std::nullopt;
  // Rows without a plan are filtered out before LIMIT 1 applies, so an assignment at sort_order 0
  // without a plan does not hide one at 2 that has a plan. The filter also means the column read
  // below is not NULL.
  pg::Result rows = store.pool.Query(
      "SELECT lesson_plan_id FROM class_experiment_assignments "
      "WHERE org_class_id = ANY($1::bigint[]) AND experiment_id = $2 "
      "AND lesson_plan_id IS NOT NULL ORDER BY sort_order, id LIMIT 1",
      IDArray(classes), experiment_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

// ---- Textbooks

std::vector<ClassTextbookAssignment> ListClassTextbookAssignments(Store& store,
                                                                  int64_t org_class_id) {
  return ReadTextbookRows(store.pool.Query(
      kTextbookSelect + " WHERE a.org_class_id = $1 ORDER BY a.sort_order, a.id", org_class_id));
}

ClassTextbookAssignment CreateClassTextbookAssignment(Store& store, int64_t org_class_id,
                                                      int64_t textbook_id, int sort_order,
                                                      const std::string& remark) {
  // As with experiments, the class is checked before the textbook, and both checks come before any
  // write.
  GetOrgClass(store, org_class_id);
  RequireRow(store, "SELECT 1 FROM curriculum_textbooks WHERE id = $1", textbook_id);
  int64_t id = 0;
  try {
    id = store.pool
             .QueryRow(
                 "INSERT INTO class_textbook_assignments "
                 "(org_class_id, textbook_id, sort_order, remark) "
                 "VALUES ($1, $2, $3, $4) RETURNING id",
                 org_class_id, textbook_id, sort_order, remark)[0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // This catch covers the INSERT alone, so a unique violation here can only come from adding the
    // assignment.
    if (pg::IsUniqueViolation(e)) throw TextbookAlreadyAssigned();
    throw;
  }
  // Reading back through the list gives the returned value the same joined fields and placeholder
  // name that later lists show.
  for (auto& a : ListClassTextbookAssignments(store, org_class_id)) {
    if (a.id == id) return std::move(a);
  }
  throw NotFound();
}

void DeleteClassTextbookAssignment(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM class_textbook_assignments WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

}  // namespace orvella::repository
