// Peer review: the reply forms of a peer review task (the teacher's summary and what a terminal
// is told) and the pure rules around them: reading a rubric snapshot and a score map, the
// one-decimal rounding of averages and rates, and the demonstration scores of the teacher's
// "simulate". No storage, no input or output.
//
// Times in these forms are whole Unix seconds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::peerreview {

using ojson = nlohmann::ordered_json;

// Task statuses, assignment statuses, modes and display modes.
inline constexpr char kTaskActive[] = "active";
inline constexpr char kTaskClosed[] = "closed";
inline constexpr char kAssignmentPending[] = "pending";
inline constexpr char kAssignmentSubmitted[] = "submitted";
inline constexpr char kModeRandom[] = "random";
inline constexpr char kModeGroup[] = "group";
inline constexpr char kModeCrowd[] = "crowd";
inline constexpr char kModeManual[] = "manual";
inline constexpr char kDisplayWindow[] = "window";
inline constexpr char kDisplayFullscreen[] = "fullscreen";

// One item of a rubric: its key in a score map, its title and full marks.
struct RubricItem {
  std::string id;
  std::string title;
  int64_t max_score = 0;
};
ojson ToJSON(const RubricItem& v);

// A rubric snapshot read as a JSON array of items; none when the text is empty, is not a JSON
// array, or holds an element that is not an item (a non-object, or a key of the wrong type).
std::optional<std::vector<RubricItem>> ParseRubric(std::string_view snapshot);
// The same, with "none" read as a rubric without items.
std::vector<RubricItem> RubricItems(std::string_view snapshot);

// A stored score map: every member whose value is a JSON number, cut toward zero to a whole
// number; other members skipped. Empty for empty text, text that is not a JSON object, or no
// usable member.
std::map<std::string, int64_t> ParseRubricScoreMap(std::string_view scores);

// To one decimal, halves away from zero: 8.25 gives 8.3.
double Round1(double v);
// part ÷ whole in percent to one decimal (2 of 3 gives 66.7); 0 when whole is 0.
double Percent1(int64_t part, int64_t whole);
// A value written with exactly one decimal: 8.5 → "8.5", 9 → "9.0".
std::string OneDecimal(double v);

// ---- Reply forms

struct Task {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string status;
  std::string assignment_mode;
  bool anonymous = false;
  std::string display_mode;
  int64_t assignments_per_reviewer = 1;
  std::optional<std::vector<RubricItem>> rubric;  // null when the snapshot is not an array
  int64_t created_at = 0;
  std::optional<int64_t> closed_at;  // left out while open
};
ojson ToJSON(const Task& v);

// Links to the target's work; each left out when empty.
struct TargetMedia {
  std::string answer_card_url;
  std::string video_url;
  std::string video_role;
  bool empty() const { return answer_card_url.empty() && video_url.empty(); }
};
ojson ToJSON(const TargetMedia& v);

// One assignment as a terminal receives it.
struct Assignment {
  int64_t id = 0;
  int64_t task_id = 0;
  int64_t session_id = 0;
  std::string reviewer_device_id;  // left out when empty (never filled for terminals)
  std::string reviewer_seat_no;    // left out when empty (never filled for terminals)
  int64_t target_submission_id = 0;
  std::string target_seat_no;  // left out when empty (never filled for terminals)
  std::string display_target_label;
  std::string status;
  ojson rubric_scores;  // left out when null
  std::string comment;  // left out when empty
  std::optional<int64_t> total_score;
  std::optional<int64_t> submitted_at;
  std::optional<TargetMedia> target_media;
};
ojson ToJSON(const Assignment& v);

// What a terminal is told of a task.
struct DeviceState {
  std::optional<Task> task;
  std::vector<Assignment> assignments;  // left out when empty
  int64_t being_reviewed = 0;           // always written
  std::string display_mode;             // left out when empty
};
ojson ToJSON(const DeviceState& v);

struct TargetSummary {
  int64_t target_submission_id = 0;
  std::string target_seat_no;  // left out when empty
  std::string display_label;
  int64_t review_count = 0;
  double avg_score = 0;
  std::vector<std::string> comments;  // left out when empty
};
ojson ToJSON(const TargetSummary& v);

struct ReviewerRow {
  int64_t assignment_id = 0;
  std::string reviewer_seat_no;
  std::string reviewer_name;  // left out when empty
  std::string status;
  std::optional<int64_t> total_score;
  std::string comment;                           // left out when empty
  std::map<std::string, int64_t> rubric_scores;  // left out when empty
  std::string target_seat_no;                    // left out when empty
  std::string target_name;                       // left out when empty
};
ojson ToJSON(const ReviewerRow& v);

struct RubricPointStat {
  std::string id;
  std::string title;
  int64_t max_score = 0;
  int64_t correct_count = 0;
  int64_t wrong_count = 0;
  double avg_score = 0;
};
ojson ToJSON(const RubricPointStat& v);

// The teacher's view of a task.
struct Summary {
  Task task;
  int64_t assignments_total = 0;
  int64_t assignments_submitted = 0;
  double participation_rate = 0;
  double avg_score = 0;
  std::vector<TargetSummary> target_summaries;  // left out when empty
  std::vector<std::string> pending_reviewers;   // left out when empty
  std::vector<ReviewerRow> reviewer_rows;       // left out when empty
  std::vector<RubricPointStat> rubric_stats;    // left out when empty
};
ojson ToJSON(const Summary& v);

// ---- Demonstration scores

struct SimulatedScores {
  std::map<std::string, int64_t> scores;
  int64_t total = 0;
  std::string comment;
};
// The teacher's demonstration review of a reviewer seat. The variant v of the trimmed seat: "03"
// gives 1, "04" gives 2, "" and "01" give 0, any other seat its last byte's value modulo 3. Item
// i scores, with r = (i + v) mod 3: full marks for r 0, one below (full marks when that is not
// above 0) for r 1, 0 for r 2. The total is the sum, 8 − v without items.
SimulatedScores SimulatedPeerScores(const std::vector<RubricItem>& rubric,
                                    std::string_view seat_no);

}  // namespace orvella::peerreview

namespace orvella::peerreview {

// The file role of an answer card and the camera roles, in order of preference.
inline constexpr char kRoleAnswerCard[] = "answer_card";
inline constexpr const char* kVideoRoles[] = {"video_main", "video_microscope", "video_side"};

// The first answer card of a file list (in the list's order); null when none. `File` has
// `file_role`.
template <class File>
const File* FirstAnswerCard(const std::vector<File>& files) {
  for (const auto& f : files) {
    if (f.file_role == kRoleAnswerCard) return &f;
  }
  return nullptr;
}
// The first file of the first camera role the list has; null when none.
template <class File>
const File* FirstVideo(const std::vector<File>& files) {
  for (const char* role : kVideoRoles) {
    for (const auto& f : files) {
      if (f.file_role == role) return &f;
    }
  }
  return nullptr;
}

}  // namespace orvella::peerreview
