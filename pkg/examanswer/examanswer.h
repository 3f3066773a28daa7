// The stored form of a seat's answer sheet and its automatic marking against the paper items the
// seat answered. Pure functions without state; the one outside call is the presigner of media
// answers.
//
// Answers are keyed "<item ID>:<card question id>", or "practical_<item ID>" for an item without
// card questions. Objective questions (single and multiple choice, true/false, fill-in-the-blank)
// are marked; the others are carried unmarked.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/questionbankmedia/body.h"

namespace orvella::examanswer {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using questionbankmedia::StemSegment;

// The answers of a sheet: answer key → the value the terminal sent (numbers as reals).
using Answers = std::map<std::string, json>;

// The stored text: the envelope {"answers": {...}, "version": 1}, or a bare answers object.
// Empty text, null and anything that is not an object read as no answers.
Answers ParseAnswers(std::string_view raw);
// The envelope to store, keys in ascending order.
std::string WrapAnswers(const Answers& answers);

// A paper item as the marking reads it.
struct Item {
  int64_t id = 0;
  std::string title;
  questionbankmedia::Body body;
  std::string scoring_points;  // raw JSON list of {title, rubric_detail, ...}
};
// An item from its stored columns; the body is parsed (unreadable reads as empty).
Item MakeItem(int64_t id, std::string title, std::string_view body_json,
              std::string scoring_points);

struct GradedQuestion {
  std::string key;
  int64_t item_id = 0;
  std::string question_id;
  std::string type;
  std::string title;
  std::optional<json> user_answer;      // left out when absent
  std::optional<json> standard_answer;  // left out when absent
  std::optional<bool> correct;          // only on marked questions
  std::string scoring_point_id;
  std::vector<StemSegment> hint_segments;
  std::vector<StemSegment> description_segments;
  std::vector<StemSegment> explanation_segments;
  std::optional<double> score_weight;
};

struct GradedSheet {
  int total_objective = 0;  // marked units: one per choice question, one per blank
  int correct_count = 0;
  std::vector<GradedQuestion> questions;  // item order, then card order
};

// Marks the answers against the items.
GradedSheet GradeSheet(const std::vector<Item>& items, const Answers& answers);

// {"total_objective", "correct_count", "questions": [...]} ("questions" never null).
ojson ToJSON(const GradedSheet& s);
ojson ToJSON(const GradedQuestion& q);

// What a student sees of a marked sheet once the explanations are out: the totals of the whole
// sheet, and of its card questions only those that are subjective ("essay", "subjective",
// "drawing", "discourse") or were marked wrong and whose explanation shows something. Right
// answers, unmarked objective questions and practical items are left out.
struct ReviewSheet {
  int total_objective = 0;
  int correct_count = 0;
  std::vector<GradedQuestion> questions;  // graded order
};
ReviewSheet BuildReviewSheet(const std::vector<Item>& items, const Answers& answers);
// {"published": true, "total_objective", "correct_count", "questions": [...]} ("questions" never
// null; each entry as a graded question).
ojson ToJSON(const ReviewSheet& s);

// Presigned downloads of media answers.
class MediaUploader {
 public:
  virtual ~MediaUploader() = default;
  // Throws when no address can be made.
  virtual std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) = 0;
};

// A copy of the answers in which every object value with a non-empty text "object_key" carries
// "play_url", presigned in its "bucket" (non-empty text) or else "videos". A failed presign leaves
// the value unchanged; no uploader or no answers returns them as they are.
Answers EnrichAnswersMedia(MediaUploader* uploader, const Answers& answers);

}  // namespace orvella::examanswer
