/*
 * Reads and writes staff accounts and their jurisdiction scopes in PostgreSQL. Account reads share
 * one column list and one set of joins, and ScanUser takes the columns by position, so the select
 * text and the scanner have to change together. Changes that could remove an administrator run in
 * a transaction: read the stored state, lock and check the active administrators, then update. The
 * paged list is split into a sending half and a reading half that share a SentUserList. Create and
 * update return the account through GetUser, so the caller sees the stored values with the joined
 * names.
 */
#include "internal/repository/identity/users.h"

#include <utility>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/identity/registered_schools_read.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Times travel as microseconds since the Unix epoch, so nothing depends on the session's time
// zone or date style.
const std::string kListColumns =
    "SELECT u.id, u.username, u.display_name, u.role, u.subject, u.email, u.is_active, "
    "COALESCE(u.must_change_password, FALSE), COALESCE(u.college_id, 0), "
    "COALESCE(u.major_id, 0), COALESCE(c.name, ''), COALESCE(m.name, ''), "
    "COALESCE(prg.id, 0), COALESCE(prg.name, ''), " +
    pg::Micros("u.created_at") + ", " + pg::Micros("u.updated_at");

// Goes between kListColumns and kFromWithOrg, hence the leading comma. It adds columns 16 to 18,
// which ScanUser reads only when with_login is set.
const std::string kLoginColumns =
    ", u.login_count, " + pg::Micros("u.last_login_at") + ", " + pg::Micros("u.previous_login_at");

// Left joins keep accounts that have no college, major or primary group. The query relies on at
// most one primary group per user: a second one would list the account twice, while the total,
// counted on users alone, would count it once.
constexpr const char* kFromWithOrg =
    " FROM users u"
    " LEFT JOIN colleges c ON c.id = u.college_id"
    " LEFT JOIN majors m ON m.id = u.major_id"
    " LEFT JOIN user_role_groups urg ON urg.user_id = u.id AND urg.is_primary = TRUE"
    " LEFT JOIN role_groups prg ON prg.id = urg.role_group_id";

// One row of the list's columns (and, with_login, the login figures after them).
User ScanUser(const pg::Row& row, bool with_login) {
  // The indexes follow kListColumns from 0 (id) to 15 (updated_at). Columns 7 to 13 are coalesced
  // in the select, so the plain as<> reads there never meet a NULL.
  User u;
  u.id = row[0].as<int64_t>();
  u.username = row[1].as<std::string>();
  u.display_name = pg::Text(row[2]);
  u.role = pg::Text(row[3]);
  u.subject = pg::Text(row[4]);
  u.email = pg::Text(row[5]);
  u.is_active = pg::Bool(row[6]);
  u.must_change_password = row[7].as<bool>();
  u.college_id = row[8].as<int64_t>();
  u.major_id = row[9].as<int64_t>();
  u.college_name = row[10].as<std::string>();
  u.major_name = row[11].as<std::string>();
  u.primary_role_group_id = row[12].as<int64_t>();
  u.primary_role_group_name = row[13].as<std::string>();
  u.created_at = pg::Time(row[14]);
  u.updated_at = pg::Time(row[15]);
  if (with_login) {
    u.login_count = static_cast<int>(pg::Int(row[16]));
    u.last_login_at = pg::OptTime(row[17]);
    u.previous_login_at = pg::OptTime(row[18]);
  }
  return u;
}

std::vector<User> ScanUsersWithOrg(const pg::Result& rows) {
  std::vector<User> users;
  users.reserve(rows.size());
  // The list select ends at column 15, so the login columns must not be asked for here.
  for (const pg::Row& row : rows) users.push_back(ScanUser(row, false));
  return users;
}

