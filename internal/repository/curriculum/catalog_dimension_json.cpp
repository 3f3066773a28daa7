/*
 * Builds the replies field by field. An ordered_json object keeps its keys in insertion order, so
 * the order of the assignments is the order the client sees, and moving a line changes the reply.
 */
#include "internal/repository/curriculum/catalog_dimension_json.h"

#include "internal/repository/curriculum/assessment_dimension.h"
#include "internal/repository/curriculum/catalog_dimension.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const AssessmentDimension& d) {
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["code"] = d.code;
  j["name"] = d.name;
  j["dim_type"] = d.dim_type;
  // Without the ordered_json wrapper the null branch would convert to std::string instead of a
  // JSON null.
  j["subject_code"] = d.subject_code ? nlohmann::ordered_json(*d.subject_code) : nullptr;
  j["stage"] = d.stage;
  j["description"] = d.description;
  j["sort_order"] = d.sort_order;
  j["enabled"] = d.enabled;
  j["remark"] = d.remark;
  j["created_at"] = d.created_at;
  j["updated_at"] = d.updated_at;
  return j;
}

nlohmann::ordered_json ToJSON(const CatalogDimension& d) {
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["code"] = d.code;
  j["name"] = d.name;
  j["description"] = d.description;
  j["sort_order"] = d.sort_order;
  j["enabled"] = d.enabled;
  j["remark"] = d.remark;
  j["created_at"] = d.created_at;
  j["updated_at"] = d.updated_at;
  return j;
}

}  // namespace orvella::repository
