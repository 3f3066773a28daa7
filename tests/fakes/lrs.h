// A fake learning record store for tests: a real HTTP server on a free local port whose
// statements resource "/xapi/statements" takes POSTed statements, records each request's body
// and headers, and answers 204 with no body unless a status is scripted.
//
//   orvella::testing::FakeLRS lrs;
//   lrs.Script(500, std::string(5000, 'e'));   // the next push is refused
//   ... save lrs.Endpoint() as the LRS endpoint ...
//   EXPECT_EQ(lrs.Requests().at(0).authorization, "Basic dXNlcjpwYXNz");
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/json_service.h"

namespace orvella::testing {

class FakeLRS {
 public:
  struct Request {
    std::string body;
    std::string content_type;
    std::string authorization;  // "" when the header was not sent
    std::string xapi_version;   // the X-Experience-API-Version header
  };

  FakeLRS() : svc_("/xapi/statements", "") { svc_.SetDefault(204, ""); }

  // The address statements are posted to.
  std::string Endpoint() const { return svc_.BaseURL() + "/xapi/statements"; }
  // The next push answers `status` with `body`; later ones 204 again.
  void Script(int status, std::string body) { svc_.Script(status, std::move(body)); }

  std::vector<Request> Requests() const;

 private:
  ScriptedJSONService svc_;
};

inline std::vector<FakeLRS::Request> FakeLRS::Requests() const {
  const std::vector<std::string> bodies = svc_.Bodies();
  const std::vector<ScriptedJSONService::HeaderList> headers = svc_.RequestHeaders();
  std::vector<Request> out;
  for (size_t i = 0; i < bodies.size() && i < headers.size(); ++i) {
    Request r{.body = bodies[i]};
    for (const auto& [name, value] : headers[i]) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      if (lower == "content-type") r.content_type = value;
      if (lower == "authorization") r.authorization = value;
      if (lower == "x-experience-api-version") r.xapi_version = value;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace orvella::testing
