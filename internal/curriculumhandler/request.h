// What the curriculum endpoints read from a request the same way: the path ID, the "all" flag,
// an optional integer query key, raw JSON body values and the {"items": [...]} reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/curriculumhandler/handler.h"
#include "platform/web/web.h"

namespace orvella::curriculumhandler::detail {

// ":id" as a 64-bit decimal integer; 400 "invalid id" otherwise.
int64_t PathID(const web::Context& c);
// The query key "all" is exactly "1".
bool AllFlag(const web::Context& c);
// A query key trimmed: nothing when empty, else its integer; 400 `refusal` when not one.
std::optional<int64_t> OptionalQueryID(const web::Context& c, std::string_view key,
                                       std::string_view refusal);
// A raw JSON body value as text for the store: "" when absent or null.
std::string RawText(const nlohmann::json& value);
// A raw JSON column into a reply: its parsed value (the text itself should it not parse).
web::ojson RawJSON(const std::string& text);

// Answers 200 {"items": [ToJSON(each)]}.
template <class List>
void Items(web::Context& c, const List& list) {
  web::ojson items = web::ojson::array();
  for (const auto& x : list) items.push_back(ToJSON(x));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void OK(web::Context& c);  // 200 {"ok": true}

}  // namespace orvella::curriculumhandler::detail
