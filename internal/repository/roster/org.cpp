/*
 * Reads and writes the roster tables with SQL built from one shared column list per table, each
 * paired with a Scan function that reads the columns by position. List reads go through ScanAll
 * and single-row reads through OneRow, which turns an empty result into NotFound. Creates and
 * updates of colleges, majors and classes run statement by statement on the pool, then read the
 * row back. Student creates and updates run inside one transaction, because they also resolve a
 * student identity that must be kept or dropped together with the row. Deletes above student level
 * count the children first.
 */
#include "internal/repository/roster/org.h"

#include <exception>
#include <utility>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The columns of each table, times as epoch microseconds, so nothing depends on the session's
// time zone or date style.

const std::string kCollegeColumns = "id, name, code, remark, sort_order, " + TimeColumns("");
// The order is a contract with ScanMajor: college_id sits at index 1, so the later columns are one
// place further than in kCollegeColumns, and TimeColumns supplies indexes 6 and 7.
const std::string kMajorColumns =
    "id, college_id, name, code, remark, sort_order, " + TimeColumns("");
const std::string kClassColumns =
    "id, major_id, name, grade, enrollment_year, remark, sort_order, " + TimeColumns("");
// Unlike the other lists this one carries the alias s, so a statement using it must name
// org_students as s. The alias keeps id, name and remark unambiguous when classes, majors and
// colleges are joined in.
const std::string kStudentColumns =
    "s.id, s.org_class_id, s.student_no, s.name, s.id_card_no, s.gender, s.phone, s.remark, "
    "COALESCE(s.student_identity_id, 0), s.is_active, " +
    TimeColumns("s.");
// Ten columns named above plus two from TimeColumns, so indexes 0 to 11 belong to the student.
// ListOrgStudentsPaged reads its joined columns from index 12 on, so this must grow with the list.
constexpr int kStudentColumnCount = 12;

// The indexes follow kCollegeColumns. A column inserted mid-list shifts the later ones, and where
// neighbours share a type, as name, code and remark do, the mix-up raises no error.
College ScanCollege(const pg::Row& r) {
  College v;
  v.id = r[0].as<int64_t>();
  v.name = r[1].as<std::string>();
  v.code = r[2].as<std::string>();
  v.remark = r[3].as<std::string>();
  v.sort_order = r[4].as<int>();
  v.created_at = pg::Time(r[5]);
  v.updated_at = pg::Time(r[6]);
  return v;
}

Major ScanMajor(const pg::Row& r) {
  Major v;
  v.id = r[0].as<int64_t>();
  v.college_id = r[1].as<int64_t>();
  v.name = r[2].as<std::string>();
  v.code = r[3].as<std::string>();
  v.remark = r[4].as<std::string>();
  v.sort_order = r[5].as<int>();
  v.created_at = pg::Time(r[6]);
  v.updated_at = pg::Time(r[7]);
  return v;
}

OrgClass ScanClass(const pg::Row& r) {
  OrgClass v;
  v.id = r[0].as<int64_t>();
  v.major_id = r[1].as<int64_t>();
  v.name = r[2].as<std::string>();
  v.grade = r[3].as<std::string>();
  v.enrollment_year = r[4].as<int>();
  v.remark = r[5].as<std::string>();
  v.sort_order = r[6].as<int>();
  v.created_at = pg::Time(r[7]);
  v.updated_at = pg::Time(r[8]);
  return v;
}

OrgStudent ScanStudent(const pg::Row& r) {
  OrgStudent v;
  v.id = r[0].as<int64_t>();
  v.org_class_id = r[1].as<int64_t>();
  v.student_no = r[2].as<std::string>();
  v.name = r[3].as<std::string>();
  v.id_card_no = r[4].as<std::string>();
  v.gender = r[5].as<std::string>();
  v.phone = r[6].as<std::string>();
  v.remark = r[7].as<std::string>();
  // COALESCE in the column list has already turned a NULL link into 0; the student writes do the
  // reverse with pg::NullIfZero.
  v.student_identity_id = r[8].as<int64_t>();
  v.is_active = r[9].as<bool>();
  v.created_at = pg::Time(r[10]);
  v.updated_at = pg::Time(r[11]);
  return v;
}

