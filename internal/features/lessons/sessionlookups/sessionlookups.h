// Small reads of the teacher console around one lesson session: the session's paper with its
// items, the exam analytics of an exam session as JSON and CSV, and the student names per seat.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/questionbanks/bankmedia/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::lessons {

struct SessionLookupsDeps {
  repository::Store& store;
  const questionbankmedia::QuestionMedia& question_media;  // the paper items' pictures
};

// Teachers: GET /lessons/:id/question-bank. Lesson readers: GET /lessons/:id/exam-analytics,
// GET /lessons/:id/exam-analytics/export.csv, GET /lessons/:id/student-names. School mode.
void RegisterSessionLookupsRows(middleware::RouteGroups& g, SessionLookupsDeps deps);

}  // namespace orvella::features::lessons
