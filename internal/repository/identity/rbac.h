// Role groups and their assignment to users: the catalogue's seed, custom groups, the primary
// group of a user and the access rule that turns it into a permission set.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "platform/pg/errors.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct Permission {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string description;
  std::string category;
  int sort_order = 0;
};

struct RoleGroup {
  int64_t id = 0;
  std::string code;  // empty for custom groups
  std::string name;
  std::string description;
  bool is_system = false;
  std::string legacy_role;               // empty for custom groups
  std::vector<std::string> permissions;  // by the permissions' sort order
  int64_t user_count = 0;                // filled by ListRoleGroups only
  std::string created_at;                // the database's own text of the timestamps
  std::string updated_at;
};

struct UserRoleGroupSummary {
  int64_t id = 0;
  std::string code;
  std::string name;
  bool is_system = false;
  std::string legacy_role;
  bool is_primary = false;
};

// What a user may do: the primary group and the permission codes it grants.
struct UserAccess {
  int64_t primary_group_id = 0;  // 0 when the user has no primary group
  bool is_custom_role = false;
  std::string legacy_role;
  std::vector<std::string> permissions;
};

// The account facts a staff request is judged by, read in one round trip.
// The profile columns of the account, read with its access so a request reads the row once.
struct AccountProfile {
  std::string username;
  std::string display_name;
  std::string subject;
  int64_t login_count = 0;
  std::optional<std::chrono::system_clock::time_point> last_login_at;
};

struct AccountAccess {
  bool is_active = false;
  bool must_change_password = false;
  std::string role;   // users.role as it is now
  UserAccess access;  // GetUserAccess for that role
  AccountProfile profile;
};

class RoleGroupNotFound : public NotFound {
 public:
  RoleGroupNotFound() : NotFound("role group not found") {}
};

class SystemRoleGroup : public Refusal {
 public:
  SystemRoleGroup() : Refusal(kConflict, "cannot modify system role group") {}
};

class RoleGroupAssigned : public Refusal {
 public:
  RoleGroupAssigned() : Refusal(kConflict, "role group is assigned to users") {}
};

// A code that the permissions table does not hold; what() is "invalid permission: <code>".
class InvalidPermission : public Refusal {
 public:
  explicit InvalidPermission(const std::string& code)
      : Refusal(kInvalid, "invalid permission", "invalid permission: " + code), code_(code) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// Brings the database up to the catalogue: upserts every permission and system group, restores
// the system groups' permission rows, and gives every user without a primary group the system
// group of its legacy role. Never deletes. Throws "seed permission <code>: …" or
// "seed role group <code>: …"; pg::DeadlineExceeded when the deadline passes.
void EnsureRBACSeed(Store& store, pg::Deadline deadline);

// Every permission row, by sort_order then id.
std::vector<Permission> ListPermissions(Store& store);
// Every group with its codes and user count; system groups first, then by id.
std::vector<RoleGroup> ListRoleGroups(Store& store);
// One group with its codes (user_count 0). Throws RoleGroupNotFound.
RoleGroup GetRoleGroup(Store& store, int64_t id);
// A custom group with these codes, in one transaction. Throws InvalidPermission (nothing stays).
// A code repeated in the list is granted once.
RoleGroup CreateRoleGroup(Store& store, const std::string& name, const std::string& description,
                          const std::vector<std::string>& codes);
// Renames a custom group and replaces its codes, in one transaction. Throws RoleGroupNotFound,
// SystemRoleGroup, InvalidPermission (the group stays as it was).
RoleGroup UpdateRoleGroup(Store& store, int64_t id, const std::string& name,
                          const std::string& description, const std::vector<std::string>& codes);
// Throws RoleGroupNotFound, SystemRoleGroup, RoleGroupAssigned (a user holds it).
void DeleteRoleGroup(Store& store, int64_t id);
// The system group of a legacy role. Throws RoleGroupNotFound.
RoleGroup GetRoleGroupByLegacyRole(Store& store, const std::string& role);

// Makes the group the user's only primary group; a system group also writes its legacy role to
// users.role. Throws RoleGroupNotFound (nothing changes); LastActiveAdmin (users.h) when a system
// group of another role would take "admin" from the last active administrator; a missing user
// fails on its key.
void SetUserPrimaryRoleGroup(Store& store, int64_t user_id, int64_t group_id);
// The same inside the caller's transaction.
void SetUserPrimaryRoleGroup(pg::Tx& tx, int64_t user_id, int64_t group_id);
// By the group's code; an unknown code throws NoRows.
void SetUserPrimaryRoleGroupByCode(Store& store, int64_t user_id, const std::string& code);
// Gives the user the system group of `role`; does nothing (and throws nothing) when the role has
// no system group or it cannot be read.
void SyncUserPrimaryRoleGroupFromLegacyRole(Store& store, int64_t user_id, const std::string& role);
// The same inside the caller's transaction: a role without a system group changes nothing; a
// database failure is thrown, since it has spoiled the transaction anyway.
void SyncUserPrimaryRoleGroupFromLegacyRole(pg::Tx& tx, int64_t user_id, const std::string& role);

// The user's groups, primary first, then system groups, then by id; [] for an unknown user.
std::vector<UserRoleGroupSummary> ListUserRoleGroups(Store& store, int64_t user_id);
// The same in two halves: the statement sent now, its rows read later (so it travels with other
// statements of the request). It leaves out its own sync point (pg::Pool::SendJoined): the
// fiber's next statement, or its first read, writes the one it shares. Behind the request's
// account read, the two run as one implicit transaction.
struct SentUserRoleGroups;
std::shared_ptr<SentUserRoleGroups> SendUserRoleGroups(Store& store, int64_t user_id);
std::vector<UserRoleGroupSummary> ReadUserRoleGroups(SentUserRoleGroups& sent);

// The access rule: no primary group or a system group grants the catalogue list of
// `legacy_role`; a custom group grants its stored codes.
UserAccess GetUserAccess(Store& store, int64_t user_id, const std::string& legacy_role);

// The account row of an authenticated request with its access for the role it holds now, in
// one query; nothing when the user does not exist.
std::optional<AccountAccess> LoadAccountAccess(Store& store, int64_t user_id);
// LoadAccountAccess in two steps: the read is sent sharing its sync point with the fiber's next
// statement (a request's own first read), and read later. Should the account read fail, that
// next statement is skipped; the request fails on the account anyway.
struct SentAccountAccess;
std::shared_ptr<SentAccountAccess> SendAccountAccess(Store& store, int64_t user_id);
std::optional<AccountAccess> ReadAccountAccess(SentAccountAccess& sent);

}  // namespace orvella::repository
