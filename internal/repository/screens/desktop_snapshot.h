// Desktop watch: the pictures of their desktops that terminals report for a session (table
// session_desktop_snapshots), one row per report; the teacher reads the newest per seat.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct DesktopSnapshot {
  int64_t id = 0;
  int64_t session_id = 0;
  std::optional<int64_t> seat_id;
  std::string seat_no;  // empty when the terminal had no row in the session
  std::string device_id;
  std::string bucket;
  std::string object_key;
  std::string content_type;
  int64_t size_bytes = 0;
  std::string request_id;
  std::chrono::system_clock::time_point created_at;
  std::string image_url;  // never stored; the teacher's list fills it
};

// Inserts the row (id and created_at of `s` are ignored) and returns the new ID.
int64_t InsertDesktopSnapshot(Store& store, const DesktopSnapshot& s);

// The newest row (created_at, then id) of every seat number among the session's rows, ordered by
// seat number, at most `limit` (0 or below: 100). One statement.
std::vector<DesktopSnapshot> ListLatestDesktopSnapshots(Store& store, int64_t session_id,
                                                        int limit);

// The seat of the terminal's first session_devices row in the session. Throws NotFound when it
// has none.
struct SubmissionSeat {
  std::optional<int64_t> seat_id;
  std::string seat_no;
};
SubmissionSeat GetSubmissionSeatForDevice(Store& store, int64_t session_id,
                                          const std::string& device_id);

}  // namespace orvella::repository
