/*
 * Resolves a teacher's assignments into an ordered list of classes in three stages: read the
 * assignment rows, expand each into class IDs, then load those classes with their major, college
 * and student count. The map between the second and third stage merges classes reached by several
 * assignments and keeps the types that reached them. The access check runs the same resolution and
 * searches its class IDs, so both answers follow one rule.
 */
#include "internal/repository/roster/teaching_scope.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/pg/pg.h"

namespace orvella::repository {

// The user ID is set before the early return, so a rejected ID still comes back in the result.
TeacherScope ResolveTeacherScope(Store& store, int64_t user_id) {
  TeacherScope scope;
  scope.user_id = user_id;
  if (user_id < 1) return scope;

  // NULL levels come back as 0, so the > 0 tests below treat both as not named. A NULL or empty
  // type becomes the default here, before types are merged.
  pg::Result assignments = store.pool.Query(
      "SELECT COALESCE(college_id, 0), COALESCE(major_id, 0), COALESCE(org_class_id, 0), "
      "COALESCE(NULLIF(assignment_type, ''), $2) FROM teacher_org_assignments "
      "WHERE user_id = $1 ORDER BY id",
      user_id, std::string(kDefaultAssignmentType));
  scope.assignment_count = static_cast<int>(assignments.size());

  // The classes each assignment reaches, at the deepest level it names, with the types reaching
  // each class.
  std::map<int64_t, std::set<std::string>> types;
  for (const pg::Row& a : assignments) {
    const int64_t college_id = a[0].as<int64_t>();
    const int64_t major_id = a[1].as<int64_t>();
    const int64_t class_id = a[2].as<int64_t>();
    const std::string type = a[3].as<std::string>();
    std::vector<int64_t> reached;
    // The first level set, from class up to college, decides alone: a row with college 3, major 5
    // and class 9 reaches class 9 and nothing else of major 5.
    if (class_id > 0) {
      reached.push_back(class_id);
    } else if (major_id > 0) {
      for (const pg::Row& r : store.pool.Query(
               "SELECT id FROM org_classes WHERE major_id = $1 ORDER BY id", major_id)) {
        reached.push_back(r[0].as<int64_t>());
      }
    } else if (college_id > 0) {
      for (const pg::Row& r :
           store.pool.Query("SELECT k.id FROM org_classes k JOIN majors m ON m.id = k.major_id "
                            "WHERE m.college_id = $1 ORDER BY k.id",
                            college_id)) {
        reached.push_back(r[0].as<int64_t>());
      }
    }
    for (int64_t id : reached) types[id].insert(type);
  }
  if (types.empty()) return scope;

  // Builds a PostgreSQL array literal such as {4,9}, bound as one parameter. A size above 1 means
  // an ID already follows the brace, so a comma is due.
  std::string ids = "{";
  for (const auto& [id, unused] : types) {
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(id);
  }
  ids += '}';

  // Classes gone, or whose major or college is gone, drop out here.
  pg::Result classes = store.pool.Query(
      "SELECT k.id, k.name, k.grade, k.enrollment_year, m.id, m.name, c.id, c.name, "
      "(SELECT count(*) FROM org_students s WHERE s.org_class_id = k.id AND s.is_active) "
      "FROM org_classes k JOIN majors m ON m.id = k.major_id "
      "JOIN colleges c ON c.id = m.college_id WHERE k.id = ANY($1::bigint[]) "
      "ORDER BY c.sort_order, c.id, m.sort_order, m.id, k.sort_order, k.id",
      ids);
  for (const pg::Row& r : classes) {
    TeacherScopedClass k;
    k.id = r[0].as<int64_t>();
    k.name = r[1].as<std::string>();
    k.grade = r[2].as<std::string>();
    k.enrollment_year = r[3].as<int>();
    k.major_id = r[4].as<int64_t>();
    k.major_name = r[5].as<std::string>();
    k.college_id = r[6].as<int64_t>();
    k.college_name = r[7].as<std::string>();
    k.student_count = r[8].as<int>();
    // The query was limited to keys of this map, so the lookup finds an existing entry and inserts
    // none.
    const std::set<std::string>& t = types[k.id];
    k.assignment_types.assign(t.begin(), t.end());  // std::set<std::string>: byte order
    scope.class_ids.push_back(k.id);
    scope.classes.push_back(std::move(k));
  }
  // Counted from the rows found, not from the map, whose IDs may include classes that dropped out.
  scope.class_count = static_cast<int>(scope.classes.size());
  return scope;
}

bool TeacherCanAccessClass(Store& store, int64_t user_id, int64_t class_id) {
  if (user_id < 1 || class_id < 1) return false;
  const TeacherScope scope = ResolveTeacherScope(store, user_id);
  return std::find(scope.class_ids.begin(), scope.class_ids.end(), class_id) !=
         scope.class_ids.end();
}

}  // namespace orvella::repository
