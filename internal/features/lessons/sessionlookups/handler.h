// The session lookup endpoints (lookups.cpp).
#pragma once

#include "internal/features/lessons/sessionlookups/sessionlookups.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::sessionlookups {

struct Handler : SessionLookupsDeps {
  // GET /api/v1/lessons/:id/question-bank
  void SessionQuestionBank(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-analytics?home_school_name=&tag_ids=
  void ExamAnalytics(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-analytics/export.csv?home_school_name=&tag_ids=
  void ExportExamAnalyticsCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/student-names
  void StudentNames(web::Context& c) const;
};

}  // namespace orvella::features::lessons::sessionlookups
