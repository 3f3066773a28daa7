/*
 * Reads the page a list asks for from the query, keeping "no paging" apart from a query that gives
 * only one value.
 */
#include "internal/services/exams/forms/personal_page.h"

#include <optional>
#include <string>

#include "platform/web/request.h"

namespace orvella::examkit {

repository::PageReq PersonalPage(const web::Context& c, int default_size) {
  const std::optional<std::string> page =
      c.Query("page").empty() ? std::nullopt : std::optional(c.Query("page"));
  const std::optional<std::string> size =
      c.Query("page_size").empty() ? std::nullopt : std::optional(c.Query("page_size"));
  // With only page=3, the size falls back to `default_size`.
  if (!page && !size) return {};
  return {.page = web::QueryInt(c, "page", 1),
          .page_size = web::QueryInt(c, "page_size", default_size)};
}

}  // namespace orvella::examkit
