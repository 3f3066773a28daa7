/*
 * Shared request helpers for the curriculum endpoints. Refusals are thrown as web::HttpError with
 * status 400, so a handler carries on only with usable values.
 */
#include "internal/services/curriculum/requests/request.h"

#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::curriculumkit {

bool AllFlag(const web::Context& c) { return c.Query("all") == "1"; }

std::optional<int64_t> OptionalQueryID(const web::Context& c, std::string_view key,
                                       std::string_view refusal) {
  std::string value = text::TrimSpace(c.Query(key));
  if (value.empty()) return std::nullopt;
  std::optional<int64_t> id = text::ParseInt64(value);
  if (!id) throw web::HttpError(400, refusal);
  return id;
}

void RequireBound(const web::Binder& b) {
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
}

std::string RawText(const nlohmann::json& value) {
  // Without this, dump would give the text "null". A JSON string keeps its quotes in the result.
  if (value.is_null()) return "";
  return value.dump();
}

void OK(web::Context& c) { c.JSON(200, web::ojson{{"ok", true}}); }

}  // namespace orvella::curriculumkit
