// The link to an outside learning record store (LRS): its node settings, the xAPI export of a
// class, the push of a class's statements in one HTTP request, and the run of a queued push that
// the outbox worker hands back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/repository/learning/learning_push.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::learninglrs {

// Node settings in system_config.
inline constexpr const char* kLRSEnabledKey = repository::kLearningLRSEnabledKey;
inline constexpr const char* kLRSEndpointKey = repository::kLearningLRSEndpointKey;
inline constexpr const char* kLRSAuthKey = "learning_lrs_auth";  // sealed, never in the clear
inline constexpr const char* kLRSLastPushKey = "learning_lrs_last_push_at";
inline constexpr const char* kXAPIHostKey = "learning_xapi_host";

// At most this much of a refusing LRS's reply body goes into the log (never to the client).
inline constexpr size_t kLRSErrorBodyBytes = 2048;
// Statements in one request of a push, voiding ones included.
inline constexpr size_t kLRSBatchStatements = 50;
// A push's limit from 1 to this caps the statements it sends; any other sends every one.
inline constexpr int kLRSPushLimitMax = 1000;

struct LRSSettings {
  bool enabled = false;
  std::string endpoint;
  std::string auth;  // the opened credential; never leaves the server
  bool has_auth = false;
  std::string last_push_at;
  std::string statement_host;
};

// What an administrator saves. An empty (or blank) credential keeps the stored one while the
// endpoint stays on the same server (EndpointOrigin), and clears it when the endpoint moves to
// another; no statement host leaves the stored host as it is.
struct LRSSettingsInput {
  bool enabled = false;
  std::string endpoint;
  std::string auth;
  std::optional<std::string> statement_host;
};

// The statement host is not set: statements cannot be named.
class XAPIHostMissing : public std::runtime_error {
 public:
  XAPIHostMissing() : std::runtime_error("xapi statement host not configured") {}
};

// A statement host that cannot stand in an IRI.
class InvalidStatementHost : public std::runtime_error {
 public:
  InvalidStatementHost() : std::runtime_error("invalid statement_host") {}
};

// A push that did not reach a successful reply: the link is off, the transport failed, or the
// LRS answered 300 or above ("LRS 返回 <status>"; its body is logged, not told). what() is the
// reply text.
class LRSPushFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server an endpoint names, as "<scheme>://<host>:<port>": scheme and host in lower case,
// user info dropped, the port written out (80 for http, 443 for https when none is given). A text
// without "://" stands for itself, in lower case.
std::string EndpointOrigin(std::string_view endpoint);

class Service {
 public:
  // `secret` seals the stored credential (the token signing secret); `push_timeout` bounds each
  // push's whole exchange.
  Service(repository::Store& store, std::string secret,
          std::chrono::milliseconds push_timeout = std::chrono::seconds(20));

  // Never throws: a key that cannot be read counts as not set, and so does a stored credential
  // that cannot be opened.
  LRSSettings GetLearningLRSConfig() const;

  // Writes enabled, endpoint and credential one after the other (then the host when given); the
  // first failing write ends the save. A credential saved for one server is never kept for
  // another: moving the endpoint's origin without a new credential clears it. Throws
  // InvalidStatementHost before writing anything.
  void SaveLearningLRSConfig(const LRSSettingsInput& in) const;

  // The class's statements (see ListXAPIEvidenceRows for rows, order and limit). Throws
  // XAPIHostMissing while no statement host is set.
  std::vector<web::ojson> ExportLearningXAPI(int64_t org_class_id,
                                             std::optional<int64_t> semester_id, int limit) const;

  // Sends the class's statements that the LRS at the endpoint has not taken (the semester as the
  // export takes it), oldest first, in requests of at most kLRSBatchStatements statements, and
  // records what each accepted request took; returns how many of the class's statements went
  // (voiding ones not counted). A row whose statement changed since the LRS took it is sent under
  // its new ID after a statement voiding the old one. `limit` from 1 to kLRSPushLimitMax stops
  // after that many, oldest first; nothing unsent sends nothing and returns 0. An endpoint that
  // is not an http or https address is refused unsent. Throws LRSPushFailed, XAPIHostMissing, or
  // the store's error; the requests accepted before a failure stay recorded.
  int PushLearningXAPIToLRS(int64_t org_class_id, std::optional<int64_t> semester_id,
                            int limit) const;

  // Runs one queued push from its decoded payload ({"org_class_id", "limit", "semester_id"},
  // numbers possibly reals); throws as PushLearningXAPIToLRS.
  void ProcessLearningXAPIOutbox(const nlohmann::json& payload) const;

 private:
  // One request of a push; throws LRSPushFailed unless the LRS answers below 300.
  void Send(const LRSSettings& s, int64_t org_class_id, const web::ojson& batch) const;

  repository::Store& store_;
  std::string secret_;
  std::chrono::milliseconds push_timeout_;
};

}  // namespace orvella::learninglrs
