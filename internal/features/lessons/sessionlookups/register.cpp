/*
 * Mounts the session lookups on one handler, built once at registration and shared by the four
 * routes. It is const, so its methods cannot keep state in it between requests.
 */
#include <memory>

#include "internal/features/lessons/sessionlookups/handler.h"
#include "internal/features/lessons/sessionlookups/sessionlookups.h"

namespace orvella::features::lessons {

void RegisterSessionLookupsRows(middleware::RouteGroups& g, SessionLookupsDeps deps) {
  using H = sessionlookups::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;

  // The one route here in the teachers group; the others go to lesson readers.
  g.teachers.GET("/lessons/:id/question-bank", Bind(h, &H::SessionQuestionBank),
                 "get session failed");
  read.GET("/lessons/:id/exam-analytics", Bind(h, &H::ExamAnalytics), "analytics failed");
  read.GET("/lessons/:id/exam-analytics/export.csv", Bind(h, &H::ExportExamAnalyticsCSV),
           "export failed");
  read.GET("/lessons/:id/student-names", Bind(h, &H::StudentNames), "student names failed");
}

}  // namespace orvella::features::lessons
