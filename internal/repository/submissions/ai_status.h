// The AI scoring state a submission shows (its column ai_grading_status), written here for the
// AI scoring queue: "none", "skipped", "queued", "preparing", "scoring", "done" or "failed".
// Readers treat NULL as "none".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kAIStatusNone[] = "none";
inline constexpr char kAIStatusSkipped[] = "skipped";
inline constexpr char kAIStatusQueued[] = "queued";
inline constexpr char kAIStatusPreparing[] = "preparing";
inline constexpr char kAIStatusScoring[] = "scoring";
inline constexpr char kAIStatusDone[] = "done";
inline constexpr char kAIStatusFailed[] = "failed";

// Sets the status of the submissions (one statement; none given: nothing runs).
void SetSubmissionsAIGradingStatus(Store& store, const std::vector<int64_t>& submission_ids,
                                   std::string_view status);

inline void SetSubmissionAIGradingStatus(Store& store, int64_t submission_id,
                                         std::string_view status) {
  SetSubmissionsAIGradingStatus(store, {submission_id}, status);
}

}  // namespace orvella::repository