// Another active administrator must exist. The active administrators' rows stay locked until
// the transaction ends, so two concurrent changes can't each count the other and both pass; the
// role group assignment takes the same locks in the same order.
void EnsureNotLastAdmin(pg::Work& tx, int64_t id) {
  pg::Result admins =
      tx.exec("SELECT id FROM users WHERE role = 'admin' AND is_active ORDER BY id FOR UPDATE");
  // The account itself is among the locked rows when it is an active admin, so it has to be
  // skipped. With admins 1 and 2, removing 1 finds 2 and passes; with 1 alone the loop runs out
  // and the change is refused.
  for (const pg::Row& row : admins) {
    if (row[0].as<int64_t>() != id) return;
  }
  throw LastActiveAdmin();
}

struct StoredState {
  std::string role;
  bool is_active = false;
};

// Runs in the caller's transaction before the update, so an unknown ID is refused before any
// administrator row is locked.
StoredState ReadStored(pg::Work& tx, int64_t id) {
  pg::Result r = tx.exec_params("SELECT role, is_active FROM users WHERE id = $1", id);
  if (r.empty()) throw UserNotFound();
  return {pg::Text(r[0][0]), pg::Bool(r[0][1])};
}

}  // namespace

std::vector<User> ListUsers(Store& store, const std::string& role) {
  Filters f;
  if (!role.empty()) f.Equal("u.role", role);
  return ScanUsersWithOrg(
      store.pool.Query(kListColumns + kFromWithOrg + f.Where() + " ORDER BY u.id", f.args()));
}

// The replies still on their way, with the normalised paging kept beside them because the reading
// half needs it to report the page.
struct SentUserList {
  pg::Pending total;
  pg::Pending items;
  pg::Pending teachers;
  PageReq req;
};

UserListPage ListUsersPaged(Store& store, const std::string& role, const std::string& search,
                            std::optional<bool> active, int64_t college_id, int64_t major_id,
                            int page, int page_size) {
  // The temporary shared_ptr lives until the end of the full expression, so the reference stays
  // valid while the replies are read.
  return ReadListUsersPaged(
      *SendListUsersPaged(store, role, search, active, college_id, major_id, page, page_size));
}

std::shared_ptr<SentUserList> SendListUsersPaged(Store& store, const std::string& role,
                                                 const std::string& search,
                                                 std::optional<bool> active, int64_t college_id,
                                                 int64_t major_id, int page, int page_size) {
  Filters f;
  if (!role.empty()) f.Equal("u.role", role);
  // Trimmed first, so a search of blanks alone adds no filter.
  std::string q = text::TrimSpace(search);
  if (!q.empty()) f.Search({"u.username", "u.display_name"}, q);
  if (active) f.Equal("u.is_active", *active);
  if (college_id > 0) f.Equal("u.college_id", college_id);
  if (major_id > 0) f.Equal("u.major_id", major_id);

  // The three statements are independent: they go out together and share one round trip.
  auto sent = std::make_shared<SentUserList>();
  // Takes the filters but no limit, so the total covers all pages. The filters name columns
  // through the alias u, which this statement therefore needs as well.
  sent->total = store.pool.Send("SELECT COUNT(*) FROM users u" + f.Where(), f.args());
  sent->req = Normalize({page, page_size});
  std::string sql = kListColumns + kFromWithOrg + f.Where() + " ORDER BY u.id";
  // A copy of the filter arguments: the paging values are appended after them, matching the order
  // in which the SQL text grows. Page 3 of size 10 skips 20 rows; ordering by the unique ID keeps
  // the page borders stable.
  pg::Args args = f.args();
  AppendLimitOffset(sql, args, sent->req);
  sent->items = store.pool.Send(sql, args);
  sent->teachers =
      store.pool.Send("SELECT COUNT(*) FROM users WHERE role = $1 AND is_active = TRUE", "teacher");
  return sent;
}

