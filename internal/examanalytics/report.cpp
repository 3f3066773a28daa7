/*
 * Computes the percentages, averages, weak-question list and score histogram that exam reports
 * use, and renders a finished report as JSON or as CSV. The arithmetic helpers work on plain
 * counts and scores and know nothing of the report. The JSON side nests, a report rendering its
 * papers and each paper its questions, while the CSV side flattens the same report into
 * three-column rows. Neither renderer calculates a figure, so the report has to be filled in
 * before it is passed on. The functions keep no state between calls.
 */
#include "internal/examanalytics/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/csv/csv.h"
#include "platform/web/reply.h"

namespace orvella::examanalytics {

// Percentage with one decimal: scaling by 1000, rounding and then dividing by 10 keeps that digit,
// so 2 of 3 gives 666.67, then 667, then 66.7. An empty whole gives 0, so a result of 0 can mean
// either "none right" or "nothing to count".
double Rate(int64_t part, int64_t whole) {
  if (whole == 0) return 0;
  return std::round(static_cast<double>(part) * 1000.0 / static_cast<double>(whole)) / 10.0;
}

// Delegates so that whole-number and fractional sums round in the same way.
double Average(int64_t sum, int64_t count) { return AverageOf(static_cast<double>(sum), count); }

// Mean rounded to one decimal, halves away from zero: 25 over 3 gives 83.33, then 83, then 8.3. A
// count of zero gives 0 instead of a division by zero.
double AverageOf(double sum, int64_t count) {
  if (count == 0) return 0;
  return std::round(sum * 10.0 / static_cast<double>(count)) / 10.0;
}

std::vector<QuestionStat> PickWeakQuestions(const std::vector<QuestionStat>& questions,
                                            size_t limit) {
  std::vector<QuestionStat> out;
  for (const auto& q : questions) {
    // Unanswered questions are dropped before the sort: with a rate of 0, which is what Rate gives
    // for no answers, they would take the top places of the weak list.
    if (q.answered_count != 0) out.push_back(q);
  }
  // Lowest correct rate first; at equal rates the question with more wrong answers leads, so 50.0
  // with 10 wrong comes before 50.0 with 2. The stable sort leaves full ties in the order of the
  // input.
  std::stable_sort(out.begin(), out.end(), [](const QuestionStat& a, const QuestionStat& b) {
    if (a.correct_rate != b.correct_rate) return a.correct_rate < b.correct_rate;
    return a.wrong_count > b.wrong_count;
  });
  // The size check matters because resize would otherwise pad a short list with blank questions.
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Counts scores into five buckets of equal width, the last one open at the top. A total of 100
// gives width 20 and the labels 0-19, 20-39, 40-59, 60-79 and 80+; a total of 48 gives width 9 and
// a last bucket of 36+. A total that is zero or negative is taken as 100.
std::vector<ScoreBucket> BuildScoreDistribution(const std::vector<int64_t>& scores,
                                                int max_total) {
  const int64_t max = max_total > 0 ? max_total : 100;
  // The floor of 1 covers totals below 5, where the integer division gives 0 and the bucket lookup
  // would then divide by zero.
  const int64_t w = std::max<int64_t>(1, max / 5);
  std::vector<ScoreBucket> out(5);
  out[0].label = "0-" + std::to_string(w - 1);
  for (int i = 1; i < 4; ++i) {
    out[i].label = std::to_string(i * w) + "-" + std::to_string((i + 1) * w - 1);
  }
  out[4].label = std::to_string(4 * w) + "+";
  for (int64_t s : scores) {
    // Negative scores go to the first bucket; without this, -25 at width 20 would give index -1.
    int64_t b = s < 0 ? 0 : s / w;
    // A full score lands one past the end (100 / 20 is 5), so it and anything higher is folded
    // into the open bucket.
    if (b >= 5) b = 4;
    ++out[b].count;
  }
  return out;
}

namespace {

// A list that is null when absent.
template <class T, class F>
ojson OptList(const std::optional<std::vector<T>>& list, F each) {
  // Only a missing list becomes null; one that is present but empty is written as [], so a reader
  // can tell the two apart.
  if (!list) return nullptr;
  ojson out = ojson::array();
  for (const auto& e : *list) out.push_back(each(e));
  return out;
}

// A list that is null when empty.
template <class T, class F>
ojson NullWhenEmpty(const std::vector<T>& list, F each) {
  if (list.empty()) return nullptr;
  ojson out = ojson::array();
  for (const auto& e : list) out.push_back(each(e));
  return out;
}

// A list that is left out when empty.
template <class T, class F>
void PutList(ojson& out, const char* key, const std::vector<T>& list, F each) {
  // Returns before touching the object, so the key itself is absent rather than null.
  if (list.empty()) return;
  ojson arr = ojson::array();
  for (const auto& e : list) arr.push_back(each(e));
  out[key] = std::move(arr);
}

// Gives the list helpers one definite function to take: ToJSON is overloaded, and its bare name
// would leave their callable type undeducible.
ojson QuestionJSON(const QuestionStat& q) { return ToJSON(q); }

// Lets a loop treat a missing list as an empty one without copying. The result refers either into
// the argument or to a shared empty list, so it must not outlive the optional it came from.
template <class T>
const std::vector<T>& Items(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> kNone;
  return list ? *list : kNone;
}

// Fixed one-decimal text, so 80 prints as "80.0". Output longer than the buffer is cut off, not
// overrun.
std::string OneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

ojson ToJSON(const QuestionStat& q) {
  ojson out{{"key", q.key},
            {"item_id", q.item_id},
            {"question_id", q.question_id},
            {"type", q.type},
            {"title", q.title}};
  web::PutNonEmpty(out, "scoring_point_id", q.scoring_point_id);
  if (!q.tags.empty()) out["tags"] = q.tags;
  if (!q.tag_ids.empty()) out["tag_ids"] = q.tag_ids;
  out["answered_count"] = q.answered_count;
  out["correct_count"] = q.correct_count;
  out["wrong_count"] = q.wrong_count;
  out["skipped_count"] = q.skipped_count;
  out["correct_rate"] = q.correct_rate;
  // Zero is left out here, as it is for difficulty_answered_count below, so a reader has to take a
  // missing key as 0; correct_rate is always written.
  if (q.error_rate != 0) out["error_rate"] = q.error_rate;
  web::PutOpt(out, "difficulty_preset", q.difficulty_preset);
  web::PutNonEmpty(out, "difficulty_level", q.difficulty_level);
  web::PutOpt(out, "difficulty_auto", q.difficulty_auto);
  if (q.difficulty_answered_count != 0) {
    out["difficulty_answered_count"] = q.difficulty_answered_count;
  }
  PutList(out, "option_stats", q.option_stats, [](const OptionStat& o) {
    return ojson{{"option_key", o.option_key},
                 {"label", o.label},
                 {"selected_count", o.selected_count},
                 {"is_correct", o.is_correct}};
  });
  PutList(out, "common_wrong_answers", q.common_wrong_answers, [](const WrongAnswerStat& w) {
    return ojson{{"answer", w.answer}, {"count", w.count}};
  });
  return out;
}

// The two lists differ when empty: questions turns into null, while weak_questions is null only
// when it is absent.
ojson ToJSON(const PaperReport& p) {
  return ojson{{"question_bank_id", p.question_bank_id},
               {"paper_no", p.paper_no},
               {"name", p.name},
               {"subject", p.subject},
               {"examined_count", p.examined_count},
               {"objective_total", p.objective_total},
               {"objective_correct", p.objective_correct},
               {"objective_correct_rate", p.objective_correct_rate},
               {"questions", NullWhenEmpty(p.questions, QuestionJSON)},
               {"weak_questions", OptList(p.weak_questions, QuestionJSON)}};
}

// Lists follow three conventions that readers depend on: score_distribution and scoring_points are
// null when empty, papers, questions, weak_questions and tag_stats are null only when absent, and
// the breakdowns and semester_trend lose their key when empty.
ojson ToJSON(const Report& r) {
  ojson out{{"scope", r.scope}};
  web::PutOpt(out, "session_id", r.session_id);
  web::PutOpt(out, "exam_task_id", r.exam_task_id);
  web::PutOpt(out, "upper_exam_task_id", r.upper_exam_task_id);
  out["title"] = r.title;
  web::PutNonEmpty(out, "subject", r.subject);
  web::PutNonEmpty(out, "grade_level", r.grade_level);
  web::PutNonEmpty(out, "semester_name", r.semester_name);
  out["total_seats"] = r.total_seats;
  out["examined_count"] = r.examined_count;
  out["absent_count"] = r.absent_count;
  out["objective_total"] = r.objective_total;
  out["objective_correct"] = r.objective_correct;
  out["objective_correct_rate"] = r.objective_correct_rate;
  out["submissions_reviewed"] = r.submissions_reviewed;
  out["avg_score"] = r.avg_score;
  web::PutOpt(out, "max_score", r.max_score);
  web::PutOpt(out, "min_score", r.min_score);
  out["max_total_score"] = r.max_total_score;
  out["pass_line"] = r.pass_line;
  out["pass_count"] = r.pass_count;
  out["fail_count"] = r.fail_count;
  out["score_distribution"] = NullWhenEmpty(r.score_distribution, [](const ScoreBucket& b) {
    return ojson{{"label", b.label}, {"count", b.count}};
  });
  out["papers"] = OptList(r.papers, [](const PaperReport& p) { return ToJSON(p); });
  out["questions"] = OptList(r.questions, QuestionJSON);
  out["weak_questions"] = OptList(r.weak_questions, QuestionJSON);
  out["tag_stats"] = OptList(r.tag_stats, [](const TagStat& t) {
    return ojson{{"tag_id", t.tag_id},
                 {"tag_name", t.tag_name},
                 {"question_count", t.question_count},
                 {"answered_count", t.answered_count},
                 {"correct_count", t.correct_count},
                 {"wrong_count", t.wrong_count},
                 {"correct_rate", t.correct_rate}};
  });
  out["scoring_points"] = NullWhenEmpty(r.scoring_points, [](const ScoringPointStat& s) {
    ojson o{{"scoring_point_id", s.scoring_point_id}};
    web::PutNonEmpty(o, "title", s.title);
    o["objective_total"] = s.objective_total;
    o["correct_count"] = s.correct_count;
    o["wrong_count"] = s.wrong_count;
    o["correct_rate"] = s.correct_rate;
    return o;
  });
  PutList(out, "school_breakdown", r.school_breakdown, [](const SchoolReportSummary& s) {
    ojson o{{"school_id", s.school_id},
            {"school_code", s.school_code},
            {"school_name", s.school_name},
            {"examined_count", s.examined_count},
            {"objective_correct_rate", s.objective_correct_rate},
            {"avg_score", s.avg_score},
            {"pass_rate", s.pass_rate}};
    web::PutNonEmpty(o, "synced_at", s.synced_at);
    return o;
  });
  PutList(out, "home_school_breakdown", r.home_school_breakdown,
          [](const HomeSchoolReportSummary& h) {
            return ojson{{"home_school_name", h.home_school_name},
                         {"examined_count", h.examined_count},
                         {"objective_correct_rate", h.objective_correct_rate},
                         {"avg_score", h.avg_score},
                         {"pass_rate", h.pass_rate}};
          });
  PutList(out, "semester_trend", r.semester_trend, [](const SemesterTrendPoint& p) {
    return ojson{{"semester_name", p.semester_name},
                 {"exam_task_count", p.exam_task_count},
                 {"examined_count", p.examined_count},
                 {"objective_correct_rate", p.objective_correct_rate},
                 {"avg_score", p.avg_score}};
  });
  web::PutNonEmpty(out, "filter_home_school_name", r.filter_home_school_name);
  web::PutOpt(out, "filter_school_id", r.filter_school_id);
  return out;
}

// Every row has the cells section, key and value, so lists of different shapes share one table;
// records with several figures pack them into the value, separated by "|". Tag statistics, the
// semester trend, the pass line and the highest and lowest scores appear only in the JSON form.
std::string WriteCSV(const Report& r) {
  csv::Writer w(csv::WriteOptions{.crlf = false});
  auto row = [&](const std::string& section, const std::string& key, const std::string& value) {
    w.WriteRow(csv::Row{section, key, value});
  };
  auto num = [](int64_t v) { return std::to_string(v); };
  row("section", "key", "value");
  row("overview", "scope", r.scope);
  row("overview", "title", r.title);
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
    // The bank ID in the section name keeps the rows of different papers apart, as in "paper_12".
    const std::string section = "paper_" + num(p.question_bank_id);
    row(section, "paper_no", p.paper_no);
    row(section, "name", p.name);
    row(section, "examined", num(p.examined_count));
    row(section, "objective_correct_rate", OneDecimal(p.objective_correct_rate));
  }
  for (const auto& q : Items(r.questions)) {
    // A value reads like "Title|rate=66.7|correct=2|wrong=1|answered=3".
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
  for (const auto& s : r.school_breakdown) {
    // Schools are keyed by code here; their numeric ID is not written.
    row("school", s.school_code,
        s.school_name + "|examined=" + num(s.examined_count) +
            "|obj_rate=" + OneDecimal(s.objective_correct_rate) + "|avg=" + OneDecimal(s.avg_score) +
            "|pass=" + OneDecimal(s.pass_rate));
  }
  for (const auto& h : r.home_school_breakdown) {
    row("home_school", h.home_school_name,
        "examined=" + num(h.examined_count) + "|obj_rate=" + OneDecimal(h.objective_correct_rate) +
            "|avg=" + OneDecimal(h.avg_score) + "|pass=" + OneDecimal(h.pass_rate));
  }
  // These rows belong to the "overview" section but come after all the lists, so a reader must
  // match on the section name and not expect its rows to be adjacent.
  if (!r.filter_home_school_name.empty()) {
    row("overview", "filter_home_school_name", r.filter_home_school_name);
  }
  if (r.filter_school_id) row("overview", "filter_school_id", num(*r.filter_school_id));
  return w.Take();
}

}  // namespace orvella::examanalytics
