// The sessions an upper node stored from its children, as it relays them to its own upper node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::repository {

struct StoredChildSession {
  int64_t child_id = 0;
  std::string child_code;
  std::string child_name;
  syncproto::SessionFinishedPayload payload;  // without submissions
};

// The 500 most recently ended, by end time descending (without end last), then ID descending.
std::vector<StoredChildSession> ListStoredChildSessions(Store& store);

}  // namespace orvella::repository
