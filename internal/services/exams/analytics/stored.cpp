/*
 * Turns a stored JSON report back into a Report, strictly on types but leniently on missing data.
 * ReportFromStoredJSON parses the text and hands the value to ReportFromJSON, which wraps it in
 * Fields and reads it key by key; nested objects get a Fields of their own through ReadPaper,
 * ReadQuestion or a small lambda. Failures surface as std::invalid_argument from wherever they are
 * met, so a caller gets a complete Report or none. Keys that are not asked for are ignored without
 * an error.
 */
#include "internal/services/exams/analytics/stored.h"

#include <stdexcept>
#include <string>

namespace orvella::examanalytics {
namespace {

using nlohmann::json;

// The fields of one object of a stored report.
class Fields {
 public:
  // Keeps a reference to the object, so a Fields must not outlive the JSON it wraps. The name in
  // `what` only serves the message: a list element 5 read as a question gives "question is not an
  // object".
  explicit Fields(const json& j, const char* what) : j_(j) {
    if (!j.is_object()) throw std::invalid_argument(std::string(what) + " is not an object");
  }
  // An explicit null is treated like an absent key, which lets the typed readers below handle both
  // with one nullptr test. The pointer refers into the wrapped object and is not a copy.
  const json* Find(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() || it->is_null() ? nullptr : &*it;
  }
  std::string Text(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return "";
    if (!v->is_string()) Wrong(key);
    return v->get<std::string>();
  }
  // None and 0 stay distinct here, while Int and Int64 merge them. The type test is on how the
  // number was written: 38 passes, but 38.0 and "38" are refused.
  std::optional<int64_t> OptInt(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_number_integer()) Wrong(key);
    return v->get<int64_t>();
  }
  int Int(const char* key) const { return static_cast<int>(OptInt(key).value_or(0)); }
  int64_t Int64(const char* key) const { return OptInt(key).value_or(0); }
  std::optional<double> OptFloat(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return std::nullopt;
    // Wider than the test in OptInt on purpose of the value: a rate stored as 50 is an integer in
    // JSON and must still read as 50.0.
    if (!v->is_number()) Wrong(key);
    return v->get<double>();
  }
  double Float(const char* key) const { return OptFloat(key).value_or(0); }
  bool Bool(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) Wrong(key);
    return v->get<bool>();
  }
  // A list read element by element; none when absent or null.
  template <class T, class F>
  std::optional<std::vector<T>> OptList(const char* key, F read) const {
    const json* v = Find(key);
    // Absent gives none, but a stored [] goes on to give an empty list that is present. Fields
    // read with OptList rely on this difference.
    if (v == nullptr) return std::nullopt;
    if (!v->is_array()) Wrong(key);
    std::vector<T> out;
    out.reserve(v->size());
    // Elements are passed on unfiltered, nulls included, so `read` has to check each one itself;
    // an exception from it abandons the list.
    for (const json& e : *v) out.push_back(read(e));
    return out;
  }
  // For fields where an absent list and an empty one mean the same: both come back as an empty
  // vector.
  template <class T, class F>
  std::vector<T> List(const char* key, F read) const {
    return OptList<T>(key, read).value_or(std::vector<T>{});
  }

 private:
  // Never returns, so the readers can use the value right after their type check. The message
  // carries the key alone, not its place in the report.
  [[noreturn]] static void Wrong(const char* key) {
    throw std::invalid_argument(std::string("wrong type of ") + key);
  }
  const json& j_;
};

// Shared by the full and the weak question lists, of a paper as well as of the whole report, so a
// key added here is read in all four.
QuestionStat ReadQuestion(const json& j) {
  const Fields f(j, "question");
  QuestionStat q;
  q.key = f.Text("key");
  q.item_id = f.Int64("item_id");
  q.question_id = f.Text("question_id");
  q.type = f.Text("type");
  q.title = f.Text("title");
  q.scoring_point_id = f.Text("scoring_point_id");
  // The elements are bare strings, not objects, so Fields cannot check them; the lambda makes the
  // same check and words its error like Wrong.
  q.tags = f.List<std::string>("tags", [](const json& e) {
    if (!e.is_string()) throw std::invalid_argument("wrong type of tags");
    return e.get<std::string>();
  });
  q.tag_ids = f.List<int64_t>("tag_ids", [](const json& e) {
    if (!e.is_number_integer()) throw std::invalid_argument("wrong type of tag_ids");
    return e.get<int64_t>();
  });
  q.answered_count = f.Int("answered_count");
  q.correct_count = f.Int("correct_count");
  q.wrong_count = f.Int("wrong_count");
  q.skipped_count = f.Int("skipped_count");
  q.correct_rate = f.Float("correct_rate");
  q.error_rate = f.Float("error_rate");
  // Kept optional so that a difficulty of 0 is not confused with a question that has none.
  q.difficulty_preset = f.OptFloat("difficulty_preset");
  q.difficulty_level = f.Text("difficulty_level");
  q.difficulty_auto = f.OptFloat("difficulty_auto");
  q.difficulty_answered_count = f.Int64("difficulty_answered_count");
  q.option_stats = f.List<OptionStat>("option_stats", [](const json& e) {
    const Fields o(e, "option");
    // Filled by position, so the order must follow the members of OptionStat; the same goes for
    // the other brace-built rows below.
    return OptionStat{o.Text("option_key"), o.Text("label"), o.Int("selected_count"),
                      o.Bool("is_correct")};
  });
  q.common_wrong_answers = f.List<WrongAnswerStat>("common_wrong_answers", [](const json& e) {
    const Fields w(e, "wrong answer");
    return WrongAnswerStat{w.Text("answer"), w.Int("count")};
  });
  return q;
}

