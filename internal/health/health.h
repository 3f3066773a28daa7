// Health and info endpoints.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "internal/media/streams.h"
#include "platform/web/web.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::health {

using CheckMap = std::map<std::string, std::string>;

struct Handler {
  storage::Clients& clients;
  std::string mode;
  std::string public_url;
  const media::Streams& media;  // the media server, pinged through the stream service

  CheckMap Checks() const;
  void Health(web::Context& c) const;
  void Info(web::Context& c) const;
};

// "all checks ok", or the failing checks as "name: error" joined by "; ".
std::string Summary(const CheckMap& checks);

}  // namespace orvella::health
