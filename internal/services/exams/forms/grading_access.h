// Who sees what of the grading views: a caller whose token role is "admin" or "exam_staff" is
// privileged and sees every task and score; anyone else only the tasks and room groups where
// they hold a grading post.
#pragma once

#include "internal/runtime/auth/auth.h"

namespace orvella::examkit {

// The refusal of a grading view outside the caller's grading posts.
inline constexpr char kErrNoGradingGroup[] = "未分配阅卷分组";

inline bool IsGradingManager(const auth::Claims& c) {
  return c.role == "admin" || c.role == "exam_staff";
}

}  // namespace orvella::examkit
