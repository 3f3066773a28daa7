/*
 * Stores the permission catalogue, the role groups and each user's primary group, and works out
 * from them what a user may do. The seed writes the in-code catalogue and system groups to the
 * database, then gives users without a primary group the one matching their legacy role. Custom
 * groups are created, changed and deleted in transactions that lock or re-read the group, while
 * system groups are refused there. Access has one rule, shared by both access readers: a custom
 * primary group grants its stored codes, and otherwise the in-code catalogue answers for the role.
 */
#include "internal/repository/identity/rbac.h"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/identity/users.h"
#include "internal/runtime/rbac/rbac.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order is a contract with ScanGroup, which reads by index, and ListRoleGroups appends its
// user count as column 8. Custom groups are created with a NULL code and legacy role, which become
// '' here.
constexpr const char* kGroupColumns =
    "id, COALESCE(code, ''), name, description, is_system, COALESCE(legacy_role, ''), "
    "created_at, updated_at";

// Fills the group's own columns only; permissions and user count are left to the caller. The
// timestamps stay in the text form the server sends.
RoleGroup ScanGroup(const pg::Row& row) {
  RoleGroup g;
  g.id = row[0].as<int64_t>();
  g.code = row[1].as<std::string>();
  g.name = row[2].as<std::string>();
  g.description = row[3].as<std::string>();
  g.is_system = row[4].as<bool>();
  g.legacy_role = row[5].as<std::string>();
  g.created_at = row[6].as<std::string>();
  g.updated_at = row[7].as<std::string>();
  return g;
}

// Codes come back in catalogue order, so a group just saved may list them differently from the
// list it was given.
std::vector<std::string> GroupCodes(pg::Tx& tx, int64_t group_id) {
  pg::Result r = tx.exec_params(
      "SELECT p.code FROM role_group_permissions rgp "
      "JOIN permissions p ON p.id = rgp.permission_id "
      "WHERE rgp.role_group_id = $1 ORDER BY p.sort_order, p.id",
      group_id);
  std::vector<std::string> codes;
  codes.reserve(r.size());
  for (const auto& row : r) codes.push_back(row[0].as<std::string>());
  return codes;
}

// Reads one group with its codes; `lock` takes the row for the rest of the transaction.
RoleGroup ReadGroup(pg::Tx& tx, int64_t id, bool lock = false) {
  std::string sql = std::string("SELECT ") + kGroupColumns + " FROM role_groups WHERE id = $1";
  if (lock) sql += " FOR UPDATE";
  pg::Result r = tx.exec_params(sql, id);
  // Callers rely on this throw and never see an empty group for a missing ID.
  if (r.empty()) throw RoleGroupNotFound();
  RoleGroup g = ScanGroup(r[0]);
  g.permissions = GroupCodes(tx, id);
  return g;
}

// Replaces the group's permission rows by `codes`, in order. An unknown code throws
// InvalidPermission; the caller's transaction decides what stays. A repeated code is granted
// once.
// Three statements whatever the number of codes; the first unknown code in the list's order is
// the one reported.
void ReplaceGroupPermissions(pg::Tx& tx, int64_t group_id, const std::vector<std::string>& codes) {
  // An empty list is valid and leaves the group without permissions.
  const std::string list = pg::ArrayLiteral(codes);
  std::set<std::string> known;
  for (const auto& row :
       pg::Exec(tx, "SELECT code FROM permissions WHERE code = ANY($1::text[])", list)) {
    known.insert(row[0].as<std::string>());
  }
  // The check runs before the DELETE, so a bad list fails while the old rows are still in place.
  // For a, x, y with only a known, the error names x.
  for (const auto& code : codes) {
    if (known.count(code) == 0) throw InvalidPermission(code);
  }
  pg::Exec(tx, "DELETE FROM role_group_permissions WHERE role_group_id = $1", group_id);
  // Selecting from the permissions table rather than from the list is what makes a repeated code
  // count once.
  pg::Exec(tx,
           "INSERT INTO role_group_permissions (role_group_id, permission_id) "
           "SELECT $1, id FROM permissions WHERE code = ANY($2::text[])",
           group_id, list);
}

// Absence is returned, not thrown, because callers treat it differently: one raises
// RoleGroupNotFound, one pg::NoRows, and one simply returns. A group with a NULL code can never
// match.
std::optional<int64_t> GroupIdByCode(pg::Tx& tx, const std::string& code) {
  pg::Result r = tx.exec_params("SELECT id FROM role_groups WHERE code = $1", code);
  if (r.empty()) return std::nullopt;
  return r[0][0].as<int64_t>();
}

