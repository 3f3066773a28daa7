/*
 * Reads stored rubric and score JSON, rounds averages and rates, writes the reply forms as ordered
 * JSON and derives demonstration scores from a seat number. The readers parse without exceptions
 * and turn bad text into an empty result. The ToJSON overloads build on each other: a summary
 * calls the one for its task and for each listed row, and a task calls the one for its rubric
 * items. Nothing here keeps state between calls, so the functions can be used in any order.
 */
#include "pkg/peerreview/peerreview.h"

#include <cmath>
#include <cstdio>

#include "pkg/text/text.h"

namespace orvella::peerreview {

namespace {

// A member that must be a text when present and not null.
bool ReadText(const nlohmann::json& obj, const char* key, std::string& out) {
  // A missing or null member counts as success and leaves out untouched, so the caller's default
  // stands. False means a present value of another type.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A member that must be a whole number when present and not null.
bool ReadWhole(const nlohmann::json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // A number written as 10.0 is held as a float by the JSON library and is refused here, although
  // its value is whole.
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

}  // namespace

ojson ToJSON(const RubricItem& v) {
  return ojson{{"id", v.id}, {"title", v.title}, {"max_score", v.max_score}};
}

std::optional<std::vector<RubricItem>> ParseRubric(std::string_view snapshot) {
  // With exceptions switched off, bad text comes back as a discarded value, which must be tested
  // before anything else is read from it.
  nlohmann::json doc = nlohmann::json::parse(snapshot, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<RubricItem> out;
  out.reserve(doc.size());
  for (const auto& e : doc) {
    if (e.is_null()) {
      // A null element becomes an item with empty texts and 0 marks, so the items after it keep
      // their positions.
      out.emplace_back();
      continue;
    }
    if (!e.is_object()) return std::nullopt;
    RubricItem item;
    if (!ReadText(e, "id", item.id) || !ReadText(e, "title", item.title) ||
        !ReadWhole(e, "max_score", item.max_score)) {
      return std::nullopt;
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<RubricItem> RubricItems(std::string_view snapshot) {
  std::optional<std::vector<RubricItem>> items = ParseRubric(snapshot);
  return items ? std::move(*items) : std::vector<RubricItem>{};
}

std::map<std::string, int64_t> ParseRubricScoreMap(std::string_view scores) {
  std::map<std::string, int64_t> out;
  nlohmann::json doc = nlohmann::json::parse(scores, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [key, value] : doc.items()) {
    // Whole numbers are taken directly; sending them through double as below would lose exactness
    // above 2^53.
    if (value.is_number_integer()) {
      out[key] = value.get<int64_t>();
    } else if (value.is_number_float()) {
      const double d = std::trunc(value.get<double>());
      if (std::isfinite(d)) out[key] = static_cast<int64_t>(d);
    }
  }
  return out;
}

// 8.25 becomes 82.5, std::round takes it to 83, and the division gives 8.3; -2.25 goes to -23 and
// then -2.3.
double Round1(double v) { return std::round(v * 10) / 10; }

double Percent1(int64_t part, int64_t whole) {
  if (whole == 0) return 0;
  // The factor 1000 is percent times ten, so rounding to a whole number keeps one decimal: 2 of 3
  // gives 666.67, then 667, then 66.7. Converting part to double first keeps the product from
  // overflowing int64_t.
  return std::round(static_cast<double>(part) * 1000 / static_cast<double>(whole)) / 10;
}

std::string OneDecimal(double v) {
  char buf[64];
  // Rounding comes first because printf works on the exact binary value and commonly sends a tie
  // such as 8.25 to the even digit, "8.2".
  std::snprintf(buf, sizeof buf, "%.1f", Round1(v));
  return buf;
}

ojson ToJSON(const Task& v) {
  ojson j{{"id", v.id},
          {"session_id", v.session_id},
          {"status", v.status},
          {"assignment_mode", v.assignment_mode},
          {"anonymous", v.anonymous},
          {"display_mode", v.display_mode},
          {"assignments_per_reviewer", v.assignments_per_reviewer}};
  // The key is written in both branches, so a reader can tell a rubric without items ([]) from one
  // that could not be read (null).
  if (v.rubric) {
    ojson items = ojson::array();
    for (const auto& r : *v.rubric) items.push_back(ToJSON(r));
    j["rubric"] = std::move(items);
  } else {
    j["rubric"] = nullptr;
  }
  j["created_at"] = v.created_at;
  if (v.closed_at) j["closed_at"] = *v.closed_at;
  return j;
}

ojson ToJSON(const TargetMedia& v) {
  ojson j = ojson::object();
  if (!v.answer_card_url.empty()) j["answer_card_url"] = v.answer_card_url;
  if (!v.video_url.empty()) j["video_url"] = v.video_url;
  if (!v.video_role.empty()) j["video_role"] = v.video_role;
  return j;
}

ojson ToJSON(const Assignment& v) {
  // The JSON type keeps insertion order, so the order of these statements is the key order of the
  // reply; moving one changes the output.
  ojson j{{"id", v.id}, {"task_id", v.task_id}, {"session_id", v.session_id}};
  if (!v.reviewer_device_id.empty()) j["reviewer_device_id"] = v.reviewer_device_id;
  if (!v.reviewer_seat_no.empty()) j["reviewer_seat_no"] = v.reviewer_seat_no;
  j["target_submission_id"] = v.target_submission_id;
  if (!v.target_seat_no.empty()) j["target_seat_no"] = v.target_seat_no;
  j["display_target_label"] = v.display_target_label;
  j["status"] = v.status;
  if (!v.rubric_scores.is_null()) j["rubric_scores"] = v.rubric_scores;
  if (!v.comment.empty()) j["comment"] = v.comment;
  // Tested for presence and not for value, so a total of 0 is still written.
  if (v.total_score) j["total_score"] = *v.total_score;
  if (v.submitted_at) j["submitted_at"] = *v.submitted_at;
  // Presence alone decides; a present media record whose texts are all empty is written as {}.
  if (v.target_media) j["target_media"] = ToJSON(*v.target_media);
  return j;
}

ojson ToJSON(const DeviceState& v) {
  ojson j = ojson::object();
  if (v.task) j["task"] = ToJSON(*v.task);
  if (!v.assignments.empty()) {
    ojson items = ojson::array();
    for (const auto& a : v.assignments) items.push_back(ToJSON(a));
    j["assignments"] = std::move(items);
  }
  j["being_reviewed"] = v.being_reviewed;
  if (!v.display_mode.empty()) j["display_mode"] = v.display_mode;
  return j;
}

ojson ToJSON(const TargetSummary& v) {
  ojson j{{"target_submission_id", v.target_submission_id}};
  if (!v.target_seat_no.empty()) j["target_seat_no"] = v.target_seat_no;
  j["display_label"] = v.display_label;
  j["review_count"] = v.review_count;
  j["avg_score"] = v.avg_score;
  if (!v.comments.empty()) j["comments"] = v.comments;
  return j;
}

ojson ToJSON(const ReviewerRow& v) {
  ojson j{{"assignment_id", v.assignment_id}, {"reviewer_seat_no", v.reviewer_seat_no}};
  if (!v.reviewer_name.empty()) j["reviewer_name"] = v.reviewer_name;
  j["status"] = v.status;
  if (v.total_score) j["total_score"] = *v.total_score;
  if (!v.comment.empty()) j["comment"] = v.comment;
  if (!v.rubric_scores.empty()) {
    ojson scores = ojson::object();
    for (const auto& [k, s] : v.rubric_scores) scores[k] = s;
    j["rubric_scores"] = std::move(scores);
  }
  if (!v.target_seat_no.empty()) j["target_seat_no"] = v.target_seat_no;
  if (!v.target_name.empty()) j["target_name"] = v.target_name;
  return j;
}

ojson ToJSON(const RubricPointStat& v) {
  return ojson{{"id", v.id},
               {"title", v.title},
               {"max_score", v.max_score},
               {"correct_count", v.correct_count},
               {"wrong_count", v.wrong_count},
               {"avg_score", v.avg_score}};
}

ojson ToJSON(const Summary& v) {
  ojson j{{"task", ToJSON(v.task)},
          {"assignments_total", v.assignments_total},
          {"assignments_submitted", v.assignments_submitted},
          {"participation_rate", v.participation_rate},
          {"avg_score", v.avg_score}};
  // Writes a list of records under key, or nothing when it is empty. Each element needs a ToJSON
  // overload, which is why the plain strings of pending_reviewers are assigned directly, between
  // the calls, to hold their place in the key order.
  auto list = [&j](const char* key, const auto& items) {
    if (items.empty()) return;
    ojson out = ojson::array();
    for (const auto& x : items) out.push_back(ToJSON(x));
    j[key] = std::move(out);
  };
  list("target_summaries", v.target_summaries);
  if (!v.pending_reviewers.empty()) j["pending_reviewers"] = v.pending_reviewers;
  list("reviewer_rows", v.reviewer_rows);
  list("rubric_stats", v.rubric_stats);
  return j;
}

SimulatedScores SimulatedPeerScores(const std::vector<RubricItem>& rubric,
                                    std::string_view seat_no) {
  // Trimmed before the comparisons, so " 03 " counts as "03".
  const std::string seat = text::TrimSpace(seat_no);
  int v = 0;
  if (seat == "03") {
    v = 1;
  } else if (seat == "04") {
    v = 2;
  } else if (!seat.empty() && seat != "01") {
    // The named seats above differ from what this formula would give: '1', '3' and '4' are bytes
    // 49, 51 and 52, so it would yield 1, 0 and 1. The unsigned cast keeps a non-ASCII byte from
    // giving a negative v, which is later used as an array index.
    v = static_cast<unsigned char>(seat.back()) % 3;
  }
  SimulatedScores out;
  for (size_t i = 0; i < rubric.size(); ++i) {
    const RubricItem& item = rubric[i];
    // Three items of 10 marks with v = 1 give r = 1, 2, 0, so scores 9, 0, 10 and a total of 19.
    const int r = static_cast<int>((i + static_cast<size_t>(v)) % 3);
    int64_t score = 0;
    if (r == 0) {
      score = item.max_score;
    } else if (r == 1) {
      score = item.max_score - 1 > 0 ? item.max_score - 1 : item.max_score;
    }
    out.scores[item.id] = score;
    out.total += score;
  }
  if (rubric.empty()) out.total = 8 - v;
  static const char* const kComments[] = {"操作规范，测量数据完整", "条纹间距读数略有偏差",
                                          "波长计算步骤正确，光屏距离偏小"};
  // Every branch above leaves v in 0..2, matching the three texts; another variant would need
  // another text.
  out.comment = kComments[v];
  return out;
}

}  // namespace orvella::peerreview
