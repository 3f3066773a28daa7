// A class quiz's statistics against its target seats: the reply and the CSV file.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/classquiz/handler.h"
#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/core/errors.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::classquiz {

namespace {

std::string Percent(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%%", v);
  return buf;
}

web::ojson StatsJSON(const quiz::Stats& s) {
  web::ojson j = web::ojson::object();
  j["quiz"] = quiz::ToJSON(s.quiz);
  j["target_count"] = s.target_count;
  j["submitted_count"] = s.submitted_count;
  j["draft_count"] = s.draft_count;
  j["participation_rate"] = s.participation_rate;
  web::ojson qs = web::ojson::array();
  for (const quiz::QuestionStat& q : s.questions) {
    web::ojson e = web::ojson::object();
    e["question_id"] = q.question_id;
    e["question_type"] = q.question_type;
    e["title"] = q.title;
    e["response_count"] = q.response_count;
    // Empty maps and lists are left out of the entry, so a client must treat option_counts,
    // option_labels and text_answers as optional.
    if (!q.option_counts.empty()) {
      web::ojson m = web::ojson::object();
      for (const auto& [k, n] : q.option_counts) m[k] = n;
      e["option_counts"] = std::move(m);
    }
    if (!q.option_labels.empty()) {
      web::ojson m = web::ojson::object();
      for (const auto& [k, l] : q.option_labels) m[k] = l;
      e["option_labels"] = std::move(m);
    }
    // A count of zero is omitted too, so a missing correct_count can mean that nobody answered
    // correctly.
    if (q.correct_count != 0) e["correct_count"] = q.correct_count;
    web::PutOpt(e, "correct_rate", q.correct_rate);
    if (!q.text_answers.empty()) {
      web::ojson t = web::ojson::array();
      // Only the text of an answer is copied; nothing else the entry may hold reaches the reply.
      for (const auto& a : q.text_answers) t.push_back(web::ojson{{"text", a.text}});
      e["text_answers"] = std::move(t);
    }
    qs.push_back(std::move(e));
  }
  j["questions"] = std::move(qs);
  return j;
}

// The statistics file: a byte-order mark, five label/value lines, an empty line, the header and
// one line per question; LF line ends.
std::string StatsCSV(const quiz::Stats& s) {
  csv::Writer w({.crlf = false});
  w.WriteRow({"测验标题", s.quiz.title});
  w.WriteRow({"模式", s.quiz.mode});
  w.WriteRow({"目标人数", std::to_string(s.target_count)});
  w.WriteRow({"已提交", std::to_string(s.submitted_count)});
  w.WriteRow({"参与率", Percent(s.participation_rate)});
  w.WriteRow(csv::Row{});
  w.WriteRow({"题号", "题型", "题目", "作答数", "正确率", "选项统计"});
  for (size_t i = 0; i < s.questions.size(); ++i) {
    const quiz::QuestionStat& q = s.questions[i];
    std::vector<std::string> entries;
    // Each option becomes "label:count", with the key standing in when the label is missing or
    // empty: key "A" counted 3 times gives "Yes:3" if labelled "Yes", else "A:3".
    for (const auto& [key, n] : q.option_counts) {
      std::string label;
      for (const auto& [k, l] : q.option_labels) {
        if (k == key) label = l;
      }
      entries.push_back((label.empty() ? key : label) + ":" + std::to_string(n));
    }
    // The first column is the position counted from 1, not the question's id. A question without a
    // correct rate gets an empty cell, which keeps it apart from a real "0.0%".
    w.WriteRow({std::to_string(i + 1), q.question_type, q.title, std::to_string(q.response_count),
                q.correct_rate ? Percent(*q.correct_rate) : std::string(),
                text::Join(entries, "; ")});
  }
  // The mark lets spreadsheet programs recognise the Chinese labels as UTF-8.
  return std::string(csv::kBOM) + w.Take();
}

}  // namespace

// NotFound is not caught here, unlike in the export below.
void Handler::ClassQuizStats(web::Context& c) const {
  c.SetFailText("stats failed");
  c.JSON(200, StatsJSON(repository::BuildClassQuizStats(store, web::PathInt(c),
                                                        web::PathInt(c, "quizId"))));
}

// The statistics are complete before SendCSV is called, so a failure while building them can still
// answer with an error status instead of a broken file.
void Handler::ExportClassQuizStatsCSV(web::Context& c) const {
  const int64_t quiz_id = web::PathInt(c, "quizId");
  quiz::Stats stats;
  try {
    stats = repository::BuildClassQuizStats(store, web::PathInt(c), quiz_id);
  } catch (const repository::NotFound&) {
    // A missing quiz gets the same status and text as a general export failure.
    throw web::HttpError(500, "export failed");
  }
  // Other failures answer the route's text, "export failed", and are logged.
  lessonkit::SendCSV(c, "class_quiz_" + std::to_string(quiz_id) + "_stats.csv", StatsCSV(stats));
}

}  // namespace orvella::features::classroom::classquiz