// The access rule over the primary group's columns (all null when there is none). `role` is the
// legacy role that the catalogue judges for a system group or no group.
UserAccess BuildAccess(const std::string& role, const pg::Field& group_id,
                       const pg::Field& is_system, const pg::Field& group_role,
                       const pg::Field& custom_codes) {
  UserAccess a;
  a.legacy_role = role;
  // Null group columns come from the LEFT JOIN in SendAccountAccess when the user has no primary
  // group.
  if (group_id.is_null()) {
    a.permissions = rbac::PermissionsForRole(role);
    return a;
  }
  a.primary_group_id = group_id.as<int64_t>();
  // Stored permission rows are not consulted for a system group; the in-code catalogue decides.
  if (is_system.as<bool>()) {
    a.legacy_role = group_role.as<std::string>();
    a.permissions = rbac::PermissionsForRole(role);
    return a;
  }
  // Clearing the role keeps a custom group's access down to its own codes. The user's legacy role
  // adds nothing to it.
  a.legacy_role.clear();
  a.is_custom_role = true;
  auto codes = nlohmann::json::parse(custom_codes.as<std::string>("[]"));
  for (const auto& c : codes) a.permissions.push_back(c.get<std::string>());
  return a;
}

// The primary group's columns as BuildAccess reads them; the custom codes come as one JSON
// array so that the whole access is one round trip.
constexpr const char* kPrimaryGroupColumns =
    "g.id, g.is_system, COALESCE(g.legacy_role, ''), "
    "CASE WHEN NOT g.is_system THEN array_to_json(ARRAY("
    "SELECT p.code FROM role_group_permissions rgp "
    "JOIN permissions p ON p.id = rgp.permission_id "
    "WHERE rgp.role_group_id = g.id ORDER BY p.sort_order, p.id))::text END";

// Cancels the connection's statement at the deadline; a connection that was sent a cancel is
// not reused.
class Watch {
 public:
  Watch(pg::Pool::Conn& conn, pg::Deadline deadline) : conn_(conn), cancel_(*conn, deadline) {}
  ~Watch() {
    // A cancel may reach the server after its statement has ended and would then hit whatever runs
    // next on that connection, so the connection must not go back to the pool.
    if (cancel_.Stop()) conn_.Discard();
  }

 private:
  // Held by reference, so a Watch must be declared after its connection; it is then destroyed
  // first, while the connection is still held.
  pg::Pool::Conn& conn_;
  pg::CancelAt cancel_;
};

// Inside a catch block: rethrows as "<prefix>: <cause>", naming the deadline when it has passed.
[[noreturn]] void FailSeed(const std::string& prefix, pg::Deadline deadline) {
  // A statement cancelled at the deadline fails with an error about the cancel, which hides the
  // cause. The message names the deadline instead, and the original exception stays nested inside.
  if (pg::Clock::now() >= deadline) {
    std::throw_with_nested(std::runtime_error(prefix + ": " + pg::DeadlineExceeded().what()));
  }
  pg::ThrowWrapped(prefix);
}

}  // namespace

