// Reads of the exam staff API that the task and group records do not already offer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The distinct exam tasks dispatched to a user: for the roles "draw_staff" and "proctor" only the
// dispatches whose target role is that role, for any other role every dispatch of the user.
std::vector<int64_t> ListExamTasksForUserAssignment(Store& store, int64_t user_id,
                                                    const std::string& role);

}  // namespace orvella::repository
