// Where the oversight publications pulled from the upper node are kept: the oversight
// workflows' store, not built yet. Until then the composition root gives the sync service
// UnavailableGovPublications, which keeps nothing.
#pragma once

#include <stdexcept>

#include "pkg/syncproto/syncproto.h"

namespace orvella::nodesync {

class GovPublications {
 public:
  virtual ~GovPublications() = default;
  // Inserts or updates the publication by kind, origin code and origin ID, status "published".
  virtual void Upsert(const syncproto::GovPublication& p) = 0;
};

// Keeps nothing: Upsert throws "oversight publications not available". Logs "feature off" once
// when made.
class UnavailableGovPublications : public GovPublications {
 public:
  UnavailableGovPublications();
  void Upsert(const syncproto::GovPublication&) override;
};

}  // namespace orvella::nodesync
