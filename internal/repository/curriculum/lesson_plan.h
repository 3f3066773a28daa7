// Lesson plans: drafts written, published, copied and deleted, the reads of the plan API and of
// the live lessons, and the one write a lesson makes of them: moving a session to a section of
// its plan.
//
// A plan's sections are kept as one JSON array (sections_json), stored unchanged; a section is
// addressed by its 1-based position in that array, never by its own "order" key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/curriculum/creator_check.h"

namespace orvella::repository {

struct Session;

// No lesson plan has the ID; a NotFound whose text is "lesson plan not found".
class LessonPlanNotFound : public NotFound {
 public:
  LessonPlanNotFound() : NotFound("lesson plan not found") {}
};

// A refusal of SetSessionLessonPlanSection; what() is its text ("session has no lesson plan",
// "invalid section_order", "section_order out of range").
class LessonPlanSectionError : public Refusal {
 public:
  explicit LessonPlanSectionError(const std::string& text) : Refusal(kInvalid, text) {}
};

struct LessonPlan {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string status;
  std::string summary;
  bool is_sample = false;                // NULL reads as false
  std::string design_type = "subject";   // NULL or empty reads as "subject"
  std::optional<int64_t> experiment_id;  // the first linked experiment, else the row's own
  std::string experiment_name;           // "" when the experiment row is gone
  std::vector<int64_t> experiment_ids;   // linked experiments in link order
  std::vector<std::string> experiment_names;
  std::string sections_json = "[]";  // raw JSON; "[]" when empty or NULL
  std::optional<int64_t> created_by;
  std::string creator_name;  // display name, else user name, else ""
  std::optional<TimePoint> published_at;
  TimePoint created_at;
  TimePoint updated_at;
};

// A change of a plan refused for its status (a conflict) or content (a plan without experiments:
// bad input); what() is its text, one of the three below, and reason() tells them apart.
class LessonPlanRefused : public Refusal {
 public:
  enum Reason { kNotDraft, kNeedsExperiment, kDeleteNotDraft };
  explicit LessonPlanRefused(Reason reason);
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};
inline constexpr char kErrPlanNotEditable[] = "published lesson plan cannot be edited";
inline constexpr char kErrPlanNeedsExperiment[] = "experiment required to publish";
inline constexpr char kErrPlanDeleteNotDraft[] = "only draft lesson plans can be deleted";

inline constexpr char kPlanDraft[] = "draft";
inline constexpr char kPlanPublished[] = "published";

// What a create or update writes. The design type is "project" only when exactly "project",
// else "subject"; empty sections are stored as "[]"; the links keep the positions of the list
// (entries of 0 or less are skipped, a repeated ID keeps its first position), and the row's own
// experiment is the first entry when it is positive.
struct LessonPlanInput {
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string summary;
  std::string design_type;
  std::vector<int64_t> experiment_ids;
  std::string sections_json;  // raw JSON
};

// The list filters; each is ignored when empty. Status, subject and design type match exactly;
// the keyword matches the name anywhere without regard to case ("%" and "_" act as wildcards);
// sample "1" keeps only sample plans, "0" only the others, any other text matches nothing.
struct LessonPlanFilter {
  std::string status;
  std::string subject;
  std::string keyword;
  std::string design_type;
  std::string sample;
};

using LessonPlanListPage = PageOf<LessonPlan>;

// Sample plans first, then by subject, then newest first; a constant three statements. Paged
// when the page or the page size is above 0 (PageReq's rule); unpaged, the reply reports page 1
// and the number of items (20 when none).
LessonPlanListPage ListLessonPlansPaged(Store& store, PageReq page, const LessonPlanFilter& f);
std::vector<LessonPlan> ListLessonPlans(Store& store, const LessonPlanFilter& f);

// The plan with its linked experiments (two statements). Throws LessonPlanNotFound.
LessonPlan GetLessonPlan(Store& store, int64_t id);

// Each write below runs in one transaction and returns the plan read back after it.
// A new draft of `created_by`, not a sample.
LessonPlan CreateLessonPlan(Store& store, const LessonPlanInput& in, int64_t created_by);
// Rewrites a draft under its row's lock; throws LessonPlanNotFound, PermissionDenied when
// `editor` is given and may not change the plan, LessonPlanRefused kNotDraft.
LessonPlan UpdateLessonPlan(Store& store, int64_t id, const LessonPlanInput& in,
                            const std::optional<CreatorCheck>& editor = std::nullopt);
// Publishes (again) under the row's lock: a sample, or a plan with a link or its own
// experiment; throws LessonPlanNotFound, PermissionDenied, LessonPlanRefused kNeedsExperiment.
LessonPlan PublishLessonPlan(Store& store, int64_t id,
                             const std::optional<CreatorCheck>& editor = std::nullopt);
// A new draft of `user_id` from the plan: its name followed by "（我的教案）" for a sample, else by
// "（副本）", its fields, links in link order and sections unchanged (the same object keys).
// Throws LessonPlanNotFound.
LessonPlan CopyLessonPlan(Store& store, int64_t id, int64_t user_id);
// Deletes a draft (its links go with it); throws LessonPlanNotFound, PermissionDenied,
// LessonPlanRefused kDeleteNotDraft.
void DeleteLessonPlan(Store& store, int64_t id,
                      const std::optional<CreatorCheck>& editor = std::nullopt);

// Sets the session's current section (0 = none) and returns the session read back. Throws the
// session read's errors (NotFound), LessonPlanSectionError, LessonPlanNotFound for a positive
// order whose plan is gone, and nlohmann's parse error for sections that are not JSON.
Session SetSessionLessonPlanSection(Store& store, int64_t session_id, int order);

}  // namespace orvella::repository
