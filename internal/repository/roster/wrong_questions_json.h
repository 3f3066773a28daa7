// The reply form of a wrong question, shared by the student portal and the terminal.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/roster/wrong_questions.h"

namespace orvella::repository {

// Keys in the record's order; the answers as the JSON they hold (null when none), times RFC 3339
// to whole seconds, absent IDs, names and mastered time left out.
nlohmann::ordered_json ToJSON(const WrongQuestion& q);

}  // namespace orvella::repository
