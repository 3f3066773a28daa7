// Installations of the student app (table student_installs): "byod" on a student's own device,
// "lab" on a registered laboratory terminal. The counts of this node, and on an upper node the
// counts its child schools last reported (read from registered_schools, which upper/ writes:
// UpdateSchoolDeviceStats).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct InstallationStats {
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
  int64_t byod_active = 0;
  int64_t byod_total = 0;
  int64_t total_active = 0;  // byod_active + lab_terminals_active
  int64_t total = 0;         // byod_total + lab_terminals_total
};

// An installation's report: inserts it (an empty kind stores "byod") or refreshes platform, app
// version, status "active" and last-seen time; the kind of an existing row never changes.
void UpsertStudentInstall(Store& store, const std::string& install_id, const std::string& kind,
                          const std::string& platform, const std::string& app_version);

// A terminal registration: the installation becomes (or is created as) "lab", linked to the
// device, active and seen now; platform and app version are kept. Does nothing when either ID is
// empty.
void LinkStudentInstallToDevice(Store& store, const std::string& install_id,
                                const std::string& device_id);

// Terminals from the terminal registry, own-device installations from student_installs.
InstallationStats GetInstallationStats(Store& store);

// The figures last reported by the active child schools, summed.
InstallationStats GetAggregatedInstallationStats(Store& store);

void to_json(nlohmann::ordered_json& j, const InstallationStats& s);

}  // namespace orvella::repository
