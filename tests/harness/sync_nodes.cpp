/*
 * Supplies the parts of a synchronisation chain: YAML that points a node at its upper node, a
 * second server in upper mode with an administrator, and the two requests that link a node and
 * register it.
 */
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

constexpr char kAdminPassword[] = "Passw0rd-1";

httpclient::Headers JSONHeaders(httpclient::Headers h) {
  h.emplace_back("Content-Type", "application/json");
  return h;
}

}  // namespace

// The text begins with a line that is exactly "sync:", which lets WithLoopbackCallbacks in
// testserver.cpp add its key to this section instead of opening a second one. Nothing follows
// `more`, so it may also open further top-level sections.
std::string SyncYaml(const std::string& upper_url, const std::string& more, int pull_sec) {
  return "sync:\n"
         "  enabled: true\n"
         "  upper_url: \"" +
         upper_url +
         "\"\n"
         "  timeout_sec: 3\n"
         "  recording_timeout_sec: 20\n"
         "  outbox_interval_sec: 1\n"
         "  exam_progress_interval_sec: 1\n"
         "  cascade_interval_sec: " +
         std::to_string(pull_sec) +
         "\n"
         "  host_fingerprint: \"test-host\"\n" +
         more;
}

UpperNode::UpperNode(const std::string& join_code, const std::string& sync_yaml)
    : srv({.mode = "upper", .extra_yaml = sync_yaml}) {
  srv.CompleteSetup();
  admin_id = srv.SeedUser("upper_admin", kAdminPassword, "admin");
  admin = TestServer::Bearer(srv.TokenFor(admin_id, "upper_admin", "admin"));
  // The code is set through the API, so the administrator's token has to exist by now. An empty
  // code skips the request.
  if (!join_code.empty()) Send("PUT", "/api/v1/upper/sync-join-code", {{"join_code", join_code}});
}

HttpResult UpperNode::Send(const std::string& method, const std::string& path,
                           const nlohmann::json& body) {
  return srv.Do(method, path, body.dump(), JSONHeaders(admin));
}

HttpResult LinkAndRegister(TestServer& node, const httpclient::Headers& as,
                           const std::string& upper_url, const std::string& join_code) {
  node.Do(
      "PUT", "/api/v1/sync/config",
      nlohmann::json{{"upper_url", upper_url}, {"join_code", join_code}, {"enabled", true}}.dump(),
      JSONHeaders(as));
  return node.Do("POST", "/api/v1/sync/register-to-upper", "{}", JSONHeaders(as));
}

}  // namespace orvella::testing