// T cannot be deduced from the arguments, so callers name it, as in ScanAll<Major>. The vector
// keeps the row order of the statement, and no rows give an empty vector, not NotFound.
template <typename T, typename Scan>
std::vector<T> ScanAll(const pg::Result& rows, Scan scan) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(scan(r));
  return out;
}

// Gives the lookups by ID and by name their NotFound. The check must come before rows[0], as an
// empty result has no first row.
pg::Row OneRow(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return rows[0];
}

// The number of rows that refer to a node; a delete is refused while it is above zero.
void RefuseWithChildren(Store& store, const std::string& count_sql, int64_t id) {
  // count(*) without GROUP BY yields one row even when nothing matches, so index 0 can be read
  // directly. An unknown ID counts 0 and passes; the DeleteRow that follows then reports NotFound.
  if (store.pool.QueryRow(count_sql, id)[0].as<int64_t>() > 0) throw OrgNodeHasChildren();
}

// The statement must take the ID as its only parameter. The affected-row count replaces a lookup
// beforehand: 0 means that no row had this ID.
void DeleteRow(Store& store, const std::string& sql, int64_t id) {
  if (store.pool.Exec(sql, id) == 0) throw NotFound();
}

// The trimmed student number and name, both required.
std::pair<std::string, std::string> CheckStudentKeys(const std::string& student_no,
                                                     const std::string& name) {
  // The trimmed copies are what the callers store and match on, so " 1001 " becomes "1001", and a
  // value of blanks alone counts as missing. The number is checked first: with both blank, the
  // error is "student_no required".
  std::pair<std::string, std::string> out{text::TrimSpace(student_no), text::TrimSpace(name)};
  if (out.first.empty()) throw OrgStudentInvalid("student_no required");
  if (out.second.empty()) throw OrgStudentInvalid("name required");
  return out;
}

// The identity a student row links to: found or created for its ID-card number within the
// transaction that writes the row. 0 when the number is unusable.
int64_t ResolveStudentIdentity(pg::Tx& tx, int64_t class_id, const std::string& student_no,
                               const std::string& name, const std::string& id_card_no,
                               const std::string& gender) {
  // Throws NotFound for an unknown class. Grade and class name in the profile thus come from the
  // stored class row, not from the caller.
  OrgClassContext ctx = GetOrgClassContext(tx, class_id);
  StudentIdentityProfile profile;
  profile.id_card_no = id_card_no;
  profile.name = name;
  profile.student_record_no = student_no;
  profile.grade = ctx.class_grade;
  profile.class_name = ctx.class_name;
  profile.gender = gender;
  return ResolveOrCreateStudentIdentity(tx, profile);
}

// Reads through the transaction, so it sees a row the same transaction has just inserted or
// changed; another connection would not see it before the commit.
OrgStudent GetOrgStudent(pg::Tx& tx, int64_t id) {
  return ScanStudent(OneRow(
      tx.exec_params("SELECT " + kStudentColumns + " FROM org_students s WHERE s.id = $1", id)));
}

// Runs a student write; a unique violation is the duplicate student number.
template <typename F>
auto WriteStudent(F&& f) {
  // The return type is deduced from the callable, so the insert can hand back a new ID and the
  // update a row count through the same wrapper.
  try {
    return f();
  } catch (const std::exception& e) {
    // Once a statement fails, PostgreSQL rejects further ones in that transaction, so the error
    // has to leave it and not be handled by a retry inside. Other errors pass on with their type
    // unchanged.
    if (pg::IsUniqueViolation(e)) throw OrgStudentNoExists();
    throw;
  }
}

}  // namespace

// ---- Tree and colleges
// ---------------------------------------------------------------------------

