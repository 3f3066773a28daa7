// Class quizzes: the records of a quiz, its questions and the seats' responses; the grading of one
// answer against a question's standard answer; the answers document a response stores; whether a
// quiz is aimed at a seat; and the statistics of a quiz. Pure functions over plain values: no
// storage, no input or output. The store fills the records, the lesson and terminal handlers write
// them as JSON, and the step flow quizzes of an experiment grade with GradeQuestion.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::classquiz {

using Value = nlohmann::ordered_json;
using TimePoint = std::chrono::system_clock::time_point;

// Modes and statuses.
inline constexpr char kModeTest[] = "test";
inline constexpr char kModeSurvey[] = "survey";
inline constexpr char kStatusDraft[] = "draft";
inline constexpr char kStatusActive[] = "active";
inline constexpr char kStatusClosed[] = "closed";
inline constexpr char kResponseDraft[] = "draft";
inline constexpr char kResponseSubmitted[] = "submitted";

// Question types.
inline constexpr char kSingleChoice[] = "single_choice";
inline constexpr char kMultiChoice[] = "multi_choice";
inline constexpr char kTrueFalse[] = "true_false";
inline constexpr char kFillBlank[] = "fill_blank";
inline constexpr char kEssay[] = "essay";
inline constexpr char kSurveySingle[] = "survey_single";
inline constexpr char kSurveyMulti[] = "survey_multi";
inline constexpr char kSurveyEssay[] = "survey_essay";

struct Option {
  std::string key;
  std::string label;
  bool operator==(const Option&) const = default;
};

// The two options of a "true_false" question written without any: "true" 正确, "false" 错误.
std::vector<Option> TrueFalseOptions();

struct Question {
  int64_t id = 0;
  int64_t quiz_id = 0;
  int sort_order = 0;
  std::string question_type;
  std::string title;
  std::vector<Option> options;
  // Raw JSON text; nullopt when the question has none.
  std::optional<std::string> standard_answer;
  bool required = false;
};

struct Quiz {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string mode;
  std::string status;
  std::vector<std::string> target_seat_nos;  // empty: every seat
  std::optional<int64_t> teaching_group_id;
  bool anonymous = false;
  std::optional<int64_t> created_by;
  std::optional<TimePoint> published_at;
  std::optional<TimePoint> closed_at;
  TimePoint created_at;
  TimePoint updated_at;
  std::vector<Question> questions;  // filled when one quiz is read

  // Whether the quiz is active and aimed at the seat: every seat (the empty number included)
  // when it has no targets; else the trimmed seat number, not empty, equal to a trimmed target.
  // Seat numbers compare as text, without padding.
  bool MatchesSeat(std::string_view seat_no) const;
  // The mode is exactly "survey".
  bool IsSurvey() const { return mode == kModeSurvey; }
};

struct Response {
  int64_t id = 0;
  int64_t quiz_id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;
  std::string answers_json;  // the answers document, raw JSON
  std::string status;
  std::optional<TimePoint> submitted_at;
  TimePoint created_at;
  TimePoint updated_at;
};

struct TextAnswerEntry {
  std::string text;
};

struct QuestionStat {
  int64_t question_id = 0;
  std::string question_type;
  std::string title;
  int response_count = 0;
  // Option key to count and to label, in the order the keys were first met (options first).
  std::vector<std::pair<std::string, int>> option_counts;
  std::vector<std::pair<std::string, std::string>> option_labels;
  int correct_count = 0;
  std::optional<double> correct_rate;  // a percentage; none when not computed
  std::vector<TextAnswerEntry> text_answers;
};

struct Stats {
  Quiz quiz;
  int target_count = 0;
  int submitted_count = 0;
  int draft_count = 0;
  double participation_rate = 0;  // a percentage, not rounded
  std::vector<QuestionStat> questions;
};

// A value as grading and counting compare it: absent and null give "", a text itself, booleans
// "true"/"false", numbers (read as doubles) in their shortest form with an exponent below 1e-4 or
// from 1e6 up, lists "[a b]", objects "map[k:v ...]" by member name, a null inside either "<nil>";
// the whole then trimmed of white space.
std::string Render(const Value* v);
inline std::string Render(const Value& v) { return Render(&v); }

// An answer that is absent or null, an empty list or object, a blank text, or renders empty.
bool IsEmptyAnswer(const Value* v);

// Grades one answer (nullptr when absent): no verdict for a survey or a type other than
// "single_choice", "multi_choice", "true_false" and "fill_blank"; else whether it matches the
// question's standard answer.
std::optional<bool> GradeQuestion(const Question& q, const Value* answer, bool survey);

// The answers of a stored response: the "answers" object of the document, else a bare object;
// an empty object for anything else.
Value ParseAnswers(std::string_view raw);
// The answers document {"answers": …, "version": 1}; no answers (null) count as {}.
std::string WrapAnswers(const Value& answers);

// The statistics of a quiz over its responses (in report order) against the target seats.
Stats BuildStats(const Quiz& quiz, const std::vector<Question>& questions,
                 const std::vector<Response>& responses,
                 const std::vector<std::string>& target_seat_nos);

// The quiz as terminals may see it before their seat has submitted: a test's questions without
// their standard answers. A survey is left whole.
Quiz WithoutStandardAnswers(Quiz quiz);

// ---- Reply forms (json.cpp), shared by the terminal's and the teacher's endpoints: optional
// keys left out when absent; a quiz's "questions" left out when empty; stored JSON
// ("standard_answer", "answers_json") embedded as JSON.
nlohmann::ordered_json ToJSON(const Option& v);
nlohmann::ordered_json ToJSON(const Question& v);
nlohmann::ordered_json ToJSON(const Quiz& v);
nlohmann::ordered_json ToJSON(const Response& v);

}  // namespace orvella::classquiz
