/*
 * Keeps one row per app installation and turns device counts into InstallationStats. Reports and
 * terminal registrations both write student_installs by upsert on install_id, so either may arrive
 * first. The two statistics readers run different queries, one over this node's tables and one
 * over the figures stored for schools, and pass their four columns through the same converter.
 */
#include "internal/repository/roster/student_installs.h"

#include <nlohmann/json.hpp>

#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Reads by position: active terminals, total terminals, active byod, total byod. Both statistics
// queries must keep this order. The two sums are computed here, so they cannot disagree with their
// parts.
InstallationStats FromCounts(const pg::Row& r) {
  InstallationStats s;
  s.lab_terminals_active = r[0].as<int64_t>(0);
  s.lab_terminals_total = r[1].as<int64_t>(0);
  s.byod_active = r[2].as<int64_t>(0);
  s.byod_total = r[3].as<int64_t>(0);
  s.total_active = s.byod_active + s.lab_terminals_active;
  s.total = s.byod_total + s.lab_terminals_total;
  return s;
}

}  // namespace

void UpsertStudentInstall(Store& store, const std::string& install_id, const std::string& kind,
                          const std::string& platform, const std::string& app_version) {
  // The conflict branch leaves kind out, so a terminal already linked as "lab" stays so when its
  // app later reports with another kind or none.
  store.pool.Exec(
      "INSERT INTO student_installs (install_id, kind, platform, app_version, status,"
      " last_seen_at)"
      " VALUES ($1, $2, $3, $4, 'active', now())"
      " ON CONFLICT (install_id) DO UPDATE SET platform = EXCLUDED.platform,"
      "  app_version = EXCLUDED.app_version, status = 'active', last_seen_at = now()",
      install_id, kind.empty() ? std::string("byod") : kind, platform, app_version);
}

void LinkStudentInstallToDevice(Store& store, const std::string& install_id,
                                const std::string& device_id) {
  if (install_id.empty() || device_id.empty()) return;
  store.pool.Exec(
      "INSERT INTO student_installs (install_id, kind, platform, app_version, status,"
      " linked_device_id, last_seen_at)"
      " VALUES ($1, 'lab', '', '', 'active', $2, now())"
      " ON CONFLICT (install_id) DO UPDATE SET kind = 'lab', linked_device_id = "
      "EXCLUDED.linked_device_id,"
      "  status = 'active', last_seen_at = now()",
      install_id, device_id);
}

InstallationStats GetInstallationStats(Store& store) {
  // Terminals are counted from client_devices, so the "lab" rows of student_installs are left out;
  // counting both would count a linked terminal twice.
  return FromCounts(store.pool.QueryRow(
      "SELECT (SELECT COUNT(*) FROM client_devices WHERE status = 'active'),"
      " (SELECT COUNT(*) FROM client_devices),"
      " (SELECT COUNT(*) FROM student_installs WHERE kind = 'byod' AND status = 'active'),"
      " (SELECT COUNT(*) FROM student_installs WHERE kind = 'byod')"));
}

InstallationStats GetAggregatedInstallationStats(Store& store) {
  // SUM over no rows is NULL, hence the COALESCE to 0. The cast gives the column an integer type,
  // since PostgreSQL returns numeric for a sum of bigint.
  return FromCounts(
      store.pool.QueryRow("SELECT COALESCE(SUM(stats_lab_terminals_active), 0)::bigint,"
                          " COALESCE(SUM(stats_lab_terminals_total), 0)::bigint,"
                          " COALESCE(SUM(stats_byod_active), 0)::bigint,"
                          " COALESCE(SUM(stats_byod_total), 0)::bigint"
                          " FROM registered_schools WHERE status = 'active'"));
}

void to_json(nlohmann::ordered_json& j, const InstallationStats& s) {
  j = nlohmann::ordered_json{{"lab_terminals_active", s.lab_terminals_active},
                             {"lab_terminals_total", s.lab_terminals_total},
                             {"byod_active", s.byod_active},
                             {"byod_total", s.byod_total},
                             {"total_active", s.total_active},
                             {"total", s.total}};
}

}  // namespace orvella::repository
