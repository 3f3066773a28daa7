// What the curriculum catalogue's endpoints read from a request the same way: the path ID, the
// "all" flag, an optional integer query key, a bound body, raw JSON body values, and the
// {"items": [...]} and {"ok": true} replies.
//
// Conventions of the catalogue's endpoints: ":id" is a 64-bit decimal integer, else 400 "invalid
// id"; a body that does not decode is 400 "invalid body"; lists hold enabled records unless the
// query key "all" is "1"; a missing record is 404 "not found" and any other failed read the row's
// "load failed"; failed writes are answered by the catalogue table (curriculumkit::Save).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/web/web.h"

namespace orvella::web {
class Binder;
}

namespace orvella::curriculumkit {

// The query key "all" is exactly "1".
bool AllFlag(const web::Context& c);
// A query key trimmed: nothing when empty, else its integer; 400 `refusal` when not one.
std::optional<int64_t> OptionalQueryID(const web::Context& c, std::string_view key,
                                       std::string_view refusal);
// 400 "invalid body" unless the body bound.
void RequireBound(const web::Binder& b);
// A raw JSON body value as text for the store: "" when absent or null.
std::string RawText(const nlohmann::json& value);

// Answers 200 {"items": [ToJSON(each)]}, each record's form found beside its type.
template <class List>
void Items(web::Context& c, const List& list) {
  web::ojson items = web::ojson::array();
  for (const auto& x : list) items.push_back(ToJSON(x));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void OK(web::Context& c);  // 200 {"ok": true}

}  // namespace orvella::curriculumkit