// Three statements, one per level, whatever the size of the roster; each level keeps the order of
// its own list (sort order, then ID) under its parent.
std::vector<OrgCollegeNode> GetOrgTree(Store& store) {
  const std::vector<College> colleges = ListColleges(store);
  // Reads the majors of all colleges at once; ListMajorsByCollege would cost one query per
  // college.
  const std::vector<Major> majors = ScanAll<Major>(
      store.pool.Query("SELECT " + kMajorColumns + " FROM majors ORDER BY sort_order, id"),
      ScanMajor);
  const std::vector<OrgClass> classes = ScanAll<OrgClass>(
      store.pool.Query("SELECT " + kClassColumns + " FROM org_classes ORDER BY sort_order, id"),
      ScanClass);
  // The tree is built from the bottom up: classes are grouped by major, then majors by college, so
  // each node is complete before it is moved into its parent.
  std::unordered_map<int64_t, std::vector<OrgClassNode>> classes_of;
  for (const OrgClass& k : classes) {
    // Grouping keeps the query order within each major: classes 7 (major 1), 9 (major 2) and 3
    // (major 1), read in that order, give major 1 the list 7, 3. The braces fill OrgClassNode by
    // position, so its field order matters here.
    classes_of[k.major_id].push_back({k.id, k.name, k.grade, k.enrollment_year, k.sort_order});
  }
  std::unordered_map<int64_t, std::vector<OrgMajorNode>> majors_of;
  for (const Major& m : majors) {
    OrgMajorNode mn{m.id, m.name, m.code, m.sort_order, {}};
    // A major without classes has no map entry and keeps its empty list. Moving the vector out is
    // fine because each major ID is looked up once.
    if (auto it = classes_of.find(m.id); it != classes_of.end()) mn.classes = std::move(it->second);
    majors_of[m.college_id].push_back(std::move(mn));
  }
  std::vector<OrgCollegeNode> tree;
  tree.reserve(colleges.size());
  for (const College& c : colleges) {
    OrgCollegeNode cn{c.id, c.name, c.code, c.sort_order, {}};
    // Only colleges from the first query become roots, so a major whose college is not among them
    // does not appear in the tree.
    if (auto it = majors_of.find(c.id); it != majors_of.end()) cn.majors = std::move(it->second);
    tree.push_back(std::move(cn));
  }
  return tree;
}

std::vector<College> ListColleges(Store& store) {
  return ScanAll<College>(
      store.pool.Query("SELECT " + kCollegeColumns + " FROM colleges ORDER BY sort_order, id"),
      ScanCollege);
}

College GetCollege(Store& store, int64_t id) {
  return ScanCollege(
      OneRow(store.pool.Query("SELECT " + kCollegeColumns + " FROM colleges WHERE id = $1", id)));
}

College CreateCollege(Store& store, const std::string& name, const std::string& code,
                      const std::string& remark, int sort_order) {
  // RETURNING hands back the generated ID in the same statement, so no second query has to guess
  // which row was added.
  int64_t id = store.pool
                   .QueryRow(
                       "INSERT INTO colleges (name, code, remark, sort_order) "
                       "VALUES ($1, $2, $3, $4) RETURNING id",
                       name, code, remark, sort_order)[0]
                   .as<int64_t>();
  // The row is read again so that the result also carries the times, which the insert does not set
  // itself.
  return GetCollege(store, id);
}

College UpdateCollege(Store& store, int64_t id, const std::string& name, const std::string& code,
                      const std::string& remark, int sort_order) {
  // All four fields are overwritten, so an empty code or remark clears the stored one. PostgreSQL
  // counts matched rows even if their values stay the same, so 0 means an unknown ID, not an
  // unchanged college.
  if (store.pool.Exec("UPDATE colleges SET name = $2, code = $3, remark = $4, sort_order = $5, "
                      "updated_at = now() WHERE id = $1",
                      id, name, code, remark, sort_order) == 0) {
    throw NotFound();
  }
  return GetCollege(store, id);
}

void DeleteCollege(Store& store, int64_t id) {
  // The count comes first so that a college with majors is reported as OrgNodeHasChildren and the
  // DELETE is never sent.
  RefuseWithChildren(store, "SELECT count(*) FROM majors WHERE college_id = $1", id);
  DeleteRow(store, "DELETE FROM colleges WHERE id = $1", id);
}

// ---- Majors
// --------------------------------------------------------------------------------------

std::vector<Major> ListMajorsByCollege(Store& store, int64_t college_id) {
  return ScanAll<Major>(store.pool.Query("SELECT " + kMajorColumns +
                                             " FROM majors WHERE college_id = $1 "
                                             "ORDER BY sort_order, id",
                                         college_id),
                        ScanMajor);
}

Major GetMajor(Store& store, int64_t id) {
  return ScanMajor(
      OneRow(store.pool.Query("SELECT " + kMajorColumns + " FROM majors WHERE id = $1", id)));
}

