#pragma once

#include "internal/features/sync/pushes/pushes.h"
#include "platform/web/web.h"

namespace orvella::features::sync::pushes {

// Every push answers a refusal of the sync service or of the upper node 400 with its text.
struct Handler : PushesDeps {
  // 200 {"ok": true, "summary": the summary sent}.
  void PushOpsSummary(web::Context& c) const;
  // 200 {"pushed": n}.
  void PushPending(web::Context& c) const;
  void PushRecordings(web::Context& c) const;
  void PushSubmissionFiles(web::Context& c) const;
  // The pending files of the scope "answer_cards"; a refusal answers 500 with its text.
  void PushAnswerSheets(web::Context& c) const;
  // Body (optional): {"upload_scope", "recording_sync", "submission_file_sync"}; an unknown or
  // empty scope is "all". 200 {"message": "pushed"}.
  void PushSession(web::Context& c) const;
  // 200 {"message": "pushed"}.
  void PushAnalytics(web::Context& c) const;
};

}  // namespace orvella::features::sync::pushes
