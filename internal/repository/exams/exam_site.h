// The name exam papers and terminals show for this school: the node setting "site_name".
#pragma once

#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The setting "site_name", trimmed; "" when it is missing, blank or cannot be read.
std::string DefaultExamSiteName(Store& store);

}  // namespace orvella::repository
