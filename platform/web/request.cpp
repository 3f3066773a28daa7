/*
 * Reads a Context's path variables and query values as integers and flags; PathID refuses bad text
 * by throwing, while the others answer it with 0 or nullopt.
 */
#include "platform/web/request.h"

#include <algorithm>
#include <climits>

#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::web {

int64_t PathInt(const Context& c, const std::string& name) {
  return text::ParseInt64(c.Param(name)).value_or(0);
}

int64_t PathID(const Context& c, const PathIDRule& rule) {
  const std::optional<int64_t> id = text::ParseInt64(c.Param(std::string(rule.name)));
  // The empty optional is tested first, since *id may be read only when a number was parsed.
  if (!id || (rule.above_zero && *id <= 0)) throw HttpError(400, rule.refusal);
  return *id;
}

std::optional<int64_t> QueryInt(const Context& c, std::string_view key) {
  std::optional<std::string> v = c.req().QueryOpt(key);
  if (!v) return std::nullopt;
  return text::ParseInt64(*v);
}

int QueryInt(const Context& c, std::string_view key, int fallback) {
  std::optional<std::string> v = c.req().QueryOpt(key);
  if (!v) return fallback;
  // Clamped as 64 bits before the cast, so "3000000000" becomes INT_MAX, 2147483647, instead of
  // wrapping to a negative number.
  return static_cast<int>(std::clamp<int64_t>(text::ParseInt64(*v).value_or(0), INT_MIN, INT_MAX));
}

std::optional<bool> QueryBool(const Context& c, std::string_view key) {
  std::optional<std::string> v = c.req().QueryOpt(key);
  if (!v) return std::nullopt;
  const std::string& s = *v;
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

}  // namespace orvella::web
