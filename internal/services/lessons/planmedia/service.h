// The lesson plan media service: a plan's sections in their typed form, with a play address
// worked out for each section video and review video, one section picked by its position, and a
// plan's sections added to a terminal's active-session payload. One Service is built by the
// composition root and shared; it keeps nothing between calls.
//
// Section videos of source "upload" lie in the bucket "videos" under "lesson-plans/<plan
// ID>/sections/"; only keys there (of any plan, so a copied plan keeps playing its source's
// videos) are ever signed, so a plan's sections cannot make the server sign another object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/curriculum/creator_check.h"
#include "internal/repository/curriculum/lesson_plan.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}
namespace orvella::repository {
struct Session;
}

namespace orvella::lessonplanmedia {

using ojson = nlohmann::ordered_json;

inline constexpr char kVideoBucket[] = "videos";
inline constexpr char kSectionKeyPrefix[] = "lesson-plans/";
inline constexpr std::chrono::seconds kPlayURLLifetime{1800};
inline constexpr std::chrono::seconds kUploadURLLifetime{900};
inline constexpr char kDefaultVideoExtension[] = ".mp4";

// The folder of a plan's section videos: "lesson-plans/<plan ID>/sections/".
std::string SectionFolder(int64_t plan_id);
// Whether a key may be signed as a section video: a safe key in the section folder of some plan.
bool IsSectionVideoKey(std::string_view key);

// A refusal of InitSectionVideoUpload: "presign: " and the cause.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A section video upload slot.
struct InitResponse {
  std::string upload_id;  // the UUID naming the object
  std::string bucket;
  std::string object_key;
  std::string upload_url;  // presigned PUT, rewritten
  std::chrono::system_clock::time_point expires_at;
  std::string content_type;  // the Content-Type the PUT must carry (signed)
};
ojson ToJSON(const InitResponse& r);

struct ReviewVideo {
  std::string title;
  std::string video_source;  // "url" or "upload"
  std::string video_url;
  std::string video_object_key;
  std::string video_file_name;
  std::string play_url;
};

// One teaching section; the element of a plan's sections JSON.
struct Section {
  int64_t order = 0;  // the author's own number; no lookup uses it
  std::string type;
  std::string title;
  std::string content;
  std::optional<int64_t> duration_minutes;
  std::string video_source;  // "url", "upload" or "experiment"
  std::string video_url;
  std::string video_object_key;
  std::string video_file_name;
  std::string play_url;
  std::optional<int64_t> experiment_id;
  std::vector<ReviewVideo> review_videos;
};

// The sections of a plan's JSON in stored order; empty for empty text and for text that does not
// decode as a list of sections (nothing of a half-read list is kept).
std::vector<Section> ParseSections(std::string_view sections_json);

// "order", "type" and "title" always; every other key left out when empty or absent.
ojson ToJSON(const Section& s);
ojson ToJSON(const ReviewVideo& v);
// The plan record: "sections_json" embedded as JSON; optional keys left out when absent or empty.
ojson ToJSON(const repository::LessonPlan& p);

struct EnrichedPlan {
  repository::LessonPlan plan;
  std::vector<Section> sections_resolved;
};
// The plan's keys, then "sections_resolved" (left out when empty).
ojson ToJSON(const EnrichedPlan& p);

using URLRewriter = std::function<std::string(const std::string&)>;

// The lesson plan media as the lesson and terminal handlers use it. lessonplanmedia::Service
// implements it.
class PlanMedia {
 public:
  virtual ~PlanMedia() = default;
  // The plan with its sections resolved; never fails.
  virtual EnrichedPlan Enrich(const repository::LessonPlan& plan) const = 0;
  // An upload slot for a section video of a draft plan: the key is SectionFolder(plan), a fresh
  // UUID and the file name's plain extension (".mp4" for none or any other). Throws
  // LessonPlanNotFound, PermissionDenied when `editor` may not change the plan,
  // LessonPlanRefused kNotDraft, Error.
  virtual InitResponse InitSectionVideoUpload(
      int64_t plan_id, std::string_view content_type, std::string_view file_name,
      const std::optional<repository::CreatorCheck>& editor) const = 0;
  // The plan of that ID enriched (ToJSON of EnrichedPlan); none when it cannot be read.
  virtual std::optional<ojson> Enrich(int64_t lesson_plan_id) const = 0;
  // The section at the 1-based position of that plan, resolved (ToJSON of Section); none below
  // 1, past the list, or when the plan cannot be read.
  virtual std::optional<ojson> SectionByOrder(int64_t lesson_plan_id, int position) const = 0;
  // Adds "lesson_plan_id", "lesson_plan_name", "lesson_plan_section_order",
  // "lesson_plan_sections" and, when the session's order names a section,
  // "lesson_plan_current_section"; nothing when the session has no plan or it cannot be read.
  virtual void AttachActiveSession(ojson& payload, const repository::Session& session) const = 0;
};

class Service : public PlanMedia {
 public:
  // `experiments` gives the sections playing an experiment's video their address; no rewriter
  // hands URLs out as signed.
  Service(const s3::Client& client, repository::Store& store,
          const experimentmedia::ExperimentMedia& experiments, URLRewriter rewrite = {});

  EnrichedPlan Enrich(const repository::LessonPlan& plan) const override;
  InitResponse InitSectionVideoUpload(
      int64_t plan_id, std::string_view content_type, std::string_view file_name,
      const std::optional<repository::CreatorCheck>& editor) const override;
  // The section at the 1-based position, resolved; none below 1 or past the list.
  std::optional<Section> SectionByOrder(const repository::LessonPlan& plan, int position) const;
  std::optional<ojson> Enrich(int64_t lesson_plan_id) const override;
  std::optional<ojson> SectionByOrder(int64_t lesson_plan_id, int position) const override;
  void AttachActiveSession(ojson& payload, const repository::Session& session) const override;

 private:
  // The play address of each experiment's first demonstration video, looked up once per call
  // however many sections play it ("" when there is none).
  using ExperimentVideos = std::map<int64_t, std::string>;
  void Resolve(Section& s, ExperimentVideos& videos) const;
  std::string ExperimentVideo(int64_t experiment_id) const;
  // A presigned GET of a section video's key; "" when it cannot or may not be signed.
  std::string SignedURL(const std::string& object_key) const;

  const s3::Client& client_;
  repository::Store& store_;
  const experimentmedia::ExperimentMedia& experiments_;
  URLRewriter rewrite_;
};

}  // namespace orvella::lessonplanmedia
