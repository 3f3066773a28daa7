// A step an operation may do without, as its reader is told: the operation carries on without the
// step's result. A refusal of the step (a record that is not there, a value refused) is the
// step's outcome and is not logged; any other failure (a statement that failed, a database that
// is busy or gone) is logged once, with the step's name, the given fields and the cause.
//
//   try {
//     name = LearningSemesterName(store, id);
//   } catch (const std::exception& e) {
//     SkipStep("read semester name", e, {{"semester_id", id}});
//   }
#pragma once

#include <exception>
#include <source_location>
#include <string_view>

#include "platform/log/log.h"

namespace orvella::repository {

void SkipStep(std::string_view step, const std::exception& e, const log::Fields& fields = {},
              std::source_location loc = std::source_location::current());

}  // namespace orvella::repository
