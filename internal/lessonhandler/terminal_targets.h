// The terminals a teacher's direct control of a session addresses (the AI assistant switch, the
// black screen, desktop watch): the whole session, or the seats of a target list.
#pragma once

#include <string>
#include <vector>

#include "internal/repository/sessions/session.h"

namespace orvella::lessonhandler::detail {

// The session's terminal rows, in their order, that have a terminal ID and, when the target list
// cleaned by text::NormalizeSeatNos is not empty, whose trimmed seat number is in it (exact
// comparison). `targets` is the cleaned list.
std::vector<repository::SessionDevice> AddressedTerminals(
    const std::vector<repository::SessionDevice>& rows, const std::vector<std::string>& targets);

}  // namespace orvella::lessonhandler::detail
