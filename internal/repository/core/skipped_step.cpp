/*
 * Writes one warning for a failed optional step, with the caller's fields placed between the
 * step's name and the cause.
 */
#include "internal/repository/core/skipped_step.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "platform/pg/errors.h"

namespace orvella::repository {

void SkipStep(std::string_view step, const std::exception& e, const log::Fields& fields,
              std::source_location loc) {
  // Only the outer type counts: a refusal nested by AnswerAsFailure is a runtime_error here and is
  // logged.
  if (dynamic_cast<const Refusal*>(&e) != nullptr || dynamic_cast<const NoRows*>(&e) != nullptr) {
    return;
  }
  log::Fields out;
  out.reserve(fields.size() + 2);
  out.emplace_back("step", std::string(step));
  for (const log::Field& f : fields) out.push_back(f);
  out.emplace_back("error", pg::ErrorMessage(e));
  log::Write(log::Level::kWarn, "step skipped", out, loc);
}

}  // namespace orvella::repository
