// The wrong-question book at the lab terminal: the seat's student reads their book and marks
// questions mastered. The student is the seat's exam candidate (verified at the terminal, else
// seated or planned at the seat), so a lesson or a seat without a candidate shows an empty book.
// The exam the terminal sits in withholds what would show its answer key (the questions it
// recorded, and those of its papers and deliveries): left out of the list, "not found" to read,
// "identity required" to mark, as for a seat without a student.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::questionbankmedia {
class QuestionMedia;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::features::examresults {

struct WrongBookDeps {
  repository::Store& store;
  const questionbankmedia::QuestionMedia& question_media;  // the questions' pictures
};

// Terminals, the session-bound guard: GET /device/wrong-questions, GET
// /device/wrong-questions/:id, PUT /device/wrong-questions/:id/mastered.
void RegisterWrongBookRows(middleware::RouteGroups& g, WrongBookDeps deps);

}  // namespace orvella::features::examresults
