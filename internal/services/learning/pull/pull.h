// The upper node's pull of a child's learning dashboard over the child's callback address, the
// probe of that pull and the repair that issues and hands over a new pull token: an outbound
// client that opens the sealed pull tokens of the registry. The child's pull token is kept sealed
// in its registry row and never leaves the server in a reply or a log line.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/httpclient/httpclient.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::learningpull {

// A child's dashboard is read up to this size and nesting.
inline constexpr size_t kChildDashboardMaxBytes = 8u << 20;
inline constexpr int kChildDashboardMaxDepth = 200;
// At most this much of a refusing child's reply goes into the repair's message.
inline constexpr size_t kChildRefusalBytes = 512;

struct ChildLearningProxyResult {
  std::string child_code;
  std::string child_name;
  std::string base_url;
  std::optional<web::ojson> dashboard;
  std::string error;
};

struct ChildLearningAuthProbe {
  std::string child_code;
  std::string child_name;
  std::string base_url;
  bool has_callback = false;
  bool has_pull_token = false;
  int http_status = 0;
  bool ok = false;
  std::string error;
  std::string hint;
};

struct RepairChildPullResult {
  std::string child_code;
  bool ok = false;
  bool pushed = false;
  std::string message;
  std::optional<ChildLearningAuthProbe> probe;
};

// The child's answer as one JSON value, within kChildDashboardMaxDepth levels. Throws
// std::invalid_argument with the decoder's text otherwise.
web::ojson DecodeChildDashboard(const std::string& body);

class ChildPullRepairFailed : public std::runtime_error {
 public:
  ChildPullRepairFailed() : std::runtime_error("pull token repair failed") {}
};

class Service {
 public:
  // `seal_secret` seals the pull tokens at rest (the token signing secret); without
  // `allow_local_callbacks` (sync.allow_loopback_callbacks) no call reaches an address of this
  // machine or its link; `pull_timeout` bounds a pull's and a repair's whole exchange,
  // `probe_timeout` a probe's.
  Service(repository::Store& store, std::string seal_secret, bool allow_local_callbacks = false,
          std::chrono::milliseconds pull_timeout = std::chrono::seconds(12),
          std::chrono::milliseconds probe_timeout = std::chrono::seconds(10));

  // Each throws repository::NotFound when no active child has the code, and the repair
  // ChildPullRepairFailed when the new token cannot be made or stored.
  ChildLearningProxyResult PullChildDashboard(const std::string& code) const;
  ChildLearningAuthProbe ProbeChildPull(const std::string& code) const;
  RepairChildPullResult RepairChildPull(const std::string& code) const;

 private:
  // A probe taken after a repair; none when the child is no longer active.
  std::optional<ChildLearningAuthProbe> FreshProbe(const std::string& code) const;
  // Bounds a call to a child to the addresses a callback may lead to.
  void Guard(httpclient::Request& req) const;

  repository::Store& store_;
  std::string seal_secret_;
  bool allow_local_callbacks_;
  std::chrono::milliseconds pull_timeout_;
  std::chrono::milliseconds probe_timeout_;
};

}  // namespace orvella::learningpull