Major CreateMajor(Store& store, int64_t college_id, const std::string& name,
                  const std::string& code, const std::string& remark, int sort_order) {
  // Called only for its NotFound; the college itself is not used. An unknown parent is thus
  // reported before the INSERT is tried.
  GetCollege(store, college_id);
  int64_t id = store.pool
                   .QueryRow(
                       "INSERT INTO majors (college_id, name, code, remark, sort_order) "
                       "VALUES ($1, $2, $3, $4, $5) RETURNING id",
                       college_id, name, code, remark, sort_order)[0]
                   .as<int64_t>();
  return GetMajor(store, id);
}

Major UpdateMajor(Store& store, int64_t id, const std::string& name, const std::string& code,
                  const std::string& remark, int sort_order) {
  // college_id is absent from the SET list, which is what keeps a major in its college.
  if (store.pool.Exec("UPDATE majors SET name = $2, code = $3, remark = $4, sort_order = $5, "
                      "updated_at = now() WHERE id = $1",
                      id, name, code, remark, sort_order) == 0) {
    throw NotFound();
  }
  return GetMajor(store, id);
}

void DeleteMajor(Store& store, int64_t id) {
  RefuseWithChildren(store, "SELECT count(*) FROM org_classes WHERE major_id = $1", id);
  DeleteRow(store, "DELETE FROM majors WHERE id = $1", id);
}

// ---- Classes
// -------------------------------------------------------------------------------------

std::vector<OrgClass> ListOrgClassesByMajor(Store& store, int64_t major_id) {
  return ScanAll<OrgClass>(store.pool.Query("SELECT " + kClassColumns +
                                                " FROM org_classes WHERE major_id = $1 "
                                                "ORDER BY sort_order, id",
                                            major_id),
                           ScanClass);
}

OrgClass GetOrgClass(Store& store, int64_t id) {
  return ScanClass(
      OneRow(store.pool.Query("SELECT " + kClassColumns + " FROM org_classes WHERE id = $1", id)));
}

// For callers inside a transaction, such as CreateOrgStudent, so the check runs on the same
// connection as the write that depends on it.
OrgClass GetOrgClass(pg::Tx& tx, int64_t id) {
  return ScanClass(
      OneRow(tx.exec_params("SELECT " + kClassColumns + " FROM org_classes WHERE id = $1", id)));
}

namespace {
// The column order must match the members of OrgClassContext, which ScanContext fills by position.
// Each join follows one parent ID upwards, so a class gives one row, or none if a link of its
// chain is missing.
constexpr const char* kClassContextSQL =
    "SELECT c.name, m.name, k.name, k.grade FROM org_classes k "
    "JOIN majors m ON m.id = k.major_id JOIN colleges c ON c.id = m.college_id "
    "WHERE k.id = $1";

// Shared by both overloads below, so the pool and transaction variants map columns and report a
// missing class alike.
OrgClassContext ScanContext(const pg::Result& rows) {
  const pg::Row r = OneRow(rows);
  return {r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
          r[3].as<std::string>()};
}
}  // namespace

OrgClassContext GetOrgClassContext(Store& store, int64_t class_id) {
  return ScanContext(store.pool.Query(kClassContextSQL, class_id));
}

OrgClassContext GetOrgClassContext(pg::Tx& tx, int64_t class_id) {
  return ScanContext(tx.exec_params(kClassContextSQL, class_id));
}

