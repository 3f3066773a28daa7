// The LRS link's endpoints (lrs.cpp, xapi.cpp).
#pragma once

#include "internal/features/learning/lrs/lrs.h"
#include "platform/web/web.h"

namespace orvella::features::learning::lrs {

struct Handler : LRSDeps {
  // GET /api/v1/org/classes/:id/learning-xapi (xapi.cpp)
  void ExportClassLearningXAPI(web::Context& c) const;
  // GET /api/v1/org/learning/lrs
  void GetLearningLRSConfig(web::Context& c) const;
  // PUT /api/v1/org/learning/lrs
  void SaveLearningLRSConfig(web::Context& c) const;
  // POST /api/v1/org/learning/xapi/push
  void PushLearningXAPI(web::Context& c) const;
  // GET /api/v1/org/learning/lrs/outbox
  void ListLearningLRSOutbox(web::Context& c) const;
  // POST /api/v1/org/learning/lrs/outbox/retry
  void RetryLearningLRSOutbox(web::Context& c) const;
};

}  // namespace orvella::features::learning::lrs
