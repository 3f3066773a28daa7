// The reply form of the class picker's options.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct OrgClassOption;

// {"id", "label", "college_name", "major_name", "class_name", "grade", "student_count"}.
nlohmann::ordered_json ToJSON(const OrgClassOption& v);

}  // namespace orvella::repository
