// Nodes of a synchronisation chain for tests: another server beside the suite's, in upper mode
// with its own database and bucket prefix, an administrator and a join code for its children;
// and the sync section of a node linked to an upper node, with short deadlines and worker
// intervals.
//
//   UpperNode upper("join-7");
//   StartServer({.extra_yaml = SyncYaml(upper.srv.BaseURL(), "join-7")});
//   ... POST /api/v1/sync/register-to-upper on the suite's server ...
//   HttpResult r = upper.Get("/api/v1/upper/schools");
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/testserver.h"

namespace orvella::testing {

// The configuration section `sync:` of a node whose upper node is at `upper_url` (sync on,
// requests of 3 s, the outbox and the exam heartbeat every second, the pulls every `pull_sec`
// seconds), with further lines of the section ("  key: value\n"). The identifier is made by the
// node; the host fingerprint is set (a container may have no machine ID).
std::string SyncYaml(const std::string& upper_url, const std::string& more = "",
                     int pull_sec = 3600);

class UpperNode {
 public:
  // Starts an upper node (setup completed, an administrator) whose children register with
  // `join_code`; `sync_yaml` links it to an upper node of its own.
  explicit UpperNode(const std::string& join_code, const std::string& sync_yaml = "");
  UpperNode(const UpperNode&) = delete;
  UpperNode& operator=(const UpperNode&) = delete;

  TestServer srv;
  int64_t admin_id = 0;
  httpclient::Headers admin;

  // Calls as the administrator; JSON bodies with their content type.
  HttpResult Get(const std::string& path) { return srv.Get(path, admin); }
  HttpResult Send(const std::string& method, const std::string& path, const nlohmann::json& body);
  HttpResult Post(const std::string& path, const nlohmann::json& body) {
    return Send("POST", path, body);
  }
};

// Links a node to its upper node and registers it: PUT /api/v1/sync/config with the address,
// the join code and sync switched on, then POST /api/v1/sync/register-to-upper; the
// registration's reply. `as` are the node administrator's headers.
HttpResult LinkAndRegister(TestServer& node, const httpclient::Headers& as,
                           const std::string& upper_url, const std::string& join_code);

}  // namespace orvella::testing
