// The learning record store routes of an administrator: the xAPI download of a class, the LRS
// settings, the push of a class (now or queued in the outbox), the queued pushes and their
// re-arm.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::learninglrs {
class Service;
}

namespace orvella::orghandler {

struct LearningLRSHandler {
  repository::Store& store;
  const learninglrs::Service& lrs;

  // GET /api/v1/org/classes/:id/learning-xapi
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

}  // namespace orvella::orghandler
