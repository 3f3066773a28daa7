// A fake learning record store for tests: a real HTTP server on a free local port whose
// statements resource "/xapi/statements" takes POSTed statements as a real LRS does. It records
// each request's body and headers, and answers
//   - a scripted reply, when one is queued (Script);
//   - 400 when the "X-Experience-API-Version" header is missing, the body is not a statement or
//     an array of them, or any statement fails the xAPI validation of the npm package
//     xapi-validation (XAPIValidator): the whole batch is refused and nothing is stored;
//   - 409 when a statement reuses the ID of a stored one (voided ones included) or of another in
//     the batch with other content (nothing stored);
//   - 400 when a voiding statement (verb ".../voided", object a StatementRef) names a voiding
//     statement;
//   - else 200 with the array of the batch's statement IDs, the statements stored (again the same
//     statement is no change) and the statements a voiding one names voided.
//
//   orvella::testing::FakeLRS lrs;
//   lrs.Script(500, std::string(5000, 'e'));   // the next push is refused
//   ... save lrs.Endpoint() as the LRS endpoint ...
//   EXPECT_EQ(lrs.Requests().at(0).authorization, "Basic dXNlcjpwYXNz");
//   EXPECT_EQ(lrs.Statements().size(), 2u);
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/json_service.h"
#include "tests/fakes/xapi_validator.h"

namespace orvella::testing {

class FakeLRS {
 public:
  struct Request {
    std::string body;
    std::string content_type;
    std::string authorization;  // "" when the header was not sent
    std::string xapi_version;   // the X-Experience-API-Version header
  };
  // A reply the store gave, with the reason of a refusal ("" when it took the batch).
  struct Reply {
    int status = 0;
    std::string body;
  };

  FakeLRS();

  // The address statements are posted to.
  std::string Endpoint() const { return svc_.BaseURL() + "/xapi/statements"; }
  // The next push answers `status` with `body`, unchecked; later ones are checked again.
  void Script(int status, std::string body);

  // The requests to any path, in arrival order.
  std::vector<Request> Requests() const;
  // The replies to those requests, in the same order.
  std::vector<Reply> Replies() const;
  // The stored statements, in the order first received (voiding and voided ones included).
  std::vector<nlohmann::json> Statements() const;
  // What the store holds as the learner's record: the stored statements that neither void
  // another nor are voided, in the order first received.
  std::vector<nlohmann::json> Active() const;
  // The IDs of voided statements, in the order voided.
  std::vector<std::string> Voided() const;

 private:
  std::pair<int, std::string> Answer(const ScriptedJSONService::Received& got);

  XAPIValidator validator_;  // before svc_: the serving threads end first
  mutable std::mutex mu_;
  std::vector<std::pair<int, std::string>> scripted_;
  std::vector<Reply> replies_;
  std::map<std::string, nlohmann::json> by_id_;
  std::vector<nlohmann::json> stored_;
  std::vector<std::string> voided_;
  ScriptedJSONService svc_;
};

}  // namespace orvella::testing
