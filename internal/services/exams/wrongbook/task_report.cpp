/*
 * Builds the wrong-answer report of an exam task and the detail of one question, and writes both
 * as JSON and the report also as CSV rows. Sheets are loaded for the task and filtered by class,
 * papers are read once per build through Papers, and each sheet is marked against its delivered
 * items or its paper. The task report marks with shared plans and keeps running counts for
 * questions, classes and students in one pass; the detail marks only the sheets of its paper.
 * Nothing is stored: each build starts from the sheets again.
 */
#include "internal/services/exams/wrongbook/task_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_sessions.h"
#include "internal/repository/examresults/analytics_answers.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/services/exams/analytics/report.h"
#include "internal/services/exams/paper/delivered.h"
#include "internal/services/exams/paper/marking_plans.h"
#include "internal/services/exams/wrongbook/enrich.h"
#include "internal/services/exams/wrongbook/grading_items.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/examanswer/marking.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/json_writer.h"

namespace orvella::examwrongbook {
namespace {

using ojson = nlohmann::ordered_json;
using repository::ExamAnalyticsAnswer;

// The class a sheet counts under: its candidate's, trimmed, or "未分班".
std::string SheetClass(const ExamAnalyticsAnswer& a) {
  std::string c = text::TrimSpace(a.class_name);
  return c.empty() ? std::string(kNoClass) : c;
}

// The colons keep the numbers apart: paper 1 with item 23 gives "1:23:a", paper 12 with item 3
// gives "12:3:a". Keys sort as text, so paper 10 comes before paper 9.
std::string QuestionKey(int64_t paper, int64_t item, const std::string& question) {
  return std::to_string(paper) + ":" + std::to_string(item) + ":" + question;
}

// 0 means no paper; the tally skips such a sheet, and the detail never matches it because its
// paper ID must be above 0.
int64_t PaperOf(const ExamAnalyticsAnswer& a) { return a.question_bank_id.value_or(0); }

// The papers of one build, each read once. A paper that cannot be read is kept without a name
// and without items, so its sheets are marked against their delivered items only.
class Papers {
 public:
  explicit Papers(repository::Store& store) : store_(store) {}
  // The reference stays valid while this object lives, because a std::map does not move its
  // entries when others are added.
  const ReportPaper& Get(int64_t id) {
    auto it = papers_.find(id);
    if (it != papers_.end()) return it->second;
    ReportPaper p;
    try {
      repository::QuestionBank bank = repository::GetQuestionBank(store_, id);
      p.name = std::move(bank.name);
      p.items = std::move(bank.items);
    } catch (const repository::QuestionBankNotFound&) {
      // the paper is gone: delivered items only
    } catch (const pg::Failure& e) {
      repository::SkipStep("read task report paper", e, {{"question_bank_id", id}});
      // unreadable now: delivered items only
    }
    // A paper that failed to load is kept too, so every sheet of one build sees the same result
    // and the read is not tried again.
    return papers_.emplace(id, std::move(p)).first->second;
  }

