// The face verification log (face_verify_logs): one row per face attempt at a seat that reached
// its decision, automatic, confirmed at the terminal or by a proctor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kFaceModeAuto[] = "auto";
inline constexpr char kFaceModeManual[] = "manual";
inline constexpr char kFaceModeProctor[] = "proctor";

struct FaceVerifyLog {
  int64_t session_id = 0;
  int64_t session_device_id = 0;
  int64_t exam_candidate_id = 0;
  std::string mode;  // kFaceMode*
  std::optional<double> similarity;
  std::optional<double> threshold;
  bool passed = false;
  std::string probe_object_key;  // "" when the probe image was not kept
  std::string fail_reason;       // "" on success
  std::string verified_by;       // "system", "student_confirm", "proctor"
};

void InsertFaceVerifyLog(Store& store, const FaceVerifyLog& log);

// The candidate's failed automatic attempts in the session.
int64_t CountFailedAutoFaceAttempts(Store& store, int64_t session_id, int64_t candidate_id);

}  // namespace orvella::repository
