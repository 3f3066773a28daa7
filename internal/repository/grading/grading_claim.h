// Claims of grading work: a grader takes one place of a submission's current round as a
// "pending" assignment, and gives it back while unmarked. The places of a round are counted and
// taken under the submission row's lock, so claims racing for the last place never exceed it.
//
// Refusals are GradingRefusal with the texts below, a missing grading post PermissionDenied, a
// submission outside the task NotFound.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"
#include "internal/repository/submissions/grading_expiry.h"
#include "internal/repository/submissions/grading_rounds.h"

namespace orvella::repository {

inline constexpr char kErrNotClaimable[] = "该答卷当前不可领卷";
inline constexpr char kErrRoleCannotClaim[] = "当前角色不可领此轮任务";
inline constexpr char kErrRoundFull[] = "该答卷本轮名额已满";
inline constexpr char kErrAlreadyClaimed[] = "您已领过该答卷本轮任务";
inline constexpr char kErrNothingToClaim[] = "暂无可领卷任务";
inline constexpr char kErrFilesUnverified[] = "答卷包校验异常，暂不可领卷";
inline constexpr char kErrNoSeatsAssigned[] = "尚未为您分配阅卷座位，请联系考务管理员";
inline constexpr char kErrSeatNotAssigned[] = "该座位不在您被分配的阅卷座位范围内";
inline constexpr char kErrOnlyPendingRelease[] = "仅可释放未提交的领卷任务";

// The expiry of unsubmitted claims is submissions/grading_expiry.h's ReleaseExpiredGradingClaims.

// Claims the current round of the submission for the user, in this order: expired claims of the
// task deleted and a disputed submission lifted to round 2 (both kept whatever follows); then in
// one transaction under the submission row's lock: its status (live grading also takes
// "uploading"; never a finalized one), its files verified (post-exam only), its session in the
// task, the user's post covering its room group (PermissionDenied), in live grading a grader's
// running session and watched seat, the round's role, no earlier assignment of the user in the
// round, a free place; the assignment inserted and, below round 1, round 1 opened.
GradingAssignment ClaimGradingAssignment(Store& store, int64_t exam_task_id, int64_t submission_id,
                                         int64_t user_id);

// Releases a "pending" assignment: NotFound; a non-manager only their own (PermissionDenied);
// kErrOnlyPendingRelease once marked or cancelled.
void ReleaseGradingAssignment(Store& store, int64_t assignment_id, int64_t user_id, bool manager);

}  // namespace orvella::repository
