// The upper node's registry of child nodes (registered_schools): registration, the sync
// authentication's look-up by code, the lists of children, the last sync time every accepted
// sync request sets and the figures a child reports. The record never carries the key hash, the
// callback address or the pull token.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct RegisteredSchool {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string school_code;
  std::string name;
  std::string status;
  std::string node_kind;   // "school" when unset
  std::string node_level;  // empty when unset
  std::string org_origin;  // "local" when unset
  bool cloud_listed = false;
  bool has_sync_token = false;  // a key hash is stored
  // "registered", "cloud_listed", "missing_on_cloud" or "local"; filled by the list only.
  std::string sync_state;
  std::optional<TimePoint> last_sync_at;
  TimePoint created_at;
  TimePoint updated_at;
};

// What a registration stores: the sync token's hash, and the pull token sealed by the caller.
struct ChildRegistration {
  std::string code;
  std::string name;  // the code when empty
  std::string key_hash;
  std::string node_kind;   // "school" when empty
  std::string node_level;  // "school" when empty
  std::string callback_url;
  std::string sealed_pull_token;
};

// A registration of a code whose row holds a key hash that the caller did not vouch for.
class RegistrationRefused : public std::runtime_error {
 public:
  RegistrationRefused() : std::runtime_error("invalid school key") {}
};

// Registers a child in one transaction: the row of the code is made when missing (origin
// "local", active), locked, and its stored key hash (empty when none) shown to `may_replace`;
// on true the row gets the name, the key hash, status "active", the node kind and level, the
// callback address and the pull token; on false nothing changes and RegistrationRefused is
// thrown. Concurrent registrations of one code run one after the other, each seeing the key
// its predecessor stored.
RegisteredSchool RegisterChildNode(Store& store, const ChildRegistration& in,
                                   const std::function<bool(const std::string&)>& may_replace);

// The active child with that id becomes "disabled" and loses its key hash, so its sync token
// stops working at once. Throws NotFound when no active child has the id.
void DisableRegisteredSchool(Store& store, int64_t school_id);

// The active child with that code and the hash of its sync token (empty when it holds none).
// Throws NotFound when no active child has the code.
struct SchoolWithKey {
  RegisteredSchool school;
  std::string key_hash;
};
SchoolWithKey GetRegisteredSchoolByCode(Store& store, const std::string& code);

// Every child, active and disabled, by id, with the derived `has_sync_token` and `sync_state`.
std::vector<RegisteredSchool> ListRegisteredSchools(Store& store);
// The same restricted to the listed ids (every child when the list is empty).
std::vector<RegisteredSchool> ListRegisteredSchoolsIn(Store& store,
                                                      const std::vector<int64_t>& ids);

// Whether what `child` sends may name `origin` as the node it comes from: the child itself; a
// child of kind "upper" also a node of the subtree its last operations summary reported, unless
// that code is this node's own (`own_code`) or another child's of this node.
bool ChildMayNameOrigin(Store& store, const RegisteredSchool& child, const std::string& own_code,
                        const std::string& origin);

// Sets the child's last sync time and change time to now.
void TouchRegisteredSchoolSync(Store& store, int64_t school_id);

// Stores a child school's reported terminal and installation figures as they are, with the time
// of the report; an unknown ID changes nothing.
void UpdateSchoolDeviceStats(Store& store, int64_t school_id, int64_t lab_terminals_active,
                             int64_t lab_terminals_total, int64_t byod_active, int64_t byod_total);

}  // namespace orvella::repository

namespace orvella::repository {

// The user that imports material pulled from the upper node when no one is signed in: the
// administrator with the lowest id; 0 when there is none.
int64_t FirstAdminUserID(Store& store);

}  // namespace orvella::repository

namespace orvella::repository {

// What the learning pull of a child needs: its name, callback address and pull token as stored
// (sealed; empty when none), with its node kind and level ("school" and "" when unset).
struct ChildCallbackPull {
  std::string name;
  std::string callback_url;
  std::string sealed_pull_token;
  std::string node_kind;
  std::string node_level;
};

// The active child with that code. Throws NotFound when no active child has the code.
ChildCallbackPull LoadChildCallbackPull(Store& store, const std::string& code);

// Replaces the pull token (already sealed by the caller) of the child with that code, whatever
// its status, and sets its change time; a code that matches no row changes nothing.
void SetRegisteredChildPullToken(Store& store, const std::string& code,
                                 const std::string& sealed_pull_token);

}  // namespace orvella::repository
