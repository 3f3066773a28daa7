// The request kit: path integers and the usual query values, read one way everywhere.
//
//   int64_t id = web::PathInt(c);                      // ":id"; 0 when not a decimal integer
//   int64_t lab = web::PathID(c, {.refusal = "invalid lab id", .above_zero = true});  // or 400
//   std::optional<int64_t> d = web::QueryInt(c, "days");
//   int page = web::QueryInt(c, "page", 1);            // absent: 1; not a number: 0
//   std::optional<bool> active = web::QueryBool(c, "active");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::web {

// The path variable as a decimal integer (optional sign, 64 bits); 0 for any other text, which
// names no record.
int64_t PathInt(const Context& c, const std::string& name = "id");

// How PathID reads a path variable: its name, the 400 text of a value that is no decimal integer,
// and whether 0 and negative numbers are refused too (else they pass and name no record).
struct PathIDRule {
  std::string_view refusal = "invalid id";
  std::string_view name = "id";
  bool above_zero = false;
};
// The path variable as a decimal integer (optional sign, 64 bits); any other text answers
// HttpError 400 with the rule's refusal.
int64_t PathID(const Context& c, const PathIDRule& rule = {});

// A query value as a decimal integer; nullopt when the key is absent or its value is not one.
std::optional<int64_t> QueryInt(const Context& c, std::string_view key);
// A query integer with a default, for paging numbers and limits: `fallback` when the key is
// absent, 0 when its value is not a decimal integer, kept within the range of int.
int QueryInt(const Context& c, std::string_view key, int fallback);

// A query flag: "1", "t", "T", "TRUE", "true", "True" are true; "0", "f", "F", "FALSE",
// "false", "False" false; nullopt when the key is absent or holds anything else.
std::optional<bool> QueryBool(const Context& c, std::string_view key);

}  // namespace orvella::web