 private:
  repository::Store& store_;
  std::map<int64_t, ReportPaper> papers_;
};

// A paper with its items as the marking reads them.
struct Paper {
  std::string name;
  std::vector<examanswer::Item> items;
};

// The paper's items arrive already converted, so only a sheet with delivered items pays for a
// conversion of its own.
examanswer::GradedSheet Mark(const ExamAnalyticsAnswer& a, const Paper& paper) {
  const std::vector<repository::QuestionBankItem> delivered =
      exampaper::ParseDeliveredItems(a.delivered_items_json);
  const examanswer::Answers answers = examanswer::ParseAnswers(a.answers_json);
  if (delivered.empty()) return examanswer::GradeSheet(paper.items, answers);
  return examanswer::GradeSheet(MarkingItems(delivered), answers);
}

// The task and its submitted sheets, only those of the class filter when it is not blank.
struct TaskSheets {
  repository::ExamTask task;
  std::vector<ExamAnalyticsAnswer> sheets;
};

TaskSheets LoadTaskSheets(repository::Store& store, int64_t task_id, std::string_view class_name) {
  // The task is read before the sheets, so an error for the task itself comes first.
  TaskSheets out{.task = repository::GetExamTask(store, task_id), .sheets = {}};
  std::vector<ExamAnalyticsAnswer> rows = repository::ListExamAnalyticsAnswers(
      store, repository::ListExamTaskSessionIDs(store, task_id));
  const std::string filter = text::TrimSpace(class_name);
  if (filter.empty()) {
    out.sheets = std::move(rows);
    return out;
  }
  for (ExamAnalyticsAnswer& a : rows) {
    // Compared with the name the sheet counts under, so filtering by the "未分班" label finds the
    // sheets whose class is blank.
    if (SheetClass(a) == filter) out.sheets.push_back(std::move(a));
  }
  return out;
}

// A student of the report: the student number, else the terminal that handed the sheet in.
std::string StudentKey(const ExamAnalyticsAnswer& a) {
  return a.student_no.empty() ? "device:" + a.device_id : "no:" + a.student_no;
}

// The writers are templates so that the JSON tree and the JSON text come from the same code and
// cannot drift apart in names or order.
template <class W>
void PutStat(W& w, const QuestionStat& q) {
  w.Field("key", q.key);
  w.Field("item_id", q.item_id);
  w.Field("question_id", q.question_id);
  w.Field("type", q.type);
  w.Field("title", q.title);
}

template <class W>
void PutCounts(W& w, const QuestionStat& q) {
  w.NonEmpty("paper_name", q.paper_name);
  w.Field("answered_count", q.answered_count);
  w.Field("wrong_count", q.wrong_count);
  w.Field("wrong_rate", q.wrong_rate);
}

template <class W>
void WriteTaskReport(W& w, const TaskReport& r) {
  w.BeginObject();
  w.Field("exam_task_id", r.exam_task_id);
  w.Field("title", r.title);
  w.ListOrNull("questions", r.questions, [](W& w, const QuestionStat& q) {
    w.BeginObject();
    PutStat(w, q);
    // Left out for 0 here, whereas the question detail writes the field in every case.
    if (q.question_bank_id != 0) w.Field("question_bank_id", q.question_bank_id);
    PutCounts(w, q);
    w.EndObject();
  });
  w.ListOrNull("by_class", r.by_class, [](W& w, const ClassStat& c) {
    w.BeginObject();
    w.Field("class_name", c.class_name);
    w.Field("student_count", c.student_count);
    w.Field("wrong_total", c.wrong_total);
    w.Field("question_count", c.question_count);
    w.EndObject();
  });
  w.ListOrNull("students", r.students, [](W& w, const StudentStat& s) {
    w.BeginObject();
    w.Field("student_no", s.student_no);
    w.Field("student_name", s.student_name);
    w.Field("class_name", s.class_name);
    w.Field("wrong_count", s.wrong_count);
    w.EndObject();
  });
  w.EndObject();
}

template <class W>
void WriteQuestionDetail(W& w, const QuestionDetailReport& r) {
  w.BeginObject();
  w.Field("exam_task_id", r.exam_task_id);
  w.Key("question");
  w.BeginObject();
  PutStat(w, r.question.stat);
  w.Field("question_bank_id", r.question.stat.question_bank_id);
  PutCounts(w, r.question.stat);
  // The card's parts are written only when they have content, so a question whose card was not
  // found has none of these four fields.
  if (!r.question.stem_segments.empty()) w.Field("stem_segments", r.question.stem_segments);
  if (!r.question.explanation_segments.empty()) {
    w.Field("explanation_segments", r.question.explanation_segments);
  }
  if (!r.question.hint_segments.empty()) w.Field("hint_segments", r.question.hint_segments);
  if (!r.question.options.empty()) w.Field("options", r.question.options);
  w.EndObject();
  w.Key("wrong_students");
  // The array is opened whatever the count, so a question nobody got wrong has an empty list here.
  w.BeginArray();
  for (const WrongStudentRow& s : r.wrong_students) {
    w.BeginObject();
    w.Field("student_no", s.student_no);
    w.Field("student_name", s.student_name);
    w.Field("class_name", s.class_name);
    w.NonEmpty("seat_no", s.seat_no);
    w.Opt("user_answer", s.user_answer);
    w.Opt("standard_answer", s.standard_answer);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

// The rate with exactly one decimal.
std::string RateText(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", rate);
  return buf;
}

}  // namespace

// Works on the sheets and the paper lookup alone, without the store. Each sheet is bound to its
// paper, class, student and marking plan, then marked; the totals and the sorting follow once all
// sheets are in.
TaskReport TallyTaskReport(int64_t exam_task_id, std::string title,
                           const std::vector<ExamAnalyticsAnswer>& sheets,
                           const ReportPaperLookup& paper_of) {
  // Each paper's plans, and for each plan the question lines its questions count into (made when
  // the first sheet marked against the plan meets them).
  // A question line with its number in the order lines were made.
  struct Line {
    QuestionStat stat;
    size_t no = 0;
  };
  struct PaperTally {
    std::string name;
    std::unique_ptr<exampaper::PaperPlans> plans;
    // Keyed by the plan's address, so the plans must live as long as this map; the paper owns
    // both. The Line pointers lead into the questions map, whose entries stay in place as long as
    // none is erased.
    std::map<const examanswer::MarkingPlan*, std::vector<Line*>> bound;
  };
  std::map<int64_t, PaperTally> papers;

  std::map<std::string, Line> questions;
  // The students and the question lines a class has met, by their numbers.
  struct Seen {
    std::vector<char> met;
    int count = 0;
    void Add(size_t no) {
      if (no >= met.size()) met.resize(no + 1, 0);
      if (met[no] == 0) {
        met[no] = 1;
        ++count;
      }
    }
  };
  struct ClassAcc {
    ClassStat stat;
    Seen students;
    Seen wrong_questions;
  };
  std::map<std::string, ClassAcc> classes;
  // Holds positions and not pointers, because the students vector may move its rows as it grows.
  std::unordered_map<std::string, size_t> student_index;
  std::vector<StudentStat> students;
  // Declared outside the loop so that the sheets share these two objects; both are filled anew for
  // each sheet before they are read.
  examanswer::SheetAnswers answers;
  examanswer::SheetMarks marks;

  for (const ExamAnalyticsAnswer& a : sheets) {
    const int64_t paper_id = PaperOf(a);
    // Skipped before the class and the student are noted, so a sheet without a paper counts
    // nowhere, not even among the students.
    if (paper_id <= 0) continue;
    auto [pit, fresh_paper] = papers.try_emplace(paper_id);
    PaperTally& paper = pit->second;
    if (fresh_paper) {
      // Asked once per paper, when its first sheet turns up.
      const ReportPaper& read = paper_of(paper_id);
      paper.name = read.name;
      paper.plans = std::make_unique<exampaper::PaperPlans>(read.items);
    }
    const std::string cls = SheetClass(a);
    // Creates the class on its first sheet, so a class without a single mistake is still listed,
    // with a wrong total of 0.
    ClassAcc& c = classes[cls];
    c.stat.class_name = cls;
    const std::string student = StudentKey(a);
    // The size taken here is the position the new row gets just below. A later sheet of the same
    // student finds that row, which keeps the class and name of the first sheet.
    auto [pos, first] = student_index.emplace(student, students.size());
    if (first) {
      students.push_back({.student_no = a.student_no,
                          .student_name = a.student_name,
                          .class_name = cls,
                          .wrong_count = 0});
    }
    // Counted per class, so a student with sheets under two classes is one student in each of
    // them.
    c.students.Add(pos->second);

    const examanswer::MarkingPlan& plan = paper.plans->ForSheet(a.delivered_items_json);
    auto [bit, fresh_plan] = paper.bound.try_emplace(&plan);
    std::vector<Line*>& lines = bit->second;
    // The first sheet on a plan resolves its questions to lines; later sheets on the same plan
    // reuse them and skip the key building and map lookups.
    if (fresh_plan) {
      for (const examanswer::PlannedQuestion& g : plan.questions()) {
        const std::string key = QuestionKey(paper_id, g.item_id, g.question_id);
        // Plans of one paper that share a question meet in one line, which keeps the type and
        // title of the plan that came first.
        auto [qit, created] = questions.try_emplace(key);
        if (created) {
          qit->second.stat = {.key = key,
                              .item_id = g.item_id,
                              .question_id = g.question_id,
                              .type = g.type,
                              .title = g.title,
                              .question_bank_id = paper_id,
                              .paper_name = paper.name};
          // The size already includes the new line, so numbers run from 0 without gaps and can
          // index Seen's slots.
          qit->second.no = questions.size() - 1;
        }
        // Pushed for known lines as well, because lines[i], the plan's question i and mark i must
        // stay parallel.
        lines.push_back(&qit->second);
      }
    }
    answers.Read(a.answers_json);
    plan.MarkSheet(answers, marks);
    for (size_t i = 0; i < lines.size(); ++i) {
      QuestionStat& q = lines[i]->stat;
      // Goes up for each question of the plan, even when the sheet holds no answer to it, so the
      // rate is taken over the sheets that had the question.
      ++q.answered_count;
      if (!CountsAsWrong(plan.questions()[i].type, marks.marks[i].correct)) continue;
      ++q.wrong_count;
      // Counts every mistake, while wrong_questions counts a question once. Two students wrong on
      // one question and one of them on a second give a wrong_total of 3 and a question_count of
      // 2.
      ++c.stat.wrong_total;
      ++students[pos->second].wrong_count;
      c.wrong_questions.Add(lines[i]->no);
    }
  }

  TaskReport r{.exam_task_id = exam_task_id, .title = std::move(title)};
  for (auto& [key, line] : questions) {
    QuestionStat& q = line.stat;
    q.wrong_rate = examanalytics::Rate(q.wrong_count, q.answered_count);
    // Moves the line's content out of the map, so the Line pointers must not be read after this
    // loop.
    r.questions.push_back(std::move(q));
  }
  // The map holds the keys in byte order; a stable sort by count keeps it among equals.
  std::stable_sort(
      r.questions.begin(), r.questions.end(),
      [](const QuestionStat& x, const QuestionStat& y) { return x.wrong_count > y.wrong_count; });
  // The map yields the classes in byte order of their names, which is the order of the report.
  for (auto& [name, c] : classes) {
    c.stat.student_count = c.students.count;
    c.stat.question_count = c.wrong_questions.count;
    r.by_class.push_back(std::move(c.stat));
  }
  for (StudentStat& s : students) {
    // Students without a mistake are left out of this list but remain in their class's
    // student_count.
    if (s.wrong_count > 0) r.students.push_back(std::move(s));
  }
  std::stable_sort(
      r.students.begin(), r.students.end(), [](const StudentStat& x, const StudentStat& y) {
        // The swapped x and y sort the counts downwards and the numbers upwards: (3, S2), (3, S1),
        // (5, S9) becomes S9, S1, S2. Rows equal in both stay in the order they were first met.
        return std::tie(y.wrong_count, x.student_no) < std::tie(x.wrong_count, y.student_no);
      });
  return r;
}

TaskReport Builder::BuildTaskReport(int64_t exam_task_id, std::string_view class_name) const {
  TaskSheets loaded = LoadTaskSheets(store_, exam_task_id, class_name);
  Papers papers(store_);
  // The lambda names its return type because it would otherwise return a copy of the paper and not
  // the entry kept in papers.
  return TallyTaskReport(exam_task_id, std::move(loaded.task.name), loaded.sheets,
                         [&papers](int64_t id) -> const ReportPaper& { return papers.Get(id); });
}

QuestionDetailReport Builder::BuildQuestionDetail(
    int64_t exam_task_id, int64_t paper_id, int64_t item_id, std::string_view question_id,
    std::string_view class_name, const questionbankmedia::QuestionMedia* media) const {
  const std::string qid = text::TrimSpace(question_id);
  // Checked before any read. Only 0 is refused as an item ID; a negative one goes on to the
  // lookup.
  if (paper_id <= 0 || item_id == 0 || qid.empty()) throw InvalidQuestionKey();
  const TaskSheets loaded = LoadTaskSheets(store_, exam_task_id, class_name);
  Papers papers(store_);
  const ReportPaper& read = papers.Get(paper_id);
  const Paper paper{read.name, MarkingItems(read.items)};

  QuestionDetailReport r{.exam_task_id = exam_task_id};
  QuestionStat& q = r.question.stat;
  q = {.key = QuestionKey(paper_id, item_id, qid),
       .item_id = item_id,
       .question_id = qid,
       .question_bank_id = paper_id,
       .paper_name = paper.name};
  // Type and title come from the first sheet that had the question with a verdict; later sheets do
  // not change them.
  bool typed = false;
  for (const ExamAnalyticsAnswer& a : loaded.sheets) {
    if (PaperOf(a) != paper_id) continue;
    for (const examanswer::GradedQuestion& g : Mark(a, paper).questions) {
      // A question without a verdict is passed over before the counts, so it is in neither of
      // them.
      if (!g.correct || g.item_id != item_id || g.question_id != qid) continue;
      if (!typed) {
        q.type = g.type;
        q.title = g.title;
        typed = true;
      }
      ++q.answered_count;
      if (!CountsAsWrong(g)) continue;
      ++q.wrong_count;
      // One row per wrong sheet, not per student, so a student with two wrong sheets appears
      // twice.
      r.wrong_students.push_back({.student_no = a.student_no,
                                  .student_name = a.student_name,
                                  .class_name = SheetClass(a),
                                  .seat_no = a.seat_no,
                                  .user_answer = g.user_answer,
                                  .standard_answer = g.standard_answer});
    }
  }
  q.wrong_rate = examanalytics::Rate(q.wrong_count, q.answered_count);

  std::optional<repository::CardQuestion> card;
  // The try covers only this lookup, so a NotFound from reading the task above still reaches the
  // caller as it is.
  try {
    card = repository::LookupCardQuestion(store_, paper_id, item_id, qid);
  } catch (const repository::NotFound&) {
    // A pool item that is gone is a failed lookup here, not a missing task.
    throw CardLookupFailed("card question lookup: pool item not found");
  }
  if (card) {
    // The sheets' title and type win over the card's, which fill in only what is empty, for
    // example when no sheet had the question.
    if (q.title.empty()) q.title = card->title;
    if (q.type.empty()) q.type = card->type;
    CardContent content = ReadCardContent(*card, media);
    r.question.stem_segments = std::move(content.stem_segments);
    r.question.explanation_segments = std::move(content.explanation_segments);
    r.question.hint_segments = std::move(content.hint_segments);
    r.question.options = std::move(content.options);
  }
  std::stable_sort(r.wrong_students.begin(), r.wrong_students.end(),
                   [](const WrongStudentRow& x, const WrongStudentRow& y) {
                     // By class, then student number, then seat; rows equal in all three keep the
                     // order of the sheets.
                     return std::tie(x.class_name, x.student_no, x.seat_no) <
                            std::tie(y.class_name, y.student_no, y.seat_no);
                   });
  return r;
}

ojson ToJSON(const TaskReport& r) { return web::TreeOf(r, WriteTaskReport<web::JSONTreeWriter>); }

std::string TaskReportJSON(const TaskReport& r) {
  // The number passed grows with the rows: 10 questions, 2 classes and 8 students give 128 + 192 *
  // 20 = 3968.
  return web::TextOf(r, WriteTaskReport<web::JSONWriter>,
                     128 + 192 * (r.questions.size() + r.by_class.size() + r.students.size()));
}

ojson ToJSON(const QuestionDetailReport& r) {
  return web::TreeOf(r, WriteQuestionDetail<web::JSONTreeWriter>);
}

std::string QuestionDetailJSON(const QuestionDetailReport& r) {
  return web::TextOf(r, WriteQuestionDetail<web::JSONWriter>, 1024 + 256 * r.wrong_students.size());
}

// Three kinds of rows share one table, told apart by the first cell. Every row must have the
// header's 11 cells, with empty text where a column does not apply, or the later cells would
// shift.
std::vector<std::vector<std::string>> TaskReportCSVRows(const TaskReport& r) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(1 + r.questions.size() + r.by_class.size() + r.students.size());
  rows.push_back({"类型", "班级", "学号", "姓名", "试卷", "题目标识", "题型", "题干", "作答人数",
                  "错误人数", "错误率%"});
  for (const QuestionStat& q : r.questions) {
    rows.push_back({"题目", "", "", "", q.paper_name, q.key, q.type, q.title,
                    std::to_string(q.answered_count), std::to_string(q.wrong_count),
                    RateText(q.wrong_rate)});
  }
  for (const ClassStat& c : r.by_class) {
    // A class has no columns of its own for its figures: the number of students goes into the
    // title column as text, and the count of distinct wrong questions into the column after it.
    rows.push_back({"班级", c.class_name, "", "", "", "", "",
                    "考生" + std::to_string(c.student_count) + "人",
                    std::to_string(c.question_count), std::to_string(c.wrong_total), ""});
  }
  for (const StudentStat& s : r.students) {
    rows.push_back({"学生", s.class_name, s.student_no, s.student_name, "", "", "", "", "",
                    std::to_string(s.wrong_count), ""});
  }
  return rows;
}

}  // namespace orvella::examwrongbook
