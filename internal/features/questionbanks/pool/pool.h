// The question pool (school mode): staff readers list and read its items, teachers and
// administrators keep them and upload their pictures.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::features::questionbanks {

struct PoolDeps {
  repository::Store& store;
  // Picture uploads and fresh download URLs in bodies.
  const questionbankmedia::QuestionMedia& media;
};

// Staff readers: GET /question-pool[/:id]. Teachers: POST /question-pool, PUT and DELETE
// /question-pool/:id, POST /question-pool/:id/media/upload/{init,complete}.
void RegisterPoolRows(middleware::RouteGroups& g, PoolDeps deps);

}  // namespace orvella::features::questionbanks
