// Update releases (ota_releases): one row per component and version, at most one current
// release per component.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct OtaRelease {
  int64_t id = 0;
  std::string component;
  std::string version;
  std::string bucket;
  std::string object_key;
  std::string release_notes;  // "" for none
  int64_t size_bytes = 0;
  std::string sha256;        // of the stored file; "" without one
  std::string download_url;  // the outside address of a release without a file; "" for none
  bool is_current = false;
  std::chrono::system_clock::time_point published_at;
};

// The current release of the component (the highest ID of the flagged ones). Throws NotFound.
OtaRelease GetCurrentOtaRelease(Store& store, const std::string& component);

// What a publication writes.
struct OtaPublication {
  std::string component;
  std::string version;
  std::string bucket;
  std::string object_key;
  std::string release_notes;
  int64_t size_bytes = 0;
  std::string sha256;
  std::string download_url;
  bool make_current = false;
};
// In one transaction: with make_current the component's other flags are cleared; the row is
// inserted, or the row of its component and version gets the file, notes, size, digest, address
// and a fresh published_at. The flag of a rewritten row is set with make_current and kept
// otherwise. Gives the stored row.
OtaRelease PublishOtaRelease(Store& store, const OtaPublication& p);

// At most 20 rows, newest published_at first; every component for "".
std::vector<OtaRelease> ListOtaReleases(Store& store, const std::string& component);

// In one transaction: the release's component loses its other flags, the release becomes
// current with a fresh published_at. Throws NotFound.
OtaRelease SetCurrentOtaRelease(Store& store, int64_t id);

}  // namespace orvella::repository