OrgClass CreateOrgClass(Store& store, int64_t major_id, const std::string& name,
                        const std::string& grade, int enrollment_year, const std::string& remark,
                        int sort_order) {
  // Only the direct parent is checked; the college above it was checked when the major was
  // created.
  GetMajor(store, major_id);
  int64_t id = store.pool
                   .QueryRow(
                       "INSERT INTO org_classes (major_id, name, grade, enrollment_year, remark, "
                       "sort_order) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                       major_id, name, grade, enrollment_year, remark, sort_order)[0]
                   .as<int64_t>();
  return GetOrgClass(store, id);
}

OrgClass UpdateOrgClass(Store& store, int64_t id, const std::string& name, const std::string& grade,
                        int enrollment_year, const std::string& remark, int sort_order) {
  if (store.pool.Exec(
          "UPDATE org_classes SET name = $2, grade = $3, enrollment_year = $4, remark = $5, "
          "sort_order = $6, updated_at = now() WHERE id = $1",
          id, name, grade, enrollment_year, remark, sort_order) == 0) {
    throw NotFound();
  }
  return GetOrgClass(store, id);
}

void DeleteOrgClass(Store& store, int64_t id) {
  // The count has no is_active condition, so a class holding only inactive students is refused
  // too.
  RefuseWithChildren(store, "SELECT count(*) FROM org_students WHERE org_class_id = $1", id);
  DeleteRow(store, "DELETE FROM org_classes WHERE id = $1", id);
}

// ---- Students
// ------------------------------------------------------------------------------------

std::vector<OrgStudent> ListOrgStudents(Store& store, int64_t class_id) {
  return ScanAll<OrgStudent>(store.pool.Query("SELECT " + kStudentColumns +
                                                  " FROM org_students s WHERE s.org_class_id = $1 "
                                                  "ORDER BY s.student_no, s.id",
                                              class_id),
                             ScanStudent);
}

OrgStudentListPage ListOrgStudentsPaged(Store& store, const OrgStudentFilter& filter, int page,
                                        int page_size) {
  // Count and page query share this text and the same filters, so the total describes the same set
  // of rows that is paged. The filter columns below rely on the aliases s, k, m and c.
  static constexpr const char* kFrom =
      " FROM org_students s JOIN org_classes k ON k.id = s.org_class_id "
      "JOIN majors m ON m.id = k.major_id JOIN colleges c ON c.id = m.college_id";
  Filters f;
  const std::string search = text::TrimSpace(filter.search);
  if (!search.empty()) f.Search({"s.name", "s.student_no", "s.id_card_no"}, search);
  // An ID of 0 means no restriction at that level. Each level is compared on the child's parent
  // column, so class_id 5 tests s.org_class_id = 5.
  if (filter.college_id != 0) f.Equal("m.college_id", filter.college_id);
  if (filter.major_id != 0) f.Equal("k.major_id", filter.major_id);
  if (filter.class_id != 0) f.Equal("s.org_class_id", filter.class_id);
  // Tests whether a value is present, not whether it is true: unset lists all students, false only
  // the inactive ones.
  if (filter.active) f.Equal("s.is_active", *filter.active);

  OrgStudentListPage out;
  // Counted without a limit, so the total covers all matching students, not just those on the
  // page.
  out.total = store.pool.QueryRow(std::string("SELECT count(*)") + kFrom + f.Where(), f.args())[0]
                  .as<int64_t>();

  PageReq req = Normalize({page, page_size});
  // The six joined columns must stay behind the student's own, since ScanStudent reads from index
  // 0. Within a major, classes are ordered by grade and name here, not by their sort order as in
  // the tree. The closing s.id settles ties, so rows do not swap between pages.
  std::string sql = "SELECT " + kStudentColumns + ", k.name, k.grade, m.id, m.name, c.id, c.name" +
                    kFrom + f.Where() +
                    " ORDER BY c.sort_order, c.id, m.sort_order, m.id, k.grade, k.name, "
                    "s.student_no, s.id";
  // A copy, so the limit and offset arguments join the filter's own without changing the filter.
  pg::Args args = f.args();
  AppendLimitOffset(sql, args, req);
  for (const pg::Row& r : store.pool.Query(sql, args)) {
    OrgStudentListItem item;
    item.student = ScanStudent(r);
    // With n = 12, the class name is at 12, the grade at 13, the major at 14 and 15, and the
    // college at 16 and 17.
    const int n = kStudentColumnCount;
    item.class_name = r[n].as<std::string>();
    item.grade = r[n + 1].as<std::string>();
    item.major_id = r[n + 2].as<int64_t>();
    item.major_name = r[n + 3].as<std::string>();
    item.college_id = r[n + 4].as<int64_t>();
    item.college_name = r[n + 5].as<std::string>();
    out.items.push_back(std::move(item));
  }
  // The row count is needed for the unpaged case: 37 rows without paging are reported as page 1 of
  // size 37.
  PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

OrgStudent GetOrgStudent(Store& store, int64_t id) {
  return ScanStudent(OneRow(
      store.pool.Query("SELECT " + kStudentColumns + " FROM org_students s WHERE s.id = $1", id)));
}

OrgStudent CreateOrgStudent(Store& store, int64_t class_id, const std::string& student_no,
                            const std::string& name, const std::string& id_card_no,
                            const std::string& gender, const std::string& phone,
                            const std::string& remark) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // Runs before the text checks, so an unknown class gives NotFound even when the student number
    // is blank too.
    GetOrgClass(tx, class_id);
    auto [no, nm] = CheckStudentKeys(student_no, name);
    // Must precede the insert, which stores the resulting ID. It stays outside WriteStudent, so a
    // unique violation raised in this step is not mistaken for a duplicate student number.
    const int64_t identity = ResolveStudentIdentity(tx, class_id, no, nm, id_card_no, gender);
    const int64_t id = WriteStudent([&] {
      return tx
          .exec_params1(
              "INSERT INTO org_students (org_class_id, student_no, name, id_card_no, gender, "
              "phone, remark, student_identity_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
              "RETURNING id",
              class_id, no, nm, text::TrimSpace(id_card_no), text::TrimSpace(gender),
              text::TrimSpace(phone), text::TrimSpace(remark), pg::NullIfZero(identity))[0]
          .as<int64_t>();
    });
    return GetOrgStudent(tx, id);
  });
}

