/*
 * Stores and lists the places teachers hold in the organisation tree, and imports them in bulk.
 * Adding checks the user, completes the target upwards from its deepest level, inserts the row and
 * reads it back through the shared select, so callers get names along with IDs. An import first
 * turns a row's names into IDs and then goes through the same add, so both routes obey the same
 * rules. Absent levels are 0 in memory and NULL in the table.
 */
#include "internal/repository/roster/teacher_org.h"

#include <exception>
#include <optional>

#include "internal/repository/identity/users.h"
#include "internal/repository/roster/org.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Limits the messages kept, not the count: 60 refused rows give failed = 60 and 50 messages.
constexpr size_t kMaxImportErrors = 50;

// ScanAssignment reads these columns by position, so a change to the list must be made there too.
// The outer joins keep assignments that lack a level or whose user has no primary role group, and
// COALESCE turns those gaps into 0 or ''. The text ends in a space because callers append their
// WHERE directly.
const std::string kAssignmentSelect =
    "SELECT a.id, a.user_id, u.username, COALESCE(u.display_name, ''), COALESCE(u.subject, ''), "
    "COALESCE(u.role, ''), COALESCE(prg.id, 0), COALESCE(prg.name, ''), "
    "COALESCE(a.college_id, 0), COALESCE(a.major_id, 0), COALESCE(a.org_class_id, 0), "
    "COALESCE(c.name, ''), COALESCE(m.name, ''), COALESCE(k.name, ''), a.assignment_type, "
    "a.remark, " +
    pg::Micros("a.created_at") + ", " + pg::Micros("a.updated_at") +
    " FROM teacher_org_assignments a JOIN users u ON u.id = a.user_id "
    "LEFT JOIN user_role_groups urg ON urg.user_id = u.id AND urg.is_primary = TRUE "
    "LEFT JOIN role_groups prg ON prg.id = urg.role_group_id "
    "LEFT JOIN colleges c ON c.id = a.college_id "
    "LEFT JOIN majors m ON m.id = a.major_id "
    "LEFT JOIN org_classes k ON k.id = a.org_class_id ";

TeacherOrgAssignment ScanAssignment(const pg::Row& r) {
  TeacherOrgAssignment a;
  a.id = r[0].as<int64_t>();
  a.user_id = r[1].as<int64_t>();
  a.username = r[2].as<std::string>();
  a.display_name = r[3].as<std::string>();
  a.subject = r[4].as<std::string>();
  a.role = r[5].as<std::string>();
  a.primary_role_group_id = r[6].as<int64_t>();
  a.primary_role_group_name = r[7].as<std::string>();
  a.college_id = r[8].as<int64_t>();
  a.major_id = r[9].as<int64_t>();
  a.org_class_id = r[10].as<int64_t>();
  a.college_name = r[11].as<std::string>();
  a.major_name = r[12].as<std::string>();
  a.class_name = r[13].as<std::string>();
  a.assignment_type = r[14].as<std::string>();
  a.remark = r[15].as<std::string>();
  // Columns 16 and 17 are selected through pg::Micros, the form pg::Time is given here.
  a.created_at = pg::Time(r[16]);
  a.updated_at = pg::Time(r[17]);
  return a;
}

std::vector<TeacherOrgAssignment> ScanAssignments(const pg::Result& rows) {
  std::vector<TeacherOrgAssignment> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanAssignment(r));
  return out;
}

// A row of an import that can't be resolved: the row's message.
[[noreturn]] void RefuseRow(const std::string& message) {
  throw TeacherAssignmentRowRefused(message);
}

struct Target {
  int64_t college_id = 0;
  int64_t major_id = 0;
  int64_t org_class_id = 0;
};