PaperReport ReadPaper(const json& j) {
  const Fields f(j, "paper");
  PaperReport p;
  p.question_bank_id = f.Int64("question_bank_id");
  p.paper_no = f.Text("paper_no");
  p.name = f.Text("name");
  p.subject = f.Text("subject");
  p.examined_count = f.Int("examined_count");
  p.objective_total = f.Int("objective_total");
  p.objective_correct = f.Int("objective_correct");
  p.objective_correct_rate = f.Float("objective_correct_rate");
  p.questions = f.List<QuestionStat>("questions", ReadQuestion);
  // Unlike the paper's questions, this list may be none, and that state survives the reading.
  p.weak_questions = f.OptList<QuestionStat>("weak_questions", ReadQuestion);
  return p;
}

}  // namespace

// Each field is assigned whether or not its key is there, so an empty object yields empty texts,
// zeros and nones, whatever a fresh Report starts with.
Report ReportFromJSON(const json& j) {
  const Fields f(j, "report");
  Report r;
  r.scope = f.Text("scope");
  r.session_id = f.OptInt("session_id");
  r.exam_task_id = f.OptInt("exam_task_id");
  r.upper_exam_task_id = f.OptInt("upper_exam_task_id");
  r.title = f.Text("title");
  r.subject = f.Text("subject");
  r.grade_level = f.Text("grade_level");
  r.semester_name = f.Text("semester_name");
  r.total_seats = f.Int("total_seats");
  r.examined_count = f.Int("examined_count");
  r.absent_count = f.Int("absent_count");
  r.objective_total = f.Int("objective_total");
  r.objective_correct = f.Int("objective_correct");
  r.objective_correct_rate = f.Float("objective_correct_rate");
  r.submissions_reviewed = f.Int("submissions_reviewed");
  r.avg_score = f.Float("avg_score");
  // Tally sets the highest and lowest score only when some sheet has a score. Reading them as
  // optional keeps a real lowest score of 0 apart from no scores at all.
  r.max_score = f.OptInt("max_score");
  r.min_score = f.OptInt("min_score");
  r.max_total_score = f.Int("max_total_score");
  r.pass_line = f.Int("pass_line");
  r.pass_count = f.Int("pass_count");
  r.fail_count = f.Int("fail_count");
  r.score_distribution = f.List<ScoreBucket>("score_distribution", [](const json& e) {
    const Fields b(e, "score bucket");
    return ScoreBucket{b.Text("label"), b.Int("count")};
  });
  // One bad value deep inside rejects the whole report: in {"papers":[{"questions":[5]}]} the 5
  // passes through ReadPaper to ReadQuestion, whose Fields throws.
  r.papers = f.OptList<PaperReport>("papers", ReadPaper);
  // Tally leaves this none when no question got a verdict, but sets an empty list when a tag
  // filter kept nothing; OptList preserves which of the two it was.
  r.questions = f.OptList<QuestionStat>("questions", ReadQuestion);
  r.weak_questions = f.OptList<QuestionStat>("weak_questions", ReadQuestion);
  r.tag_stats = f.OptList<TagStat>("tag_stats", [](const json& e) {
    const Fields t(e, "tag");
    return TagStat{t.Int64("tag_id"),       t.Text("tag_name"),     t.Int("question_count"),
                   t.Int("answered_count"), t.Int("correct_count"), t.Int("wrong_count"),
                   t.Float("correct_rate")};
  });
  r.scoring_points = f.List<ScoringPointStat>("scoring_points", [](const json& e) {
    const Fields s(e, "scoring point");
    // The three counts are neighbouring ints, so swapping two of them would still compile and
    // silently exchange the figures.
    return ScoringPointStat{s.Text("scoring_point_id"), s.Text("title"),
                            s.Int("objective_total"),   s.Int("correct_count"),
                            s.Int("wrong_count"),       s.Float("correct_rate")};
  });
  r.school_breakdown = f.List<SchoolReportSummary>("school_breakdown", [](const json& e) {
    const Fields s(e, "school line");
    return SchoolReportSummary{s.Int64("school_id"),
                               s.Text("school_code"),
                               s.Text("school_name"),
                               s.Int("examined_count"),
                               s.Float("objective_correct_rate"),
                               s.Float("avg_score"),
                               s.Float("pass_rate"),
                               s.Text("synced_at")};
  });
  r.home_school_breakdown =
      f.List<HomeSchoolReportSummary>("home_school_breakdown", [](const json& e) {
        const Fields h(e, "home school line");
        return HomeSchoolReportSummary{h.Text("home_school_name"), h.Int("examined_count"),
                                       h.Float("objective_correct_rate"), h.Float("avg_score"),
                                       h.Float("pass_rate")};
      });
  r.semester_trend = f.List<SemesterTrendPoint>("semester_trend", [](const json& e) {
    const Fields p(e, "semester point");
    return SemesterTrendPoint{p.Text("semester_name"), p.Int("exam_task_count"),
                              p.Int("examined_count"), p.Float("objective_correct_rate"),
                              p.Float("avg_score")};
  });
  r.filter_home_school_name = f.Text("filter_home_school_name");
  r.filter_school_id = f.OptInt("filter_school_id");
  return r;
}

Report ReportFromStoredJSON(std::string_view text) {
  // The false turns off the parser's exceptions: malformed or empty text yields a discarded value
  // instead of a json::parse_error, and the next line turns that into the std::invalid_argument
  // callers expect.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw std::invalid_argument("report is not JSON");
  return ReportFromJSON(j);
}

}  // namespace orvella::examanalytics
