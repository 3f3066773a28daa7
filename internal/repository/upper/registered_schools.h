// The upper node's registry of child nodes (registered_schools), as far as the downlinks read and
// touch it: the sync authentication's look-up by code, the target selection's full list, the
// last sync time an acknowledgement sets and the figures a child reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct RegisteredSchool {
  int64_t id = 0;
  std::string school_code;
  std::string name;
  std::string status;
  std::string node_kind;   // "school" when unset
  std::string node_level;  // empty when unset
  std::optional<std::chrono::system_clock::time_point> last_sync_at;
};

// The active child with that code and the hash of its sync token (empty when it holds none).
// Throws NotFound when no active child has the code.
struct SchoolWithKey {
  RegisteredSchool school;
  std::string key_hash;
};
SchoolWithKey GetRegisteredSchoolByCode(Store& store, const std::string& code);

// Every child, active and disabled, by id.
std::vector<RegisteredSchool> ListRegisteredSchools(Store& store);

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
