// Where the oversight publications pulled from the upper node are kept: the oversight workflows'
// store (govsync::StoredPublications, given to the sync service by the composition root).
#pragma once

#include "pkg/syncproto/syncproto.h"

namespace orvella::nodesync {

class GovPublications {
 public:
  virtual ~GovPublications() = default;
  // Inserts or updates the publication by kind, origin code and origin ID, status "published".
  virtual void Upsert(const syncproto::GovPublication& p) = 0;
};

}  // namespace orvella::nodesync