// The order of the three stages matters: ReplaceGroupPermissions rejects codes that are not in the
// table yet, and the backfill joins the groups written before it. Stages commit separately, so a
// failure keeps what was already done, and the upserts let a later run repeat it. One deadline
// covers the whole seed.
void EnsureRBACSeed(Store& store, pg::Deadline deadline) {
  pg::Pool::Conn conn = store.pool.Acquire(deadline);
  Watch watch(conn, deadline);

  // The whole catalogue in one statement.
  std::vector<std::string> codes, names, descriptions, categories, orders;
  // The five arrays run in parallel: index i in each belongs to the same permission, and unnest
  // turns them back into rows. The sort order travels as text and is cast by $5::int[].
  for (const auto& p : rbac::Permissions()) {
    codes.push_back(p.code);
    names.push_back(p.name);
    descriptions.push_back(p.description);
    categories.push_back(p.category);
    orders.push_back(std::to_string(p.sort_order));
  }
  try {
    // A single statement is atomic by itself, so no transaction is opened. Codes must be unique in
    // the catalogue, because PostgreSQL refuses an upsert that touches one row twice.
    pg::NonTx tx(*conn);
    pg::Exec(tx,
             "INSERT INTO permissions (code, name, description, category, sort_order) "
             "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::int[]) "
             "ON CONFLICT (code) DO UPDATE SET name = EXCLUDED.name, "
             "description = EXCLUDED.description, category = EXCLUDED.category, "
             "sort_order = EXCLUDED.sort_order",
             pg::ArrayLiteral(codes), pg::ArrayLiteral(names), pg::ArrayLiteral(descriptions),
             pg::ArrayLiteral(categories), pg::ArrayLiteral(orders));
  } catch (const std::exception&) {
    FailSeed("seed permissions", deadline);
  }

  // Each system group and its rows change together, so readers never see a group half restored.
  for (const auto& g : rbac::SystemGroups()) {
    pg::Work tx(*conn);
    int64_t id = 0;
    try {
      // RETURNING yields the ID whether the row was inserted or already there, and the permission
      // step needs it in both cases.
      id = tx.exec_params(
                 "INSERT INTO role_groups (code, name, description, is_system, legacy_role) "
                 "VALUES ($1, $2, $3, TRUE, $4) "
                 "ON CONFLICT (code) DO UPDATE SET name = EXCLUDED.name, "
                 "description = EXCLUDED.description, legacy_role = EXCLUDED.legacy_role, "
                 "updated_at = now() "
                 "RETURNING id",
                 g.code, g.name, g.description, g.legacy_role)[0][0]
               .as<int64_t>();
    } catch (const std::exception&) {
      FailSeed("seed role group " + g.code, deadline);
    }
    // Overwrites the stored rows with the catalogue's list, so a manual change to a system group's
    // permissions lasts only until the next seed.
    ReplaceGroupPermissions(tx, id, g.permissions);
    tx.commit();
  }

  // Backfill: every user without a primary group gets the system group of its legacy role, in
  // one statement whatever the number of users. The group's legacy role is the user's own, so
  // the role stays and no administrator is demoted; the account's update time records the change.
  std::vector<std::string> system_codes;
  for (const auto& g : rbac::SystemGroups()) system_codes.push_back(g.code);
  pg::Work tx(*conn);
  // A user who already holds the group as a secondary one hits the conflict branch, and that row
  // becomes the primary. A user whose role matches none of the system groups is not in `pending`
  // and stays without a primary group.
  pg::Exec(tx,
           "WITH pending AS MATERIALIZED ("
           " SELECT u.id AS user_id, g.id AS group_id FROM users u"
           " JOIN role_groups g ON g.legacy_role = u.role AND g.code = ANY($1::text[])"
           " WHERE NOT EXISTS (SELECT 1 FROM user_role_groups ur"
           "                   WHERE ur.user_id = u.id AND ur.is_primary)),"
           " ins AS (INSERT INTO user_role_groups (user_id, role_group_id, is_primary)"
           " SELECT user_id, group_id, TRUE FROM pending"
           " ON CONFLICT (user_id, role_group_id) DO UPDATE SET is_primary = TRUE"
           " RETURNING user_id)"
           " UPDATE users SET updated_at = now() WHERE id IN (SELECT user_id FROM ins)",
           pg::ArrayLiteral(system_codes));
  tx.commit();
}