// The whole chain above the deepest level given, read from the roster: a class fixes its major,
// a major its college. A college given beside a major must be the major's own.
Target NormalizeTarget(Store& store, int64_t college_id, int64_t major_id, int64_t class_id) {
  // No row has a negative key; such a target is refused like a missing one.
  if (college_id < 0 || major_id < 0 || class_id < 0) throw NotFound();
  Target t{college_id, major_id, class_id};
  // Must come before the major step, which derives the college from this value. A major passed
  // beside a class is replaced without complaint: class 1班 of 软件 given with major 机械 ends up under
  // 软件.
  if (t.org_class_id > 0) t.major_id = GetOrgClass(store, t.org_class_id).major_id;
  if (t.major_id > 0) {
    const Major major = GetMajor(store, t.major_id);
    // A college of 0 means "not given" and is filled in. This also catches a college that
    // contradicts a class, since the class has already fixed the major.
    if (t.college_id > 0 && t.college_id != major.college_id) {
      throw TeacherAssignmentInvalid("major does not belong to college");
    }
    t.college_id = major.college_id;
  }
  if (t.college_id == 0 && t.major_id == 0 && t.org_class_id == 0) {
    throw TeacherAssignmentInvalid("college, major or class required");
  }
  // The result is not needed; the call is there to throw when the college does not exist. For a
  // target of just a college it is the one check of the ID before the insert.
  if (t.college_id > 0) GetCollege(store, t.college_id);
  return t;
}

}  // namespace

