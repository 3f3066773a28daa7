/*
 * Turns one class option into a JSON object, copying its fields unchanged.
 */
#include "internal/repository/roster/org_class_options_json.h"

#include "internal/repository/roster/org_class_options.h"

namespace orvella::repository {

// ordered_json keeps the keys in the order written here, whereas the plain json type would sort
// them by name.
nlohmann::ordered_json ToJSON(const OrgClassOption& v) {
  return nlohmann::ordered_json{{"id", v.id},
                                {"label", v.label},
                                {"college_name", v.college_name},
                                {"major_name", v.major_name},
                                {"class_name", v.class_name},
                                {"grade", v.grade},
                                {"student_count", v.student_count}};
}

}  // namespace orvella::repository