std::vector<Permission> ListPermissions(Store& store) {
  // The ID settles the order of permissions with equal sort_order.
  pg::Result r = store.pool.Query(
      "SELECT id, code, name, description, category, sort_order FROM permissions "
      "ORDER BY sort_order, id");
  std::vector<Permission> out;
  out.reserve(r.size());
  for (const auto& row : r) {
    Permission p;
    p.id = row[0].as<int64_t>();
    p.code = row[1].as<std::string>();
    p.name = row[2].as<std::string>();
    p.description = row[3].as<std::string>();
    p.category = row[4].as<std::string>();
    p.sort_order = row[5].as<int>();
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<RoleGroup> ListRoleGroups(Store& store) {
  return store.pool.WithTx([](pg::Work& tx) {
    // The count covers every assignment, primary or not, which is also what blocks a delete in
    // DeleteRoleGroup.
    pg::Result r = tx.exec(std::string("SELECT ") + kGroupColumns +
                           ", (SELECT count(DISTINCT ur.user_id) FROM user_role_groups ur "
                           "WHERE ur.role_group_id = role_groups.id) "
                           "FROM role_groups ORDER BY is_system DESC, id");
    std::vector<RoleGroup> groups;
    groups.reserve(r.size());
    std::map<int64_t, size_t> index;
    for (const auto& row : r) {
      RoleGroup g = ScanGroup(row);
      g.user_count = row[8].as<int64_t>();
      // The size before the push is the position the group is about to take. Groups 1, 2 and 7 get
      // positions 0, 1 and 2, so a code row for group 7 goes to groups[2].
      index[g.id] = groups.size();
      groups.push_back(std::move(g));
    }
    // All groups' codes in one read rather than one query per group.
    pg::Result codes = tx.exec(
        "SELECT rgp.role_group_id, p.code FROM role_group_permissions rgp "
        "JOIN permissions p ON p.id = rgp.permission_id "
        "ORDER BY rgp.role_group_id, p.sort_order, p.id");
    for (const auto& row : codes) {
      auto it = index.find(row[0].as<int64_t>());
      // Codes of a group that the first read did not return are passed over.
      if (it != index.end()) groups[it->second].permissions.push_back(row[1].as<std::string>());
    }
    return groups;
  });
}

RoleGroup GetRoleGroup(Store& store, int64_t id) {
  return store.pool.WithTx([id](pg::Work& tx) { return ReadGroup(tx, id); });
}

RoleGroup CreateRoleGroup(Store& store, const std::string& name, const std::string& description,
                          const std::vector<std::string>& codes) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // The NULL code and legacy role mark a custom group: it cannot be found by code, and assigning
    // it leaves users.role alone.
    int64_t id = tx.exec_params(
                       "INSERT INTO role_groups (code, name, description, is_system, legacy_role) "
                       "VALUES (NULL, $1, $2, FALSE, NULL) RETURNING id",
                       name, description)[0][0]
                     .as<int64_t>();
    ReplaceGroupPermissions(tx, id, codes);
    // Reading back returns the timestamps set by the database and the codes as actually stored.
    return ReadGroup(tx, id);
  });
}

RoleGroup UpdateRoleGroup(Store& store, int64_t id, const std::string& name,
                          const std::string& description, const std::vector<std::string>& codes) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // The lock makes concurrent updates of one group wait for each other, so the system check and
    // both writes act on the same row state.
    RoleGroup current = ReadGroup(tx, id, /*lock=*/true);
    if (current.is_system) throw SystemRoleGroup();
    pg::Result r = tx.exec_params(
        "UPDATE role_groups SET name = $2, description = $3, updated_at = now() "
        "WHERE id = $1 AND NOT is_system",
        id, name, description);
    if (r.affected_rows() == 0) throw RoleGroupNotFound();
    // `codes` is the complete new set, not a change to the old one: a code the group held that is
    // missing from the list is removed.
    ReplaceGroupPermissions(tx, id, codes);
    return ReadGroup(tx, id);
  });
}

void DeleteRoleGroup(Store& store, int64_t id) {
  try {
    store.pool.WithTx([id](pg::Work& tx) {
      // The row lock keeps an assignment from slipping in between the check and the delete.
      RoleGroup current = ReadGroup(tx, id, /*lock=*/true);
      if (current.is_system) throw SystemRoleGroup();
      bool assigned =
          tx.exec_params("SELECT EXISTS (SELECT 1 FROM user_role_groups WHERE role_group_id = $1)",
                         id)[0][0]
              .as<bool>();
      if (assigned) throw RoleGroupAssigned();
      pg::Result r = tx.exec_params("DELETE FROM role_groups WHERE id = $1 AND NOT is_system", id);
      if (r.affected_rows() == 0) throw RoleGroupNotFound();
    });
  } catch (const pg::ForeignKeyViolation&) {
    // Rows that still refer to the group make the database reject the delete; callers get the same
    // error as from the explicit check.
    throw RoleGroupAssigned();
  }
}

RoleGroup GetRoleGroupByLegacyRole(Store& store, const std::string& role) {
  // The role is mapped to a code in memory, so an unknown role fails without touching the
  // database.
  auto code = rbac::SystemGroupCodeForRole(role);
  if (!code) throw RoleGroupNotFound();
  return store.pool.WithTx([&](pg::Work& tx) {
    auto id = GroupIdByCode(tx, *code);
    if (!id) throw RoleGroupNotFound();
    return ReadGroup(tx, *id);
  });
}

