// Question banks (papers) of the staff API, school mode only: the list, a bank with its items,
// its create, update, enable, disable and delete, the items' save and their append from the
// question pool, the linked experiment's equipment, the answer-sheet layout and the pictures of
// an editable bank's items.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::features::questionbanks {

struct BanksDeps {
  repository::Store& store;
  // Download URLs of the pictures in item bodies, and picture uploads.
  const questionbankmedia::QuestionMedia& media;
};

// Staff readers (admin, teacher, exam_staff, grader): GET /question-banks[/:id[/omr-layout]].
// Teachers and administrators: the writes under /question-banks.
void RegisterBanksRows(middleware::RouteGroups& g, BanksDeps deps);

}  // namespace orvella::features::questionbanks
