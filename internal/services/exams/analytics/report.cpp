/*
 * Holds the arithmetic shared by the report's makers and the ways a finished report is written
 * out. Rate and AverageOf fix the one-decimal rounding, and PickWeakQuestions ranks by rates that
 * were set beforehand. For JSON, one set of writer templates describes the fields, and ToJSON and
 * ReportJSON run it with different writers, so a field added there appears in both. WriteCSV walks
 * the report on its own, so a new field has to be added there separately.
 */
#include "internal/services/exams/analytics/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/csv/csv.h"
#include "platform/web/json_writer.h"

namespace orvella::examanalytics {

double Rate(int64_t part, int64_t whole) {
  // Without this the floating-point division would give NaN or infinity, which JSON cannot hold as
  // a number.
  if (whole == 0) return 0;
  // Scaling before rounding keeps one decimal: 35 of 60 is 583.33, rounded to 583, giving 58.3.
  // The product is taken in double, so large counts do not overflow an integer.
  return std::round(static_cast<double>(part) * 1000.0 / static_cast<double>(whole)) / 10.0;
}

// Goes through AverageOf so that whole and weighted sums round alike.
double Average(int64_t sum, int64_t count) { return AverageOf(static_cast<double>(sum), count); }

double AverageOf(double sum, int64_t count) {
  if (count == 0) return 0;
  // A sum of 2200 over 30 gives 733.33, rounded to 733, so 73.3.
  return std::round(sum * 10.0 / static_cast<double>(count)) / 10.0;
}

std::vector<QuestionStat> PickWeakQuestions(const std::vector<QuestionStat>& questions,
                                            size_t limit) {
  std::vector<QuestionStat> out;
  for (const auto& q : questions) {
    // An unanswered question has no meaningful rate; its default of 0 would put it at the head of
    // the weakest.
    if (q.answered_count != 0) out.push_back(q);
  }
  // Comparing doubles for equality works for rates made by Rate, as equal tenths are the same
  // double: 1 of 3 and 2 of 6 both give 33.3, and the one with 4 wrong then goes before the one
  // with 2. Full ties keep their input order.
  std::stable_sort(out.begin(), out.end(), [](const QuestionStat& a, const QuestionStat& b) {
    if (a.correct_rate != b.correct_rate) return a.correct_rate < b.correct_rate;
    return a.wrong_count > b.wrong_count;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::vector<ScoreBucket> BuildScoreDistribution(const std::vector<int64_t>& scores, int max_total) {
  const int64_t max = max_total > 0 ? max_total : 100;
  // At least 1, so the division below cannot be by zero when the maximum is under 5. A maximum of
  // 100 gives 20 and the labels 0-19, 20-39, 40-59, 60-79 and 80+; one of 50 gives 10 and ends in
  // 40+.
  const int64_t w = std::max<int64_t>(1, max / 5);
  // The five buckets exist before any score is counted, so an empty score list still gives all
  // labels with count 0.
  std::vector<ScoreBucket> out(5);
  out[0].label = "0-" + std::to_string(w - 1);
  for (int i = 1; i < 4; ++i) {
    out[i].label = std::to_string(i * w) + "-" + std::to_string((i + 1) * w - 1);
  }
  out[4].label = std::to_string(4 * w) + "+";
  for (int64_t s : scores) {
    // Negative scores go to the first bucket; -25 / 20 would otherwise be index -1.
    int64_t b = s < 0 ? 0 : s / w;
    // Full marks land here: 100 / 20 is 5, one past the end. The last bucket has no upper bound,
    // so scores above the maximum are counted there as well.
    if (b >= 5) b = 4;
    ++out[b].count;
  }
  return out;
}

namespace {

// Lets callers loop over an optional list without testing it first. The result refers into the
// argument or to a shared empty list, so the argument must outlive it; do not pass a temporary.
template <class T>
const std::vector<T>& Items(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> kNone;
  return list ? *list : kNone;
}

// Keeps the decimal of whole values, so 80 is written as 80.0. The buffer bounds the length, far
// above what a percentage or score needs.
std::string OneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Used for a report's questions, its weak questions and both lists of a paper, so a change here
// shows in all four. The order of the calls is the order of the fields in the output.
template <class W>
void WriteQuestion(W& w, const QuestionStat& q) {
  w.BeginObject();
  w.Field("key", q.key);
  w.Field("item_id", q.item_id);
  w.Field("question_id", q.question_id);
  w.Field("type", q.type);
  w.Field("title", q.title);
  w.NonEmpty("scoring_point_id", q.scoring_point_id);
  if (!q.tags.empty()) w.Field("tags", q.tags);
  if (!q.tag_ids.empty()) w.Field("tag_ids", q.tag_ids);
  w.Field("answered_count", q.answered_count);
  w.Field("correct_count", q.correct_count);
  w.Field("wrong_count", q.wrong_count);
  w.Field("skipped_count", q.skipped_count);
  w.Field("correct_rate", q.correct_rate);
  // Left out at 0, unlike correct_rate, so a reader has to take a missing error_rate as 0.
  if (q.error_rate != 0) w.Field("error_rate", q.error_rate);
  w.Opt("difficulty_preset", q.difficulty_preset);
  w.NonEmpty("difficulty_level", q.difficulty_level);
  w.Opt("difficulty_auto", q.difficulty_auto);
  if (q.difficulty_answered_count != 0) {
    w.Field("difficulty_answered_count", q.difficulty_answered_count);
  }
  w.NonEmptyList("option_stats", q.option_stats, [](W& o, const OptionStat& s) {
    o.BeginObject();
    o.Field("option_key", s.option_key);
    o.Field("label", s.label);
    o.Field("selected_count", s.selected_count);
    o.Field("is_correct", s.is_correct);
    o.EndObject();
  });
  w.NonEmptyList("common_wrong_answers", q.common_wrong_answers,
                 [](W& o, const WrongAnswerStat& s) {
                   o.BeginObject();
                   o.Field("answer", s.answer);
                   o.Field("count", s.count);
                   o.EndObject();
                 });
  w.EndObject();
}

template <class W>
void WritePaper(W& w, const PaperReport& p) {
  w.BeginObject();
  w.Field("question_bank_id", p.question_bank_id);
  w.Field("paper_no", p.paper_no);
  w.Field("name", p.name);
  w.Field("subject", p.subject);
  w.Field("examined_count", p.examined_count);
  w.Field("objective_total", p.objective_total);
  w.Field("objective_correct", p.objective_correct);
  w.Field("objective_correct_rate", p.objective_correct_rate);
  // The two lists differ when empty: questions turns into null, while weak_questions is null just
  // when it is none and [] when it is an empty list. A merged paper shows null for both.
  w.ListOrNull("questions", p.questions, WriteQuestion<W>);
  w.OptList("weak_questions", p.weak_questions, WriteQuestion<W>);
  w.EndObject();
}

template <class W>
void WriteReport(W& w, const Report& r) {
  w.BeginObject();
  w.Field("scope", r.scope);
  // An ID that is not set leaves no field at all, so which IDs appear depends on the report's
  // scope and source.
  w.Opt("session_id", r.session_id);
  w.Opt("exam_task_id", r.exam_task_id);
  w.Opt("upper_exam_task_id", r.upper_exam_task_id);
  w.Field("title", r.title);
  w.NonEmpty("subject", r.subject);
  w.NonEmpty("grade_level", r.grade_level);
  w.NonEmpty("semester_name", r.semester_name);
  w.Field("total_seats", r.total_seats);
  w.Field("examined_count", r.examined_count);
  w.Field("absent_count", r.absent_count);
  w.Field("objective_total", r.objective_total);
  w.Field("objective_correct", r.objective_correct);
  w.Field("objective_correct_rate", r.objective_correct_rate);
  w.Field("submissions_reviewed", r.submissions_reviewed);
  w.Field("avg_score", r.avg_score);
  w.Opt("max_score", r.max_score);
  w.Opt("min_score", r.min_score);
  w.Field("max_total_score", r.max_total_score);
  w.Field("pass_line", r.pass_line);
  w.Field("pass_count", r.pass_count);
  w.Field("fail_count", r.fail_count);
  // Null rather than [] when empty, as a merge of no reports shows; papers, questions,
  // weak_questions and tag_stats below keep none and empty apart.
  w.ListOrNull("score_distribution", r.score_distribution, [](W& o, const ScoreBucket& b) {
    o.BeginObject();
    o.Field("label", b.label);
    o.Field("count", b.count);
    o.EndObject();
  });
  w.OptList("papers", r.papers, WritePaper<W>);
  w.OptList("questions", r.questions, WriteQuestion<W>);
  w.OptList("weak_questions", r.weak_questions, WriteQuestion<W>);
  w.OptList("tag_stats", r.tag_stats, [](W& o, const TagStat& t) {
    o.BeginObject();
    o.Field("tag_id", t.tag_id);
    o.Field("tag_name", t.tag_name);
    o.Field("question_count", t.question_count);
    o.Field("answered_count", t.answered_count);
    o.Field("correct_count", t.correct_count);
    o.Field("wrong_count", t.wrong_count);
    o.Field("correct_rate", t.correct_rate);
    o.EndObject();
  });
  w.ListOrNull("scoring_points", r.scoring_points, [](W& o, const ScoringPointStat& s) {
    o.BeginObject();
    o.Field("scoring_point_id", s.scoring_point_id);
    o.NonEmpty("title", s.title);
    o.Field("objective_total", s.objective_total);
    o.Field("correct_count", s.correct_count);
    o.Field("wrong_count", s.wrong_count);
    o.Field("correct_rate", s.correct_rate);
    o.EndObject();
  });
  // From here on empty values leave no field, so a plain report of one session carries no trace of
  // breakdowns, trend or filters.
  w.NonEmptyList("school_breakdown", r.school_breakdown, [](W& o, const SchoolReportSummary& s) {
    o.BeginObject();
    o.Field("school_id", s.school_id);
    o.Field("school_code", s.school_code);
    o.Field("school_name", s.school_name);
    o.Field("examined_count", s.examined_count);
    o.Field("objective_correct_rate", s.objective_correct_rate);
    o.Field("avg_score", s.avg_score);
    o.Field("pass_rate", s.pass_rate);
    o.NonEmpty("synced_at", s.synced_at);
    o.EndObject();
  });
  w.NonEmptyList("home_school_breakdown", r.home_school_breakdown,
                 [](W& o, const HomeSchoolReportSummary& h) {
                   o.BeginObject();
                   o.Field("home_school_name", h.home_school_name);
                   o.Field("examined_count", h.examined_count);
                   o.Field("objective_correct_rate", h.objective_correct_rate);
                   o.Field("avg_score", h.avg_score);
                   o.Field("pass_rate", h.pass_rate);
                   o.EndObject();
                 });
  w.NonEmptyList("semester_trend", r.semester_trend, [](W& o, const SemesterTrendPoint& p) {
    o.BeginObject();
    o.Field("semester_name", p.semester_name);
    o.Field("exam_task_count", p.exam_task_count);
    o.Field("examined_count", p.examined_count);
    o.Field("objective_correct_rate", p.objective_correct_rate);
    o.Field("avg_score", p.avg_score);
    o.EndObject();
  });
  w.NonEmpty("filter_home_school_name", r.filter_home_school_name);
  w.Opt("filter_school_id", r.filter_school_id);
  w.EndObject();
}

}  // namespace

// These hand the templates above to a tree writer, giving a JSON value that callers can still
// inspect or change.
ojson ToJSON(const QuestionStat& q) { return web::TreeOf(q, WriteQuestion<web::JSONTreeWriter>); }
ojson ToJSON(const PaperReport& p) { return web::TreeOf(p, WritePaper<web::JSONTreeWriter>); }
ojson ToJSON(const Report& r) { return web::TreeOf(r, WriteReport<web::JSONTreeWriter>); }

std::string ReportJSON(const Report& r) {
  // Estimates the output size from the number of questions, with 10 more for each paper in place
  // of counting its weak list. With 3 questions, 2 weak ones and one paper of 4 questions that is
  // 19, so 2048 + 19 × 512 = 11776 is passed on.
  size_t questions = Items(r.questions).size() + Items(r.weak_questions).size();
  for (const auto& p : Items(r.papers)) questions += p.questions.size() + 10;
  return web::TextOf(r, WriteReport<web::JSONWriter>, 2048 + questions * 512);
}

std::string WriteCSV(const Report& r) {
  csv::Writer w(csv::WriteOptions{.crlf = false});
  // Gives each row exactly three cells, the heading row included, so the table stays rectangular
  // whatever the section.
  auto row = [&](const std::string& section, const std::string& key, const std::string& value) {
    w.WriteRow(csv::Row{section, key, value});
  };
  auto num = [](int64_t v) { return std::to_string(v); };
  row("section", "key", "value");
  row("overview", "scope", r.scope);
  row("overview", "title", r.title);
  // An unset ID gives no row, rather than a row with an empty value.
  if (r.session_id) row("overview", "session_id", num(*r.session_id));
  if (r.exam_task_id) row("overview", "exam_task_id", num(*r.exam_task_id));
  row("overview", "total_seats", num(r.total_seats));
  row("overview", "examined_count", num(r.examined_count));
  row("overview", "absent_count", num(r.absent_count));
  row("overview", "objective_correct_rate", OneDecimal(r.objective_correct_rate));
  row("overview", "submissions_reviewed", num(r.submissions_reviewed));
  row("overview", "avg_score", OneDecimal(r.avg_score));
  row("overview", "pass_count", num(r.pass_count));
  row("overview", "fail_count", num(r.fail_count));
  for (const auto& b : r.score_distribution) row("score_distribution", b.label, num(b.count));
  for (const auto& p : Items(r.papers)) {
    // The bank ID is part of the section name, as in paper_7, because the keys below repeat for
    // each paper.
    const std::string section = "paper_" + num(p.question_bank_id);
    w.WriteRow(csv::Row{section, "paper_no", p.paper_no}, {2});  // kept as text by a spreadsheet
    row(section, "name", p.name);
    row(section, "examined", num(p.examined_count));
    row(section, "objective_correct_rate", OneDecimal(p.objective_correct_rate));
  }
  // Several figures share the one value cell, split by bars: a question with 6 of 10 correct ends
  // in |rate=60.0|correct=6|wrong=4|answered=10. Anything that parses the cell depends on these
  // names and their order.
  for (const auto& q : Items(r.questions)) {
    row("question", q.key,
        q.title + "|rate=" + OneDecimal(q.correct_rate) + "|correct=" + num(q.correct_count) +
            "|wrong=" + num(q.wrong_count) + "|answered=" + num(q.answered_count));
  }
  for (const auto& q : Items(r.weak_questions)) {
    row("weak_question", q.key, q.title + "|rate=" + OneDecimal(q.correct_rate));
  }
  for (const auto& s : r.scoring_points) {
    row("scoring_point", s.scoring_point_id,
        "rate=" + OneDecimal(s.correct_rate) + "|correct=" + num(s.correct_count) +
            "|wrong=" + num(s.wrong_count));
  }
  // Keyed by the school's code, with the name at the head of the value; the numeric ID is not
  // written.
  for (const auto& s : r.school_breakdown) {
    row("school", s.school_code,
        s.school_name + "|examined=" + num(s.examined_count) +
            "|obj_rate=" + OneDecimal(s.objective_correct_rate) +
            "|avg=" + OneDecimal(s.avg_score) + "|pass=" + OneDecimal(s.pass_rate));
  }
  for (const auto& h : r.home_school_breakdown) {
    row("home_school", h.home_school_name,
        "examined=" + num(h.examined_count) + "|obj_rate=" + OneDecimal(h.objective_correct_rate) +
            "|avg=" + OneDecimal(h.avg_score) + "|pass=" + OneDecimal(h.pass_rate));
  }
  // The filter rows belong to the overview section but come last, so rows of one section are not
  // always adjacent.
  if (!r.filter_home_school_name.empty()) {
    row("overview", "filter_home_school_name", r.filter_home_school_name);
  }
  if (r.filter_school_id) row("overview", "filter_school_id", num(*r.filter_school_id));
  return w.Take();
}

}  // namespace orvella::examanalytics