void SetUserPrimaryRoleGroup(pg::Tx& tx, int64_t user_id, int64_t group_id) {
  // Expects an open transaction from the caller, whose end releases the row locks taken below. An
  // empty legacy role, as custom groups have, skips both the administrator check and the update of
  // users.role.
  pg::Result g =
      tx.exec_params("SELECT COALESCE(legacy_role, '') FROM role_groups WHERE id = $1", group_id);
  if (g.empty()) throw RoleGroupNotFound();
  std::string legacy_role = g[0][0].as<std::string>();
  if (!legacy_role.empty() && legacy_role != rbac::kRoleAdmin) {
    // The group takes the role "admin" away: the node must keep an active administrator. The
    // active administrators' rows stay locked until the end of the transaction, so concurrent
    // demotions (here or in the user store) are judged one after the other.
    pg::Result admins =
        tx.exec("SELECT id FROM users WHERE role = 'admin' AND is_active ORDER BY id FOR UPDATE");
    bool is_admin = false;
    for (const auto& row : admins) is_admin = is_admin || row[0].as<int64_t>() == user_id;
    // With administrators {4}, moving user 4 is refused; with {4, 9} it passes. A user outside the
    // list, such as an inactive administrator, is not held back.
    if (is_admin && admins.size() == 1) throw LastActiveAdmin();
  }
  // Concurrent assignments to one user queue on the user's row instead of colliding on the
  // one-primary-group key. A missing user locks nothing and fails on the insert's key.
  tx.exec_params("SELECT 1 FROM users WHERE id = $1 FOR NO KEY UPDATE", user_id);
  // The former primary assignment is removed, not kept as a secondary one. It has to go before the
  // insert, since a user may have only one primary row.
  tx.exec_params("DELETE FROM user_role_groups WHERE user_id = $1 AND is_primary", user_id);
  // The conflict branch promotes a group that the user already holds as a secondary one.
  tx.exec_params(
      "INSERT INTO user_role_groups (user_id, role_group_id, is_primary) VALUES ($1, $2, TRUE) "
      "ON CONFLICT (user_id, role_group_id) DO UPDATE SET is_primary = TRUE",
      user_id, group_id);
  if (!legacy_role.empty()) {
    tx.exec_params("UPDATE users SET role = $2, updated_at = now() WHERE id = $1", user_id,
                   legacy_role);
  }
}

void SetUserPrimaryRoleGroup(Store& store, int64_t user_id, int64_t group_id) {
  store.pool.WithTx([&](pg::Work& tx) { SetUserPrimaryRoleGroup(tx, user_id, group_id); });
}

void SetUserPrimaryRoleGroupByCode(Store& store, int64_t user_id, const std::string& code) {
  store.pool.WithTx([&](pg::Work& tx) {
    auto id = GroupIdByCode(tx, code);
    // An unknown code surfaces as pg::NoRows here, unlike the RoleGroupNotFound raised for an
    // unknown group ID.
    if (!id) throw pg::NoRows();
    SetUserPrimaryRoleGroup(tx, user_id, *id);
  });
}

void SyncUserPrimaryRoleGroupFromLegacyRole(Store& store, int64_t user_id,
                                            const std::string& role) {
  RoleGroup group;
  try {
    // Any failure of this read, including a role without a system group, is recorded as a skipped
    // step and leaves the assignment unchanged.
    group = GetRoleGroupByLegacyRole(store, role);
  } catch (const std::exception& e) {
    SkipStep("read role group of legacy role", e, {{"user_id", user_id}, {"role", role}});
    return;
  }
  // Outside the try block, so errors of the assignment itself, such as LastActiveAdmin, do reach
  // the caller. It runs in its own transaction, after the one that read the group.
  SetUserPrimaryRoleGroup(store, user_id, group.id);
}

// Works inside the caller's transaction and catches nothing: a failed statement aborts that
// transaction in PostgreSQL, so its error cannot be skipped. Only a role or group that is not
// found returns quietly.
void SyncUserPrimaryRoleGroupFromLegacyRole(pg::Tx& tx, int64_t user_id, const std::string& role) {
  auto code = rbac::SystemGroupCodeForRole(role);
  if (!code) return;
  auto id = GroupIdByCode(tx, *code);
  if (!id) return;
  SetUserPrimaryRoleGroup(tx, user_id, *id);
}

// Carries the pending result from SendUserRoleGroups to ReadUserRoleGroups, so a caller can start
// other queries in between.
struct SentUserRoleGroups {
  pg::Pending rows;
};

