/*
 * Fixes the exception's message and its serialised reply body when it is built, so a catcher only
 * reads them.
 */
#include "platform/web/errors.h"

#include <nlohmann/json.hpp>

#include "platform/web/json_writer.h"

namespace orvella::web {
HttpError::HttpError(int status, std::string_view error)
    : std::runtime_error(std::string(error)),
      status_(status),
      body_(DumpJSON(nlohmann::ordered_json{{"error", error}})) {}

HttpError HttpError::WithBody(int status, const nlohmann::ordered_json& body) {
  // Without a text under "error", what() is the whole JSON: {"code":1} gives exactly that.
  std::string what = body.is_object() && body.contains("error") && body["error"].is_string()
                         ? body["error"].get<std::string>()
                         : DumpJSON(body);
  return HttpError(status, std::move(what), DumpJSON(body));
}

}  // namespace orvella::web
