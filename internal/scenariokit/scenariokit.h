// What the handlers of the teaching scenarios, their materials and questions
// and the evaluation dimension catalogues share: the path ID, the list flags,
// the JSON-valued fields of bodies and replies, and the five endpoints of a
// dimension catalogue of the plain shape (material collection and process
// evaluation dimensions).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct DimensionCatalogOps;
}  // namespace orvella::repository

namespace orvella::scenariokit {

// The path value as a decimal integer (0 and negative values pass and find
// nothing); any other text is refused with 400 and `refusal`.
int64_t PathID(const web::Context& c, std::string_view refusal = "invalid id",
               const std::string& name = "id");

// A list flag of the query: set only when the key's value is exactly "1"
// ("all", "sample").
bool QueryFlag(const web::Context& c, std::string_view key);

// A JSON-valued body field as text for the store; empty when absent or null.
std::string JSONText(const nlohmann::json& value);
// A stored JSON value as it goes into a reply.
web::ojson JSONValue(const std::string& text);

// The endpoints of one plain dimension catalogue: GET list (query "all"), GET
// one, POST (enabled unless the body says otherwise), PUT (the stored enabled
// when the body omits it; the code never changes) and DELETE. Save errors by
// curriculumkit's table; a missing record 404 "not found".
void ListDimensions(web::Context& c, repository::Store& store,
                    const repository::DimensionCatalogOps& ops);
void GetDimension(web::Context& c, repository::Store& store,
                  const repository::DimensionCatalogOps& ops);
void CreateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);
void UpdateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);
void DeleteDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);

}  // namespace orvella::scenariokit
