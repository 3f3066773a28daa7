#include "internal/services/exams/analytics/tally.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/paper/marking_plans.h"
#include "pkg/examanswer/marking.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "pkg/text/trim_view.h"

namespace orvella::examanalytics {

namespace qbm = questionbankmedia;
using examanswer::AnswerValue;
using examanswer::MarkingPlan;
using examanswer::PlannedQuestion;
using repository::ExamAnalyticsAnswer;
using json = nlohmann::json;

namespace {

constexpr int kPassLine = 60;
constexpr int kMaxTotal = 100;

// ---- Answer values

// The card question a question's option statistics are counted against: its paper's card of that
// key (the paper's own items first, then those delivered to seats, the first one met), else none.
struct LabelCard {
  explicit LabelCard(const qbm::CardQuestion& q)
      : card(q), keys(q.options), multi(q.type == qbm::kMultiChoice) {}
  const qbm::CardQuestion& card;
  examanswer::OptionKeys keys;
  bool multi;  // a multiple choice: a list answer selects each of its elements
};

// Each option key an answer selects (a multiple choice's list element by element), resolved
// against the card's options, with the index of the card's option it resolved to (-1: the
// answer's own text); blank parts select nothing.
template <class F>
void ForEachChoice(const AnswerValue* v, const LabelCard& c, F&& each) {
  if (v == nullptr) return;
  auto pick = [&](std::string_view trimmed) {
    if (trimmed.empty()) return;
    const int i = c.keys.Find(trimmed);
    if (std::string_view k = i < 0 ? trimmed : c.keys.key(i); !k.empty()) each(k, i);
  };
  if (c.multi && v->kind() == AnswerValue::Kind::kOther && v->other().is_array()) {
    for (const json& e : v->other()) {
      if (e.is_null()) continue;
      if (e.is_string()) {
        pick(text::TrimSpaceView(e.get_ref<const std::string&>()));
      } else {
        pick(text::TrimSpace(qbm::PlainText(e)));
      }
    }
    return;
  }
  pick(v->Norm());
}

// A wrong blank answer as the report lists it: "id=text" pairs in byte order, joined by "; ".
std::string FormatBlanks(examanswer::GivenBlanks given) {
  std::vector<std::string> parts;
  parts.reserve(given.size());
  for (auto& [id, got] : given) parts.push_back(id + "=" + got);
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

// ---- Accumulators

struct QuestionAcc {
  QuestionStat stat;
  std::vector<std::pair<std::string, int>> options;  // option keys as first met, with counts
  std::map<std::string, size_t, std::less<>> option_slot;
  std::map<std::string, int, std::less<>> wrong_counts;
  std::set<std::string, std::less<>> correct_keys;
  std::map<std::string, std::string, std::less<>> option_labels;
  std::vector<int> option_of_card;  // the slot in `options` of each of the card's options, or -1
  bool seeded = false;

  // The card's options (and its correct keys) before the first choice is counted.
  void Seed(const LabelCard& c) {
    if (seeded) return;
    seeded = true;
    if (!c.card.standard_answer.is_null()) {
      const json& std_answer = c.card.standard_answer;
      const AnswerValue v = std_answer.is_string()
                                ? AnswerValue::Text(std_answer.get_ref<const std::string&>())
                                : AnswerValue::Other(&std_answer);
      ForEachChoice(&v, c, [&](std::string_view k, int) { correct_keys.emplace(k); });
    }
    option_of_card.assign(c.card.options.size(), -1);
    for (size_t i = 0; i < c.card.options.size(); ++i) {
      const auto& o = c.card.options[i];
      const std::string& key = o.id.empty() ? o.text : o.id;
      if (key.empty()) continue;
      option_labels[key] = o.text.empty() ? key : o.text;
      option_of_card[i] = static_cast<int>(Count(key, 0));
    }
  }
  // One selection of a key the card's option `card_option` resolved to (-1: none), after Seed.
  void Select(std::string_view key, int card_option) {
    if (card_option >= 0) {
      if (const int slot = option_of_card[static_cast<size_t>(card_option)]; slot >= 0) {
        ++options[static_cast<size_t>(slot)].second;
        return;
      }
    }
    Count(key, 1);
  }
  size_t Count(std::string_view key, int n) {
    auto it = option_slot.find(key);
    if (it == option_slot.end()) {
      it = option_slot.emplace(std::string(key), options.size()).first;
      options.emplace_back(key, 0);
    }
    options[it->second].second += n;
    return it->second;
  }
  void Verdict(bool correct) {
    ++stat.answered_count;
    if (correct) {
      ++stat.correct_count;
    } else {
      ++stat.wrong_count;
    }
  }
  void Wrong(const std::string& answer) {
    auto it = wrong_counts.find(answer);
    if (it == wrong_counts.end()) it = wrong_counts.emplace(answer, 0).first;
    ++it->second;
  }

  QuestionStat ToStat() const {
    QuestionStat s = stat;
    if (s.answered_count > 0) {
      s.correct_rate = Rate(s.correct_count, s.answered_count);
      s.error_rate = Rate(s.wrong_count, s.answered_count);
    }
    for (const auto& [k, n] : options) {
      auto label = option_labels.find(k);
      s.option_stats.push_back(OptionStat{k, label == option_labels.end() ? "" : label->second, n,
                                          correct_keys.contains(k)});
    }
    std::stable_sort(s.option_stats.begin(), s.option_stats.end(),
                     [](const OptionStat& a, const OptionStat& b) {
                       return a.selected_count > b.selected_count;
                     });
    for (const auto& [answer, n] : wrong_counts) s.common_wrong_answers.push_back({answer, n});
    std::stable_sort(
        s.common_wrong_answers.begin(), s.common_wrong_answers.end(),
        [](const WrongAnswerStat& a, const WrongAnswerStat& b) { return a.count > b.count; });
    if (s.common_wrong_answers.size() > 5) s.common_wrong_answers.resize(5);
    return s;
  }
};

QuestionAcc NewQuestionAcc(std::string key, int64_t item_id, std::string question_id,
                           std::string type, std::string title, std::string scoring_point_id) {
  QuestionAcc a;
  a.stat.key = std::move(key);
  a.stat.item_id = item_id;
  a.stat.question_id = std::move(question_id);
  a.stat.type = std::move(type);
  a.stat.title = std::move(title);
  a.stat.scoring_point_id = std::move(scoring_point_id);
  return a;
}

std::string QuestionKey(int64_t item_id, const std::string& question_id) {
  return std::to_string(item_id) + ":" + question_id;
}

struct PaperAcc {
  const repository::QuestionBank* bank = nullptr;
  int examined = 0;
  int objective_total = 0;
  int objective_correct = 0;
  std::map<std::string, QuestionAcc> questions;  // by key, byte order

  PaperReport ToReport() const {
    PaperReport p;
    p.question_bank_id = bank->id;
    p.paper_no = bank->paper_no;
    p.name = bank->name;
    p.subject = bank->subject;
    p.examined_count = examined;
    p.objective_total = objective_total;
    p.objective_correct = objective_correct;
    if (objective_total > 0) p.objective_correct_rate = Rate(objective_correct, objective_total);
    for (const auto& [key, acc] : questions) p.questions.push_back(acc.ToStat());
    p.weak_questions = PickWeakQuestions(p.questions, kWeakQuestionLimit);
    return p;
  }
};

struct ScoringPointAcc {
  std::string id;
  std::string title;
  int total = 0;
  int correct = 0;
  int wrong = 0;
};

std::vector<TagStat> BuildTagStats(const std::vector<QuestionStat>& questions) {
  struct Bucket {
    TagStat stat;
    std::set<std::string> keys;
  };
  std::map<int64_t, Bucket> buckets;
  for (const auto& q : questions) {
    for (size_t i = 0; i < q.tag_ids.size(); ++i) {
      const std::string name = i < q.tags.size() ? q.tags[i] : "";
      Bucket& b = buckets[q.tag_ids[i]];
      b.stat.tag_id = q.tag_ids[i];
      if (b.stat.tag_name.empty() && !name.empty()) b.stat.tag_name = name;
      if (b.keys.insert(q.key).second) ++b.stat.question_count;
      if (q.answered_count != 0) {
        b.stat.answered_count += q.answered_count;
        b.stat.correct_count += q.correct_count;
        b.stat.wrong_count += q.wrong_count;
      }
    }
  }
  std::vector<TagStat> out;
  for (auto& [id, b] : buckets) {
    if (b.stat.answered_count > 0)
      b.stat.correct_rate = Rate(b.stat.correct_count, b.stat.answered_count);
    out.push_back(b.stat);
  }
  std::stable_sort(out.begin(), out.end(), [](const TagStat& a, const TagStat& b) {
    if (a.correct_rate != b.correct_rate) return a.correct_rate < b.correct_rate;
    return a.tag_name < b.tag_name;
  });
  return out;
}

// What the report's figures gather over every counted sheet.
struct ReportAcc {
  std::map<int64_t, PaperAcc> papers;
  std::map<std::string, QuestionAcc> questions;  // by "<paper>:<item>:<question>"
  std::map<std::string, ScoringPointAcc, std::less<>> points;
  std::vector<const ScoringPointAcc*> point_order;  // as first met
};

// Where the verdicts of one planned question go.
struct Bound {
  QuestionAcc* paper_question = nullptr;
  QuestionAcc* report_question = nullptr;
  ScoringPointAcc* point = nullptr;  // none without a scoring point
  const LabelCard* label = nullptr;
  bool blanks = false;  // a fill-in-the-blank question: its wrong answers are listed
};

// One paper of the build: its plans, the card of every question key its items have shown so far,
// and the accumulators each plan's questions feed.
class PaperTally {
 public:
  PaperTally(int64_t id, const TallyPaper& paper, const repository::QuestionTagsByBank& tags)
      : id_(id), paper_(paper), plans_(paper.bank.items) {
    if (auto t = tags.find(id); t != tags.end()) tags_ = &t->second;
    AddCards(plans_.Own());
  }

  exampaper::PaperPlans& plans() { return plans_; }

  // A counted sheet's plan: the one its delivered items make (their cards join the paper's when
  // first met), else the paper's own.
  const MarkingPlan& PlanOf(const ExamAnalyticsAnswer& a) {
    bool first = false;
    const MarkingPlan& plan = plans_.ForSheet(a.delivered_items_json, &first);
    if (first) AddCards(plan);
    return plan;
  }

  // The accumulators of each of the plan's questions, made the first time the plan is counted,
  // in its question order as the first sheet marked against it meets them.
  const std::vector<Bound>& Bind(const MarkingPlan& plan, ReportAcc& r) {
    auto [it, fresh] = bound_.try_emplace(&plan);
    if (!fresh) return it->second;
    PaperAcc& acc = PaperAccOf(r);
    for (const PlannedQuestion& q : plan.questions()) {
      const std::string key = QuestionKey(q.item_id, q.question_id);
      Bound b;
      b.label = &Label(key);
      b.blanks = q.type == qbm::kFillBlank;
      b.paper_question = &acc.questions
                              .try_emplace(key, NewQuestionAcc(key, q.item_id, q.question_id,
                                                               q.type, q.title, q.scoring_point_id))
                              .first->second;
      const std::string rkey = std::to_string(id_) + ":" + key;
      auto rq = r.questions.find(rkey);
      if (rq == r.questions.end())
        rq = r.questions.emplace(rkey, NewReportQuestion(q, b.label->card)).first;
      b.report_question = &rq->second;
      if (!q.scoring_point_id.empty()) {
        auto [p, made] = r.points.try_emplace(q.scoring_point_id);
        if (made) {
          p->second.id = q.scoring_point_id;
          p->second.title = q.title;
          r.point_order.push_back(&p->second);
        }
        b.point = &p->second;
      }
      it->second.push_back(b);
    }
    return it->second;
  }

  PaperAcc& PaperAccOf(ReportAcc& r) {
    auto [it, fresh] = r.papers.try_emplace(id_);
    if (fresh) {
      it->second.bank = &paper_.bank;
      // every card question of the paper's own items, answered or not
      for (const examanswer::Item& item : plans_.Own().items()) {
        for (const qbm::CardQuestion& q : item.body.card_questions) {
          const std::string key = QuestionKey(item.id, q.id);
          it->second.questions.emplace(
              key, NewQuestionAcc(key, item.id, q.id, q.type, q.title, q.scoring_point_id));
        }
      }
    }
    return it->second;
  }

 private:
  // The cards of a plan's items whose item ID the paper has not shown yet.
  void AddCards(const MarkingPlan& plan) {
    for (const examanswer::Item& item : plan.items()) {
      if (!item_ids_.insert(item.id).second) continue;
      for (const qbm::CardQuestion& q : item.body.card_questions) {
        cards_.emplace(QuestionKey(item.id, q.id), &q);
      }
    }
  }

  const LabelCard& Label(const std::string& key) {
    static const qbm::CardQuestion kNone;
    auto it = labels_.find(key);
    if (it != labels_.end()) return *it->second;
    auto card = cards_.find(key);
    return *labels_
                .emplace(key,
                         std::make_unique<LabelCard>(card == cards_.end() ? kNone : *card->second))
                .first->second;
  }

  QuestionAcc NewReportQuestion(const PlannedQuestion& q, const qbm::CardQuestion& card) const {
    QuestionAcc fresh =
        NewQuestionAcc(q.key, q.item_id, q.question_id, q.type, q.title, q.scoring_point_id);
    if (tags_ != nullptr) {
      if (auto t = tags_->find(q.question_id); t != tags_->end()) {
        std::set<int64_t> seen;
        for (const auto& tag : t->second) {
          if (!seen.insert(tag.id).second) continue;
          fresh.stat.tag_ids.push_back(tag.id);
          fresh.stat.tags.push_back(tag.name);
        }
      }
    }
    fresh.stat.difficulty_preset = card.difficulty_preset;
    fresh.stat.difficulty_level = card.difficulty_level;
    if (auto d = paper_.difficulty.find(q.question_id); d != paper_.difficulty.end()) {
      fresh.stat.difficulty_auto = d->second.difficulty_auto;
      fresh.stat.difficulty_answered_count = d->second.answered_count;
    }
    return fresh;
  }

  int64_t id_;
  const TallyPaper& paper_;
  exampaper::PaperPlans plans_;
  const std::map<std::string, std::vector<repository::QuestionTag>>* tags_ = nullptr;
  std::unordered_set<int64_t> item_ids_;
  std::map<std::string, const qbm::CardQuestion*> cards_;
  std::map<std::string, std::unique_ptr<LabelCard>> labels_;
  std::map<const MarkingPlan*, std::vector<Bound>> bound_;
};

// The verdicts of one counted sheet into the paper's and the report's accumulators.
void Count(const MarkingPlan& plan, const examanswer::SheetMarks& marks,
           const std::vector<Bound>& bound) {
  for (size_t i = 0; i < bound.size(); ++i) {
    const Bound& b = bound[i];
    const bool correct = marks.marks[i].correct;
    b.paper_question->Verdict(correct);
    b.report_question->Verdict(correct);
    if (b.blanks) {
      if (!correct) {
        const std::string a = FormatBlanks(plan.Given(i, marks.values[i]));
        if (!a.empty()) {
          b.paper_question->Wrong(a);
          b.report_question->Wrong(a);
        }
      }
    } else {
      b.paper_question->Seed(*b.label);
      b.report_question->Seed(*b.label);
      ForEachChoice(marks.values[i], *b.label, [&](std::string_view k, int card_option) {
        b.paper_question->Select(k, card_option);
        b.report_question->Select(k, card_option);
      });
    }
    if (b.point != nullptr) {
      ++b.point->total;
      if (correct) {
        ++b.point->correct;
      } else {
        ++b.point->wrong;
      }
    }
  }
}

void FillScores(Report& r, const std::vector<const ExamAnalyticsAnswer*>& counted) {
  r.examined_count = static_cast<int>(counted.size());
  if (r.examined_count < r.total_seats) r.absent_count = r.total_seats - r.examined_count;
  std::vector<int64_t> scores;
  for (const ExamAnalyticsAnswer* a : counted) {
    if (a->score) scores.push_back(*a->score);
  }
  r.submissions_reviewed = static_cast<int>(scores.size());
  if (scores.empty()) return;
  r.min_score = *std::min_element(scores.begin(), scores.end());
  r.max_score = *std::max_element(scores.begin(), scores.end());
  int64_t sum = 0;
  for (int64_t s : scores) {
    sum += s;
    if (s >= kPassLine) {
      ++r.pass_count;
    } else {
      ++r.fail_count;
    }
  }
  r.avg_score = Average(sum, static_cast<int64_t>(scores.size()));
  r.max_total_score = kMaxTotal;
  r.pass_line = kPassLine;
  r.score_distribution = BuildScoreDistribution(scores, kMaxTotal);
}

// Objective units of a sheet against its paper's own items, for the home-school figures.
struct OwnMarks {
  int total = 0;
  int correct = 0;
};

std::vector<HomeSchoolReportSummary> BuildHomeSchoolBreakdown(
    const std::vector<ExamAnalyticsAnswer>& answers, const std::vector<OwnMarks>& own) {
  std::vector<HomeSchoolReportSummary> out;
  for (const auto& [name, sheets] : GroupAnswersByHomeSchool(answers)) {
    HomeSchoolReportSummary s;
    s.home_school_name = name;
    s.examined_count = static_cast<int>(sheets.size());
    int total = 0;
    int correct = 0;
    int64_t sum = 0;
    int scored = 0;
    int passed = 0;
    for (const ExamAnalyticsAnswer* a : sheets) {
      const OwnMarks& m = own[static_cast<size_t>(a - answers.data())];
      total += m.total;
      correct += m.correct;
      if (a->score) {
        sum += *a->score;
        ++scored;
        if (*a->score >= kPassLine) ++passed;
      }
    }
    if (total > 0) s.objective_correct_rate = Rate(correct, total);
    if (scored > 0) {
      s.avg_score = Average(sum, scored);
      s.pass_rate = Rate(passed, scored);
    }
    out.push_back(std::move(s));
  }
  return out;
}

void FillQuestions(Report& r, ReportAcc& acc, const std::vector<int64_t>& tag_filter) {
  if (r.objective_total > 0)
    r.objective_correct_rate = Rate(r.objective_correct, r.objective_total);
  if (!acc.papers.empty()) {
    r.papers.emplace();
    for (const auto& [id, p] : acc.papers) r.papers->push_back(p.ToReport());
  }

  std::vector<QuestionStat> questions;
  for (const auto& [k, q] : acc.questions) questions.push_back(q.ToStat());
  std::stable_sort(questions.begin(), questions.end(),
                   [](const QuestionStat& a, const QuestionStat& b) { return a.key < b.key; });
  if (!tag_filter.empty()) {
    const std::set<int64_t> wanted(tag_filter.begin(), tag_filter.end());
    std::vector<QuestionStat> kept;
    for (auto& q : questions) {
      if (std::any_of(q.tag_ids.begin(), q.tag_ids.end(),
                      [&](int64_t id) { return wanted.contains(id); })) {
        kept.push_back(std::move(q));
      }
    }
    questions = std::move(kept);
  }
  r.tag_stats = BuildTagStats(questions);
  r.weak_questions = PickWeakQuestions(questions, kWeakQuestionLimit);
  // none when no question got a verdict, but a list whenever a tag filter was applied
  if (!questions.empty() || !tag_filter.empty()) r.questions = std::move(questions);

  for (const ScoringPointAcc* p : acc.point_order) {
    ScoringPointStat s{p->id, p->title, p->total, p->correct, p->wrong, 0};
    if (p->total >= 1) s.correct_rate = Rate(p->correct, p->total);
    r.scoring_points.push_back(std::move(s));
  }
  std::stable_sort(r.scoring_points.begin(), r.scoring_points.end(),
                   [](const ScoringPointStat& a, const ScoringPointStat& b) {
                     return a.correct_rate < b.correct_rate;
                   });
}

}  // namespace

void Tally(Report& r, const std::vector<ExamAnalyticsAnswer>& answers,
           const std::string& home_school, const std::vector<int64_t>& tag_ids,
           const TallyInputs& in) {
  auto counts = [&](const ExamAnalyticsAnswer& a) {
    if (home_school.empty()) return true;
    const std::string name = text::TrimSpace(a.home_school_name);
    return (name.empty() ? std::string(kNoHomeSchool) : name) == home_school;
  };
  std::vector<const ExamAnalyticsAnswer*> counted;
  // The sheets of each paper, in their order; papers in ID order, as the figures meet them.
  std::map<int64_t, std::vector<const ExamAnalyticsAnswer*>> by_paper;
  for (const ExamAnalyticsAnswer& a : answers) {
    if (counts(a)) counted.push_back(&a);
    if (a.question_bank_id && *a.question_bank_id > 0) by_paper[*a.question_bank_id].push_back(&a);
  }
  FillScores(r, counted);

  // One pass: each sheet of a readable paper is read once and marked against its paper's own
  // items (the home-school figures); a counted sheet is marked against the items delivered to its
  // seat too when they differ, and its verdicts feed every accumulator.
  std::vector<OwnMarks> own(answers.size());
  ReportAcc acc;
  examanswer::SheetAnswers sheet;
  examanswer::SheetMarks own_marks;
  examanswer::SheetMarks delivered_marks;
  for (const auto& [paper_id, sheets] : by_paper) {
    auto p = in.papers.find(paper_id);
    if (p == in.papers.end()) continue;
    PaperTally paper(paper_id, p->second, in.tags);
    for (const ExamAnalyticsAnswer* a : sheets) {
      sheet.Read(a->answers_json);
      paper.plans().Own().MarkSheet(sheet, own_marks);
      own[static_cast<size_t>(a - answers.data())] = {own_marks.total_objective,
                                                      own_marks.correct_count};
      if (!counts(*a)) continue;
      PaperAcc& pa = paper.PaperAccOf(acc);
      ++pa.examined;
      const MarkingPlan& plan = paper.PlanOf(*a);
      const examanswer::SheetMarks* marks = &own_marks;
      if (&plan != &paper.plans().Own()) {
        plan.MarkSheet(sheet, delivered_marks);
        marks = &delivered_marks;
      }
      r.objective_total += marks->total_objective;
      r.objective_correct += marks->correct_count;
      pa.objective_total += marks->total_objective;
      pa.objective_correct += marks->correct_count;
      Count(plan, *marks, paper.Bind(plan, acc));
    }
  }
  r.home_school_breakdown = BuildHomeSchoolBreakdown(answers, own);
  FillQuestions(r, acc, tag_ids);
}

}  // namespace orvella::examanalytics
