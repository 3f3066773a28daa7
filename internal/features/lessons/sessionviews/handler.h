// The session views' endpoints (views.cpp, submission_views.cpp) and their reply forms
// (json.cpp).
#pragma once

#include <string>
#include <vector>

#include "internal/features/lessons/sessionviews/sessionviews.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SessionDevice;
struct SessionEvent;
struct SubmissionFile;
}  // namespace orvella::repository

namespace orvella::features::lessons::sessionviews {

struct Handler : SessionViewsDeps {
  // ---- Views and exports (views.cpp, submission_views.cpp)
  // GET /api/v1/lessons/:id/seats
  void SeatGrid(web::Context& c) const;
  // GET /api/v1/lessons/:id/summary
  void ExamSummary(web::Context& c) const;
  // GET /api/v1/lessons/:id/export.csv
  void ExportCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/submissions/export.csv
  void ExportSubmissionsCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/submissions
  void Submissions(web::Context& c) const;
  // GET /api/v1/lessons/:id/recordings
  void Recordings(web::Context& c) const;
  // GET /api/v1/lessons/:id/device-inventory
  void DeviceInventory(web::Context& c) const;
  // GET /api/v1/lessons/:id/events
  void ListEvents(web::Context& c) const;
  // GET /api/v1/lessons/:id/events/export.csv
  void ExportEventsCSV(web::Context& c) const;
};

// The three MD5 texts of a submission's files in the session export: the last answer card's and
// the last main video's terminal-reported MD5, and "role=md5" of every file with one, joined by
// "; ". Files without a terminal-reported MD5 take no part.
struct SubmissionMD5 {
  std::string answer_card;
  std::string video_main;
  std::string list;
};
SubmissionMD5 SubmissionMD5Fields(const std::vector<repository::SubmissionFile>& files);

// ---- Reply forms

// A session's row in the seat grid, with what the grid adds to the stored row.
struct SeatGridEntry {
  const repository::SessionDevice* row = nullptr;
  bool online = false;
  std::vector<media::SeatPreview> previews;
  std::string student_name;
};

// "online", "preview_urls", "student_name" and "exam_personal_timing" left out when empty or
// false; optional keys left out when null.
web::ojson ToJSON(const SeatGridEntry& v);
// "actor_user_id" and "actor_name" left out when empty; "payload_json" embedded as JSON.
web::ojson ToJSON(const repository::SessionEvent& v);

}  // namespace orvella::features::lessons::sessionviews
