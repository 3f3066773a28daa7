// Health and info endpoints.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "platform/web/web.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::health {

// Anything that can say whether a dependency answers (the media server, through the orchestrator).
class Pinger {
 public:
  virtual ~Pinger() = default;
  // Throws with the failure's text when the dependency does not answer.
  virtual void Ping(std::chrono::steady_clock::time_point deadline) = 0;
};

using CheckMap = std::map<std::string, std::string>;

struct Handler {
  storage::Clients* clients = nullptr;
  std::string mode;
  std::string public_url;
  Pinger* media = nullptr;  // may be absent

  CheckMap Checks() const;
  void Health(web::Context& c) const;
  void Info(web::Context& c) const;
};

// "all checks ok", or the failing checks as "name: error" joined by "; ".
std::string Summary(const CheckMap& checks);

}  // namespace orvella::health
