// Errors that become replies. A handler or middleware throws HttpError for a refusal of its own
// ("not found", "invalid id", a sentence for the user); the engine writes it as the reply. Any
// other exception is either mapped by the router's error mappers (the domain's error types) or,
// on a route that declared its 500 text, logged once and answered {"error": <that text>}.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::web {

class HttpError : public std::runtime_error {
 public:
  // Answers {"error": error}.
  HttpError(int status, std::string_view error);
  // Answers `body` as it stands (an object holding "error" and the refusal's extra keys).
  static HttpError WithBody(int status, const nlohmann::ordered_json& body);

  int status() const noexcept { return status_; }
  // The reply body, serialised.
  const std::string& body() const noexcept { return body_; }

 private:
  HttpError(int status, std::string what, std::string body)
      : std::runtime_error(std::move(what)), status_(status), body_(std::move(body)) {}
  int status_;
  std::string body_;
};

}  // namespace orvella::web
