// The exchange files of question banks (school mode, teachers and administrators): the JSON
// export and import, the ZIP bundle with the items' pictures, and the import template. Every
// import makes a new bank.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::features::questionbanks {

struct ExchangeDeps {
  repository::Store& store;
  // The object store of the pictures the ZIP bundle packs and unpacks.
  const questionbankmedia::QuestionMedia& media;
};

// Teachers: GET /question-banks/:id/export[.zip], GET and POST /question-banks/import-template,
// POST /question-banks/import[.zip].
void RegisterExchangeRows(middleware::RouteGroups& g, ExchangeDeps deps);

}  // namespace orvella::features::questionbanks