UserListPage ReadListUsersPaged(SentUserList& sent) {
  UserListPage out;
  // Failures of the count or the items pass up to the caller; only the teacher count below may
  // fail without losing the page.
  pg::Result total = sent.total.Get();
  if (total.empty()) throw pg::NoRows();
  out.total = total[0][0].as<int64_t>();
  out.items = ScanUsersWithOrg(sent.items.Get());
  try {
    pg::Result teachers = sent.teachers.Get();
    out.teacher_total = teachers.empty() ? 0 : teachers[0][0].as<int64_t>();
  } catch (const std::exception& e) {
    SkipStep("count teachers", e);
    out.teacher_total = 0;  // the figure is informative; the list stands without it
  }
  const PageReq& req = sent.req;
  // The item count is passed along because an unpaged list reports its own length as the page
  // size.
  PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

int64_t CountUsers(Store& store, const std::string& role, bool active_only) {
  Filters f;
  if (!role.empty()) f.Equal("role", role);
  std::string sql = "SELECT COUNT(*) FROM users" + f.Where();
  // Continues the text from Where() with AND, so that text has to hold a WHERE clause even when
  // role is empty.
  if (active_only) sql += " AND is_active = TRUE";
  return store.pool.QueryRow(sql, f.args())[0].as<int64_t>();
}

// A college or major that does not exist, named by the foreign key that refused it.
static void ThrowIfOrgReference(const std::exception& e) {
  if (pg::IsForeignKeyViolation(e, "users_college_id_fkey")) {
    throw OrgReferenceNotFound("college not found");
  }
  if (pg::IsForeignKeyViolation(e, "users_major_id_fkey"))
    throw OrgReferenceNotFound("major not found");
}

// An unknown ID gives no row, since the left joins can't remove an account that exists.
User GetUser(Store& store, int64_t id) {
  pg::Result r =
      store.pool.Query(kListColumns + kLoginColumns + kFromWithOrg + " WHERE u.id = $1", id);
  if (r.empty()) throw UserNotFound();
  return ScanUser(r[0], true);
}

User CreateUser(Store& store, const std::string& username, const std::string& password_hash,
                const std::string& display_name, const std::string& role,
                const std::string& subject, const std::string& email, int64_t college_id,
                int64_t major_id) {
  int64_t id = 0;
  try {
    // RETURNING gives only the ID; the names of the college, major and group need the joins of
    // GetUser afterwards. That read stands outside the try block, so its errors are not
    // translated.
    id = store.pool
             .QueryRow(
                 "INSERT INTO users (username, password_hash, display_name, role, subject, email, "
                 "college_id, major_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
                 username, password_hash, display_name, role, subject, email,
                 pg::NullIfZero(college_id), pg::NullIfZero(major_id))[0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // Tested without a constraint name, so a new unique index on users would also be reported as a
    // taken username.
    if (pg::IsUniqueViolation(e)) throw UsernameExists();
    ThrowIfOrgReference(e);
    throw;
  }
  return GetUser(store, id);
}

User UpdateUser(Store& store, int64_t id, const std::string& display_name, const std::string& role,
                bool is_active, const std::string& subject, const std::string& email,
                int64_t college_id, int64_t major_id) {
  try {
    // The catch sits outside the transaction, so translation of a foreign key error starts once
    // WithTx has ended. UserNotFound and LastActiveAdmin match neither key and are rethrown as
    // they are.
    store.pool.WithTx([&](pg::Work& tx) {
      StoredState stored = ReadStored(tx, id);
      // Only a stored "admin" can trigger the check, and the comparison is exact: "Admin" counts
      // as a demotion. The stored active flag is not consulted, so demoting an inactive admin also
      // needs another active one.
      if (stored.role == "admin" && (!is_active || role != "admin")) EnsureNotLastAdmin(tx, id);
      pg::Result r = pg::Exec(
          tx,
          "UPDATE users SET display_name = $2, role = $3, subject = $4, email = $5, "
          "is_active = $6, college_id = $7, major_id = $8, updated_at = now() WHERE id = $1",
          id, display_name, role, subject, email, is_active, pg::NullIfZero(college_id),
          pg::NullIfZero(major_id));
      // ReadStored takes no lock, so the account can be deleted between that read and this update.
      if (r.affected_rows() == 0) throw UserNotFound();
    });
  } catch (const std::exception& e) {
    ThrowIfOrgReference(e);
    throw;
  }
  return GetUser(store, id);
}

void UpdateUserPasswordEx(Store& store, int64_t id, const std::string& password_hash,
                          bool must_change_password) {
  uint64_t n = store.pool.Exec(
      "UPDATE users SET password_hash = $2, must_change_password = $3, updated_at = now() "
      "WHERE id = $1",
      id, password_hash, must_change_password);
  if (n == 0) throw UserNotFound();
}

void ActivateUser(Store& store, int64_t id) {
  uint64_t n =
      store.pool.Exec("UPDATE users SET is_active = TRUE, updated_at = now() WHERE id = $1", id);
  // PostgreSQL counts matched rows, not changed ones, so activating an account that is already
  // active succeeds.
  if (n == 0) throw UserNotFound();
}

// The condition is part of the update, so of two concurrent calls the later one can't overwrite a
// college or major already stored. Passing 0 for both leaves the account unset, and a later call
// may still fill it.
void SetUserOrgWhenUnset(Store& store, int64_t id, int64_t college_id, int64_t major_id) {
  store.pool.Exec(
      "UPDATE users SET college_id = $2, major_id = $3, updated_at = now() "
      "WHERE id = $1 AND college_id IS NULL AND major_id IS NULL",
      id, pg::NullIfZero(college_id), pg::NullIfZero(major_id));
}

// The last-admin rule is not applied here.
void DeleteEveryUser(pg::Tx& tx) { tx.exec("DELETE FROM users"); }

void DeactivateUser(Store& store, int64_t id) {
  store.pool.WithTx([&](pg::Work& tx) {
    StoredState stored = ReadStored(tx, id);
    // Unlike UpdateUser this looks at the stored flag: an admin who is already inactive passes
    // without locking anything.
    if (stored.role == "admin" && stored.is_active) EnsureNotLastAdmin(tx, id);
    pg::Result r =
        tx.exec_params("UPDATE users SET is_active = FALSE, updated_at = now() WHERE id = $1", id);
    if (r.affected_rows() == 0) throw UserNotFound();
  });
}

std::vector<int64_t> ListUserJurisdictionChildIDs(Store& store, int64_t user_id) {
  pg::Result r = store.pool.Query(
      "SELECT child_id FROM user_jurisdiction_scopes WHERE user_id = $1 ORDER BY child_id",
      user_id);
  std::vector<int64_t> ids;
  ids.reserve(r.size());
  for (const pg::Row& row : r) ids.push_back(row[0].as<int64_t>());
  return ids;
}

void SetUserJurisdictionScopes(Store& store, int64_t user_id,
                               const std::vector<int64_t>& child_ids) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Old rows go first, so the new list replaces the scope and does not add to it. A list without
    // any ID above 0 therefore leaves no rows, which UserCanAccessChild reads as unrestricted.
    tx.exec_params("DELETE FROM user_jurisdiction_scopes WHERE user_id = $1", user_id);
    for (int64_t child_id : child_ids) {
      // For {7, 0, -3, 7, 9} this drops 0 and -3, and the conflict clause absorbs the second 7,
      // leaving 7 and 9.
      if (child_id <= 0) continue;
      tx.exec_params(
          "INSERT INTO user_jurisdiction_scopes (user_id, child_id) VALUES ($1, $2) "
          "ON CONFLICT (user_id, child_id) DO NOTHING",
          user_id, child_id);
    }
  });
}

bool UserCanAccessChild(Store& store, int64_t user_id, int64_t child_id) {
  // Comes before the scope, so a disabled child stays closed even to a user whose list names it,
  // and to one without a list.
  if (!ChildInJurisdiction(store, child_id)) return false;
  std::vector<int64_t> ids = ListUserJurisdictionChildIDs(store, user_id);
  if (ids.empty()) return true;
  for (int64_t id : ids) {
    if (id == child_id) return true;
  }
  return false;
}

}  // namespace orvella::repository