OrgStudent UpdateOrgStudent(Store& store, int64_t id, const std::string& student_no,
                            const std::string& name, bool is_active, const std::string& id_card_no,
                            const std::string& gender, const std::string& phone,
                            const std::string& remark) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // Gives NotFound before the texts are checked, and supplies the class, which the caller does
    // not pass and the update does not change.
    const OrgStudent stored = GetOrgStudent(tx, id);
    auto [no, nm] = CheckStudentKeys(student_no, name);
    // Resolved anew on each update, so a corrected ID-card number moves the link to the matching
    // identity. A result of 0 becomes NULL below and clears the old link.
    const int64_t identity =
        ResolveStudentIdentity(tx, stored.org_class_id, no, nm, id_card_no, gender);
    const uint64_t touched = WriteStudent([&] {
      return tx
          .exec_params(
              "UPDATE org_students SET student_no = $2, name = $3, id_card_no = $4, gender = $5, "
              "phone = $6, remark = $7, student_identity_id = $8, is_active = $9, "
              "updated_at = now() WHERE id = $1",
              id, no, nm, text::TrimSpace(id_card_no), text::TrimSpace(gender),
              text::TrimSpace(phone), text::TrimSpace(remark), pg::NullIfZero(identity), is_active)
          .affected_rows();
    });
    // The earlier read takes no row lock, so the student can be deleted by another session before
    // the UPDATE, which then touches no row.
    if (touched == 0) throw NotFound();
    return GetOrgStudent(tx, id);
  });
}

// No child count is needed, as students are the lowest level of the roster. The statement names
// only org_students, not the linked identity.
void DeleteOrgStudent(Store& store, int64_t id) {
  DeleteRow(store, "DELETE FROM org_students WHERE id = $1", id);
}

// ---- Finders
// -------------------------------------------------------------------------------------

College FindCollegeByName(Store& store, const std::string& name) {
  const std::string n = text::TrimSpace(name);
  // A blank name ends here without a query, with the same NotFound as a name that matches nothing.
  if (n.empty()) throw NotFound();
  return ScanCollege(OneRow(store.pool.Query(
      "SELECT " + kCollegeColumns + " FROM colleges WHERE name = $1 ORDER BY id LIMIT 1", n)));
}

// The search stays within one college, so equal major names in two colleges are kept apart. An
// unknown college ID also ends in NotFound, without a separate check.
Major FindMajorByName(Store& store, int64_t college_id, const std::string& name) {
  const std::string n = text::TrimSpace(name);
  if (n.empty()) throw NotFound();
  return ScanMajor(OneRow(store.pool.Query("SELECT " + kMajorColumns +
                                               " FROM majors WHERE college_id = $1 AND name = $2 "
                                               "ORDER BY id LIMIT 1",
                                           college_id, n)));
}

// The last step of a lookup by names: the college's ID leads to the major, and the major's ID to
// the class.
OrgClass FindOrgClassByName(Store& store, int64_t major_id, const std::string& name) {
  const std::string n = text::TrimSpace(name);
  if (n.empty()) throw NotFound();
  return ScanClass(OneRow(store.pool.Query("SELECT " + kClassColumns +
                                               " FROM org_classes WHERE major_id = $1 AND "
                                               "name = $2 ORDER BY id LIMIT 1",
                                           major_id, n)));
}

}  // namespace orvella::repository
