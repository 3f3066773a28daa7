/*
 * Trims the configured site name; a standard exception while reading it becomes "" instead of
 * reaching the caller.
 */
#include "internal/repository/exams/exam_site.h"

#include <exception>

#include "internal/repository/core/system_config.h"
#include "pkg/text/text.h"

namespace orvella::repository {

std::string DefaultExamSiteName(Store& store) {
  try {
    return text::TrimSpace(GetConfig(store, "site_name"));
  } catch (const std::exception&) {
    return "";  // not set
  }
}

}  // namespace orvella::repository
