// Staff accounts (table users) and the child nodes each account may see on an upper node (table
// user_jurisdiction_scopes).
//
// The store checks no input: trimming, the role whitelist, the username and e-mail rules and
// password hashing are the callers'. Errors of the store are the three types below; database
// failures pass up unchanged.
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

namespace orvella::repository {

// No account has the ID (on read, or no row changed on write). Not repository::NotFound: handlers
// answer it with texts of their own.
class UserNotFound : public Refusal {
 public:
  UserNotFound() : Refusal(kNotFound, "user not found") {}
};

// An insert met a unique violation.
// The college or major named for an account does not exist; what() is "college not found" or
// "major not found".
class OrgReferenceNotFound : public Refusal {
 public:
  explicit OrgReferenceNotFound(const std::string& text) : Refusal(kInvalid, text) {}
};

class UsernameExists : public Refusal {
 public:
  UsernameExists() : Refusal(kConflict, "username already exists") {}
};

// The change would leave no active account with the legacy role "admin".
class LastActiveAdmin : public Refusal {
 public:
  LastActiveAdmin() : Refusal(kConflict, "cannot remove the last active admin") {}
};

// One staff account. The password hash is never part of it.
struct User {
  using TimePoint = std::chrono::system_clock::time_point;

  int64_t id = 0;
  std::string username;
  std::string display_name;
  std::string role;  // the legacy role code
  std::string subject;
  std::string email;
  int64_t college_id = 0;  // 0: none
  int64_t major_id = 0;    // 0: none
  std::string college_name;
  std::string major_name;
  int64_t primary_role_group_id = 0;  // 0: none
  std::string primary_role_group_name;
  bool is_active = false;
  bool must_change_password = false;
  int login_count = 0;                         // 0 in lists
  std::optional<TimePoint> last_login_at;      // absent in lists
  std::optional<TimePoint> previous_login_at;  // absent in lists
  TimePoint created_at{};
  TimePoint updated_at{};
};

struct UserListPage {
  std::vector<User> items;
  int64_t total = 0;
  int64_t teacher_total = 0;  // active teachers, whatever the filters
  int page = 0;
  int page_size = 0;
};

// Every account with the role (all when empty), ordered by ID; no login figures.
std::vector<User> ListUsers(Store& store, const std::string& role);

// The filtered list: role exact (empty: any), search text (trimmed; ILIKE over username and
// display name, "%" and "_" acting as wildcards), active (nullopt: both), college and major IDs
// (0 or less: no filter). Paging: when page or page_size is above 0, a size of 0 or less becomes
// 20, a page of 0 or less becomes 1 and the size is capped at 200; when both are 0 or less the
// whole list comes back with page 1 and the page size equal to the item count (20 when none).
UserListPage ListUsersPaged(Store& store, const std::string& role, const std::string& search,
                            std::optional<bool> active, int64_t college_id, int64_t major_id,
                            int page, int page_size);
// The same in two halves: its statements sent now (together), read later.
struct SentUserList;
std::shared_ptr<SentUserList> SendListUsersPaged(Store& store, const std::string& role,
                                                 const std::string& search,
                                                 std::optional<bool> active, int64_t college_id,
                                                 int64_t major_id, int page, int page_size);
UserListPage ReadListUsersPaged(SentUserList& sent);

// Accounts with the role (all when empty), only the active ones when active_only.
int64_t CountUsers(Store& store, const std::string& role, bool active_only);

// The account with its login figures. Throws UserNotFound.
User GetUser(Store& store, int64_t id);

// Inserts an active account without a forced password change; college and major 0 store NULL.
// Returns the account as read back. Throws UsernameExists on any unique violation,
// OrgReferenceNotFound for a college or major that does not exist.
User CreateUser(Store& store, const std::string& username, const std::string& password_hash,
                const std::string& display_name, const std::string& role,
                const std::string& subject, const std::string& email, int64_t college_id,
                int64_t major_id);

// Replaces display name, role, subject, e-mail, active flag, college and major. When the stored
// role is "admin" and the change would not leave the account an active "admin", another active
// "admin" must exist; the check and the write run serialised in one transaction, so concurrent
// demotions can't remove every administrator. Throws UserNotFound, LastActiveAdmin.
User UpdateUser(Store& store, int64_t id, const std::string& display_name, const std::string& role,
                bool is_active, const std::string& subject, const std::string& email,
                int64_t college_id, int64_t major_id);

// Sets the password hash and the forced-change flag. Throws UserNotFound.
void UpdateUserPasswordEx(Store& store, int64_t id, const std::string& password_hash,
                          bool must_change_password);

// Throws UserNotFound.
void ActivateUser(Store& store, int64_t id);

// Gives an account that has neither a college nor a major these two (0: none), in one
// conditional statement; an account with either keeps both. Nothing happens for an unknown ID.
void SetUserOrgWhenUnset(Store& store, int64_t id, int64_t college_id, int64_t major_id);

// Deletes every account inside the caller's transaction (the node's re-initialisation, after the
// references that would block it are detached).
void DeleteEveryUser(pg::Tx& tx);

// Deactivates; an active "admin" needs another active "admin" (serialised like UpdateUser).
// Throws UserNotFound, LastActiveAdmin.
void DeactivateUser(Store& store, int64_t id);

// The child IDs of the user's scope, ascending; empty means unrestricted.
std::vector<int64_t> ListUserJurisdictionChildIDs(Store& store, int64_t user_id);

// Replaces the user's scope in one transaction with the IDs above 0 (each stored once). On any
// failure the previous list stays.
void SetUserJurisdictionScopes(Store& store, int64_t user_id,
                               const std::vector<int64_t>& child_ids);

// False when the child is not an active registered child; else true when the user's scope is
// empty or names the child. Database failures throw.
bool UserCanAccessChild(Store& store, int64_t user_id, int64_t child_id);

}  // namespace orvella::repository