TeacherOrgAssignment GetTeacherOrgAssignment(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(kAssignmentSelect + "WHERE a.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanAssignment(rows[0]);
}

std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByCollege(Store& store,
                                                                  int64_t college_id) {
  // The role is the user's present one, so a teacher whose role changes drops out of this list
  // although the assignment remains.
  return ScanAssignments(store.pool.Query(
      kAssignmentSelect +
          "WHERE a.college_id = $1 AND u.role = 'teacher' ORDER BY u.display_name, a.id",
      college_id));
}

std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByMajor(Store& store, int64_t major_id) {
  return ScanAssignments(store.pool.Query(
      kAssignmentSelect +
          "WHERE a.major_id = $1 AND u.role = 'teacher' ORDER BY u.display_name, a.id",
      major_id));
}

std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByUser(Store& store, int64_t user_id) {
  // There is no role filter here, unlike the college and major lists, so assignments of a former
  // teacher still show.
  return ScanAssignments(
      store.pool.Query(kAssignmentSelect + "WHERE a.user_id = $1 ORDER BY a.id", user_id));
}

TeacherOrgAssignment AddTeacherOrgAssignment(Store& store, int64_t user_id, int64_t college_id,
                                             int64_t major_id, int64_t org_class_id,
                                             const std::string& assignment_type,
                                             const std::string& remark) {
  // The user is checked before the target, so a bad user is reported even when the target is wrong
  // too.
  const User user = GetUser(store, user_id);
  if (user.role != "teacher") throw TeacherAssignmentInvalid("user is not a teacher");
  const Target t = NormalizeTarget(store, college_id, major_id, org_class_id);

  int64_t id = 0;
  try {
    id = store.pool
             .QueryRow(
                 "INSERT INTO teacher_org_assignments (user_id, college_id, major_id, "
                 "org_class_id, assignment_type, remark) VALUES ($1, $2, $3, $4, $5, $6) "
                 "RETURNING id",
                 user_id, pg::NullIfZero(t.college_id), pg::NullIfZero(t.major_id),
                 pg::NullIfZero(t.org_class_id), text::TrimSpace(assignment_type),
                 text::TrimSpace(remark))[0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // Duplicates are left to the table's unique key instead of a prior read, so two concurrent
    // adds cannot both succeed. Other database errors pass through unchanged.
    if (pg::IsUniqueViolation(e)) throw TeacherAssignmentExists();
    throw;
  }

  // A teacher's first place in the tree becomes the account's college and major. Best effort: the
  // assignment stands whatever becomes of this.
  try {
    SetUserOrgWhenUnset(store, user_id, t.college_id, t.major_id);
  } catch (const std::exception& e) {
    log::Warn("set teacher's college and major failed",
              {{"user_id", user_id}, {"error", pg::ErrorMessage(e)}});
  }
  // Read back so that the result holds the joined names, the role group and the timestamps, which
  // the insert does not return.
  return GetTeacherOrgAssignment(store, id);
}

void DeleteTeacherOrgAssignment(Store& store, int64_t id) {
  // Exec gives the number of rows deleted; 0 means there was no such assignment.
  if (store.pool.Exec("DELETE FROM teacher_org_assignments WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

User GetTeacherUserByUsername(Store& store, const std::string& username) {
  const std::string name = text::TrimSpace(username);
  if (name.empty()) throw UserNotFound();
  pg::Result rows = store.pool.Query("SELECT id FROM users WHERE username = $1", name);
  if (rows.empty()) throw UserNotFound();
  return GetUser(store, rows[0][0].as<int64_t>());
}

ResolvedTeacherAssignment ResolveTeacherAssignmentImportRow(Store& store,
                                                            const TeacherAssignmentImportRow& row) {
  User user;
  try {
    user = GetTeacherUserByUsername(store, row.username);
  } catch (const UserNotFound&) {
    RefuseRow("teacher not found: " + row.username);
  }
  if (user.role != "teacher") RefuseRow("user is not a teacher: " + row.username);

  const std::string college = text::TrimSpace(row.college_name);
  const std::string major = text::TrimSpace(row.major_name);
  const std::string klass = text::TrimSpace(row.class_name);
  // With a class set, the missing major is reported before the missing college.
  if (!klass.empty()) {
    if (major.empty()) RefuseRow("major_name required when class_name is set");
    if (college.empty()) RefuseRow("college_name required when class_name is set");
  }
  if (!major.empty() && college.empty()) {
    RefuseRow("college_name required when major_name is set");
  }
  // Past this check the college name is never empty: what remains is a college, a college with a
  // major, or all three. The lookups below depend on that.
  if (college.empty() && major.empty() && klass.empty()) {
    RefuseRow("college, major or class required");
  }

  ResolvedTeacherAssignment out;
  out.user_id = user.id;
  try {
    // Just NotFound becomes a row message; a failed read leaves the function, so a database error
    // is not mistaken for a misspelt name.
    out.college_id = FindCollegeByName(store, college).id;
  } catch (const NotFound&) {
    RefuseRow("college not found: " + college);
  }
  if (!major.empty()) {
    try {
      const Major m = FindMajorByName(store, out.college_id, major);
      out.major_id = m.id;
      // Takes the college from the major found, so the pair always agrees when NormalizeTarget
      // compares them.
      out.college_id = m.college_id;
    } catch (const NotFound&) {
      RefuseRow("major not found: " + major);
    }
  }
  if (!klass.empty()) {
    try {
      const OrgClass k = FindOrgClassByName(store, out.major_id, klass);
      out.org_class_id = k.id;
      out.major_id = k.major_id;
      // Rebuilds the levels above from the class itself, for the same reason.
      out.college_id = GetMajor(store, k.major_id).college_id;
    } catch (const NotFound&) {
      RefuseRow("class not found: " + klass);
    }
  }
  return out;
}

TeacherAssignmentImportResult ImportTeacherOrgAssignments(
    Store& store, const std::vector<TeacherAssignmentImportRow>& rows) {
  TeacherAssignmentImportResult result;
  auto failed = [&result](size_t line, const std::string& message) {
    ++result.failed;
    if (result.errors.size() < kMaxImportErrors) {
      result.errors.push_back("line " + std::to_string(line) + ": " + message);
    }
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    // Messages use the row's own file line, not its index, so headers and skipped lines do not
    // shift them.
    const size_t line = static_cast<size_t>(rows[i].line);
    ResolvedTeacherAssignment target;
    try {
      target = ResolveTeacherAssignmentImportRow(store, rows[i]);
    } catch (const TeacherAssignmentRowRefused& e) {
      failed(line, e.what());
      continue;
    }
    try {
      AddTeacherOrgAssignment(store, target.user_id, target.college_id, target.major_id,
                              target.org_class_id, rows[i].assignment_type, rows[i].remark);
      ++result.imported;
    } catch (const TeacherAssignmentExists&) {
      // Rows are added one by one, so a target repeated within the same import is also counted
      // here.
      ++result.skipped;
    } catch (const TeacherAssignmentInvalid& e) {
      // The add checks everything again, so a user or target that vanished after being resolved
      // fails just this row. Exceptions not listed here end the import without a result, and this
      // function does not undo the rows already added.
      failed(line, e.what());
    } catch (const NotFound& e) {
      failed(line, e.what());
    } catch (const UserNotFound& e) {
      failed(line, e.what());
    }
  }
  return result;
}

}  // namespace orvella::repository
