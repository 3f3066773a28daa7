#pragma once

#include "internal/features/sync/pulls/pulls.h"
#include "platform/web/web.h"

namespace orvella::features::sync::pulls {

// Every refusal of the sync service, the upper node or the cloud answers 400 with its text.
struct Handler : PullsDeps {
  // With the signed-in user as importer: 200 {"imported", "failed", "errors"}.
  void PullExamTasks(web::Context& c) const;
  // 200 {"ok": true, "imported": n}.
  void PullGovPublications(web::Context& c) const;
  // 200 {"ok": true, "upserted", "created", …}.
  void PullOrgFromCloud(web::Context& c) const;
};

}  // namespace orvella::features::sync::pulls