std::shared_ptr<SentUserRoleGroups> SendUserRoleGroups(Store& store, int64_t user_id) {
  return std::make_shared<SentUserRoleGroups>(SentUserRoleGroups{store.pool.SendJoined(
      "SELECT g.id, COALESCE(g.code, ''), g.name, g.is_system, COALESCE(g.legacy_role, ''), "
      "ur.is_primary FROM user_role_groups ur JOIN role_groups g ON g.id = ur.role_group_id "
      "WHERE ur.user_id = $1 ORDER BY ur.is_primary DESC, g.is_system DESC, g.id",
      user_id)});
}

std::vector<UserRoleGroupSummary> ListUserRoleGroups(Store& store, int64_t user_id) {
  // The temporary shared pointer lives until the end of this expression, which keeps the reference
  // valid during the read.
  return ReadUserRoleGroups(*SendUserRoleGroups(store, user_id));
}

std::vector<UserRoleGroupSummary> ReadUserRoleGroups(SentUserRoleGroups& sent) {
  pg::Result r = sent.rows.Get();
  std::vector<UserRoleGroupSummary> out;
  out.reserve(r.size());
  for (const auto& row : r) {
    UserRoleGroupSummary s;
    s.id = row[0].as<int64_t>();
    s.code = row[1].as<std::string>();
    s.name = row[2].as<std::string>();
    s.is_system = row[3].as<bool>();
    s.legacy_role = row[4].as<std::string>();
    s.is_primary = row[5].as<bool>();
    out.push_back(std::move(s));
  }
  return out;
}

UserAccess GetUserAccess(Store& store, int64_t user_id, const std::string& legacy_role) {
  pg::Result r = store.pool.Query(
      std::string("SELECT ") + kPrimaryGroupColumns +
          " FROM user_role_groups ur JOIN role_groups g ON g.id = ur.role_group_id "
          "WHERE ur.user_id = $1 AND ur.is_primary",
      user_id);
  // The inner join returns no row for a user without a primary group, so the fallback that
  // BuildAccess applies to null columns is repeated here.
  if (r.empty()) {
    UserAccess a;
    a.legacy_role = legacy_role;
    a.permissions = rbac::PermissionsForRole(legacy_role);
    return a;
  }
  return BuildAccess(legacy_role, r[0][0], r[0][1], r[0][2], r[0][3]);
}

struct SentAccountAccess {
  pg::Pending row;
};

std::optional<AccountAccess> LoadAccountAccess(Store& store, int64_t user_id) {
  return ReadAccountAccess(*SendAccountAccess(store, user_id));
}

std::shared_ptr<SentAccountAccess> SendAccountAccess(Store& store, int64_t user_id) {
  // ReadAccountAccess reads by index: 0 to 2 are the account, 3 to 6 the four primary group
  // columns, 7 to 11 the profile. The LEFT JOINs keep a user who has no primary group.
  static const std::string kSql =
      std::string("SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), ") +
      kPrimaryGroupColumns + ", u.username, u.display_name, u.subject, u.login_count, " +
      pg::Micros("u.last_login_at") +
      " FROM users u "
      "LEFT JOIN user_role_groups ur ON ur.user_id = u.id AND ur.is_primary "
      "LEFT JOIN role_groups g ON g.id = ur.role_group_id "
      "WHERE u.id = $1";
  return std::make_shared<SentAccountAccess>(
      SentAccountAccess{store.pool.SendJoined(kSql, user_id)});
}

std::optional<AccountAccess> ReadAccountAccess(SentAccountAccess& sent) {
  pg::Result r = sent.row.Get();
  // Empty means that the user does not exist. An inactive user is still returned, with is_active
  // false, and the caller has to check it.
  if (r.empty()) return std::nullopt;
  const pg::Row& row = r[0];
  AccountAccess a;
  a.role = row[0].as<std::string>();
  a.is_active = row[1].as<bool>();
  a.must_change_password = row[2].as<bool>();
  // `a.role` remains the user's own column, while the legacy role inside `access` may come from
  // the group or be empty for a custom one.
  a.access = BuildAccess(a.role, row[3], row[4], row[5], row[6]);
  a.profile.username = pg::Text(row[7]);
  a.profile.display_name = pg::Text(row[8]);
  a.profile.subject = pg::Text(row[9]);
  a.profile.login_count = pg::Int(row[10]);
  a.profile.last_login_at = pg::OptTime(row[11]);
  return a;
}

}  // namespace orvella::repository
