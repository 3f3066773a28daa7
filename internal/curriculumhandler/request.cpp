#include "internal/curriculumhandler/request.h"

#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::curriculumhandler::detail {

int64_t PathID(const web::Context& c) {
  std::optional<int64_t> id = text::ParseInt64(c.Param("id"));
  if (!id) throw web::HttpError(400, "invalid id");
  return *id;
}

bool AllFlag(const web::Context& c) { return c.Query("all") == "1"; }

std::optional<int64_t> OptionalQueryID(const web::Context& c, std::string_view key,
                                       std::string_view refusal) {
  std::string value = text::TrimSpace(c.Query(key));
  if (value.empty()) return std::nullopt;
  std::optional<int64_t> id = text::ParseInt64(value);
  if (!id) throw web::HttpError(400, refusal);
  return id;
}

std::string RawText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  return value.dump();
}

web::ojson RawJSON(const std::string& text) {
  web::ojson parsed = web::ojson::parse(text, nullptr, false);
  if (parsed.is_discarded()) return text;
  return parsed;
}

void OK(web::Context& c) { c.JSON(200, web::ojson{{"ok", true}}); }

}  // namespace orvella::curriculumhandler::detail
