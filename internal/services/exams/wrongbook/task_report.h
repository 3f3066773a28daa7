// The wrong-question reports of an exam task for its staff: which automatically marked questions
// went wrong how often (per question, per class and per student), one question's wrong answers
// with its card content, and the report as CSV rows. Built afresh on every request by marking the
// task's submitted sheets again; the students' own books are not read.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examresults/analytics_answers.h"
#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::examwrongbook {

// The class a sheet is shown and filtered under when its candidate has none.
inline constexpr std::string_view kNoClass = "未分班";

struct QuestionStat {
  std::string key;  // "<paper ID>:<item ID>:<question ID>"
  int64_t item_id = 0;
  std::string question_id;
  std::string type;
  std::string title;
  int64_t question_bank_id = 0;
  std::string paper_name;
  int answered_count = 0;  // sheets with a verdict for the question
  int wrong_count = 0;     // of them, those marked wrong
  double wrong_rate = 0;   // percent, one decimal
};

struct ClassStat {
  std::string class_name;
  int student_count = 0;   // distinct students with a sheet in the class
  int wrong_total = 0;     // wrong answers of the class's sheets
  int question_count = 0;  // distinct questions a sheet of the class got wrong
};

struct StudentStat {
  std::string student_no;
  std::string student_name;
  std::string class_name;
  int wrong_count = 0;
};

struct TaskReport {
  int64_t exam_task_id = 0;
  std::string title;
  std::vector<QuestionStat> questions;  // wrong count descending, then key (byte order)
  std::vector<ClassStat> by_class;      // class name ascending
  std::vector<StudentStat> students;    // only with a wrong answer; count descending, then number
};

struct WrongStudentRow {
  std::string student_no;
  std::string student_name;
  std::string class_name;
  std::string seat_no;
  std::optional<nlohmann::json> user_answer;
  std::optional<nlohmann::json> standard_answer;
};

struct QuestionDetail {
  QuestionStat stat;
  // The card question's lists, each empty when it has none (or the card is not found).
  nlohmann::ordered_json stem_segments = nlohmann::ordered_json::array();
  nlohmann::ordered_json explanation_segments = nlohmann::ordered_json::array();
  nlohmann::ordered_json hint_segments = nlohmann::ordered_json::array();
  nlohmann::ordered_json options = nlohmann::ordered_json::array();
};

struct QuestionDetailReport {
  int64_t exam_task_id = 0;
  QuestionDetail question;
  std::vector<WrongStudentRow> wrong_students;  // class, student number, seat number ascending
};

// A question key without a paper above 0, an item ID or a question ID.
class InvalidQuestionKey : public std::invalid_argument {
 public:
  InvalidQuestionKey() : std::invalid_argument("invalid question key") {}
};

// The card question of the detail could not be looked up.
class CardLookupFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A paper as the task report marks against it: its name and items, both empty for a paper that
// could not be read (its sheets are then marked against their delivered items only).
struct ReportPaper {
  std::string name;
  std::vector<repository::QuestionBankItem> items;
};
using ReportPaperLookup = std::function<const ReportPaper&(int64_t paper_id)>;

// The task report's figures over the given sheets (those of the class filter), asking for each
// paper once; reads nothing itself. Sheets without a paper above 0 are left out.
TaskReport TallyTaskReport(int64_t exam_task_id, std::string title,
                           const std::vector<repository::ExamAnalyticsAnswer>& sheets,
                           const ReportPaperLookup& paper);

class Builder {
 public:
  explicit Builder(repository::Store& store) : store_(store) {}

  // The task's report over its submitted sheets, only those of `class_name` (trimmed; "未分班"
  // selects the sheets without a class) when it is not blank. Each paper is read once per build;
  // one that cannot be read leaves only the sheets' delivered items to mark against. Throws
  // repository::NotFound for an unknown task and the store's errors.
  TaskReport BuildTaskReport(int64_t exam_task_id, std::string_view class_name) const;

  // One question of a paper: its counts over the kept sheets of that paper, the students who
  // answered it wrongly, and its card question's content with picture addresses from `media`
  // (none when null). Throws InvalidQuestionKey before reading anything, repository::NotFound
  // for an unknown task, CardLookupFailed and the store's errors.
  QuestionDetailReport BuildQuestionDetail(int64_t exam_task_id, int64_t paper_id, int64_t item_id,
                                           std::string_view question_id,
                                           std::string_view class_name,
                                           const questionbankmedia::QuestionMedia* media) const;

 private:
  repository::Store& store_;
};

// Reply forms, keys in the records' order; empty lists of the task report are null.
nlohmann::ordered_json ToJSON(const TaskReport& r);
nlohmann::ordered_json ToJSON(const QuestionDetailReport& r);
// The same, written.
std::string TaskReportJSON(const TaskReport& r);
std::string QuestionDetailJSON(const QuestionDetailReport& r);

// The report as CSV rows: the 11 headers, then the question, class and student lines.
std::vector<std::vector<std::string>> TaskReportCSVRows(const TaskReport& r);

}  // namespace orvella::examwrongbook
