/*
 * Turns the answer sheets of an exam into the figures of a report: scores, objective rates, and
 * statistics by paper, question, tag, scoring point and home school. Tally prepares each paper's
 * marking items once, builds the home school breakdown, then hands the sheets to FillReport. That
 * groups them by paper, marks each sheet and feeds every verdict into accumulators, which are
 * turned into sorted statistics only after the last sheet. The accumulators are kept in ordered
 * maps, and the sorts that follow are stable, so ties come out in a fixed order.
 */
#include "internal/examanalytics/tally.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "internal/examanalytics/builder.h"
#include "internal/exampaper/delivered.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"

namespace orvella::examanalytics {

namespace qbm = questionbankmedia;
using repository::ExamAnalyticsAnswer;
using json = nlohmann::json;

namespace {

// A score equal to the line passes. The report's pass count and the home schools' pass rate both
// test against it.
constexpr int kPassLine = 60;
constexpr int kMaxTotal = 100;


// A paper with its items parsed for marking once.
struct LoadedPaper {
  // Both references point into the caller's TallyInputs, which must outlive this struct; only the
  // marking items are owned here.
  const repository::QuestionBank& bank;
  const std::map<std::string, repository::QuestionDifficultyStat>& difficulty;
  std::vector<examanswer::Item> marking;
};

struct BuildInputs {
  std::map<int64_t, LoadedPaper> papers;
  const repository::QuestionTagsByBank& tags;

  // Null for a paper that was not loaded. Callers then leave the sheet out of the objective
  // figures, while its score still counts.
  const LoadedPaper* Paper(int64_t id) const {
    auto it = papers.find(id);
    return it == papers.end() ? nullptr : &it->second;
  }
};

// ---- Answer values

std::string NormalizeScalar(const std::optional<json>& v) {
  // Absent and null values both become the empty string, which callers take as "no answer".
  if (!v || v->is_null()) return {};
  if (v->is_string()) return text::TrimSpace(v->get<std::string>());
  return text::TrimSpace(qbm::PlainText(*v));
}

// Reads an answer as a list; a single non-empty value becomes a list of one. An array made only of
// strings is kept as it stands, blanks and spaces included, while in a mixed array each entry is
// normalized and empty ones are dropped: ["A", null, " B "] gives A and B.
std::vector<std::string> ToStringSlice(const std::optional<json>& v) {
  std::vector<std::string> out;
  if (v && v->is_array()) {
    const bool texts = std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_string(); });
    for (const auto& e : *v) {
      if (texts) {
        out.push_back(e.get<std::string>());
      } else if (std::string s = NormalizeScalar(e); !s.empty()) {
        out.push_back(std::move(s));
      }
    }
    return out;
  }
  if (std::string s = NormalizeScalar(v); !s.empty()) out.push_back(std::move(s));
  return out;
}

// Maps an answer to option keys, so that the standard answer and the students' answers can be
// compared and counted alike. Only multiple choice is read as a list; other types give at most one
// key. What resolves to no key is dropped.
std::vector<std::string> ChoiceLabels(const std::optional<json>& v, const qbm::CardQuestion& q) {
  std::vector<std::string> out;
  if (q.type == qbm::kMultiChoice) {
    for (const auto& t : ToStringSlice(v)) {
      if (std::string k = qbm::ResolveOptionKey(q.options, t); !k.empty()) out.push_back(k);
    }
    return out;
  }
  if (std::string s = NormalizeScalar(v); !s.empty()) {
    if (std::string k = qbm::ResolveOptionKey(q.options, s); !k.empty()) out.push_back(k);
  }
  return out;
}

// Gives an answer one text form, so that equal answers fall into one count. An object becomes
// sorted pairs, {"b": "2", "a": "1"} giving "a=1; b=2", and an empty object gives an empty string.
// Any other empty answer gives the dash.
std::string FormatAnswer(const std::optional<json>& v) {
  if (v && v->is_object()) {
    std::vector<std::string> parts;
    for (auto it = v->begin(); it != v->end(); ++it) {
      const std::string value =
          it.value().is_string() ? it.value().get<std::string>() : NormalizeScalar(it.value());
      parts.push_back(it.key() + "=" + value);
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
  }
  std::string s = NormalizeScalar(v);
  return s.empty() ? "—" : s;
}

// ---- Accumulators

struct QuestionAcc {
  QuestionStat stat;
  std::map<std::string, int> option_counts;
  std::map<std::string, int> wrong_counts;
  std::set<std::string> correct_keys;
  std::map<std::string, std::string> option_labels;
  std::vector<std::string> option_order;  // option keys as first met

  // Runs before the first choice is counted, so that the options take their places in the card's
  // order. Later calls return at once when the card had options.
  void InitOptions(const qbm::CardQuestion& q) {
    if (!option_labels.empty()) return;
    for (const auto& k : ChoiceLabels(q.standard_answer.is_null()
                                          ? std::optional<json>()
                                          : std::optional<json>(q.standard_answer),
                                      q)) {
      correct_keys.insert(k);
    }
    for (const auto& o : q.options) {
      const std::string key = o.id.empty() ? o.text : o.id;
      if (key.empty()) continue;
      option_labels[key] = o.text.empty() ? key : o.text;
      // Counting zero registers the option, so one that nobody chose is still listed, with 0.
      Count(key, 0);
    }
  }
  // option_order and option_counts must hold the same keys: ToStat looks up each ordered key with
  // at(), which throws if it is missing.
  void Count(const std::string& key, int n) {
    auto [it, fresh] = option_counts.try_emplace(key, 0);
    if (fresh) option_order.push_back(key);
    it->second += n;
  }

  // An empty g.correct means the question got no verdict, so it counts as skipped and stays out of
  // the answered count that the rates divide by.
  void AddGraded(const examanswer::GradedQuestion& g, const qbm::CardQuestion& q) {
    if (!g.correct) {
      ++stat.skipped_count;
      return;
    }
    ++stat.answered_count;
    if (*g.correct) {
      ++stat.correct_count;
    } else {
      ++stat.wrong_count;
    }
    if (g.type == qbm::kFillBlank) {
      if (!*g.correct) {
        const std::string a = FormatAnswer(g.user_answer);
        // A blank answer, in either empty form of FormatAnswer, is counted as wrong above but is
        // not listed among the common wrong answers.
        if (!a.empty() && a != "—") ++wrong_counts[a];
      }
    } else if (g.type == qbm::kSingleChoice || g.type == qbm::kMultiChoice ||
               g.type == qbm::kTrueFalse) {
      InitOptions(q);
      for (const auto& k : ChoiceLabels(g.user_answer, q)) Count(k, 1);
    }
  }

  // Works on a copy, so the accumulator is unchanged. Without answers both rates keep their
  // defaults.
  QuestionStat ToStat() const {
    QuestionStat s = stat;
    if (s.answered_count > 0) {
      s.correct_rate = Rate(s.correct_count, s.answered_count);
      s.error_rate = Rate(s.wrong_count, s.answered_count);
    }
    for (const auto& k : option_order) {
      // A counted key that is not among the card's options is still reported, with an empty label.
      auto label = option_labels.find(k);
      s.option_stats.push_back(OptionStat{k, label == option_labels.end() ? "" : label->second,
                                          option_counts.at(k), correct_keys.contains(k)});
    }
    // Most chosen first; ties keep option order. Counts of A 1, B 3, C 1 come out as B, A, C.
    std::stable_sort(s.option_stats.begin(), s.option_stats.end(),
                     [](const OptionStat& a, const OptionStat& b) {
                       return a.selected_count > b.selected_count;
                     });
    // The map yields the texts in byte order, so the stable sort below settles equal counts that
    // way, also at the cut to five.
    for (const auto& [answer, n] : wrong_counts) s.common_wrong_answers.push_back({answer, n});
    std::stable_sort(s.common_wrong_answers.begin(), s.common_wrong_answers.end(),
                     [](const WrongAnswerStat& a, const WrongAnswerStat& b) {
                       return a.count > b.count;
                     });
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

// Item 5 and question q1 give "5:q1". The item ID is needed because the question ID alone does not
// tell two items apart.
std::string QuestionKey(int64_t item_id, const std::string& question_id) {
  return std::to_string(item_id) + ":" + question_id;
}

struct PaperAcc {
  repository::QuestionBank bank;
  int examined = 0;
  int objective_total = 0;
  int objective_correct = 0;
  std::map<std::string, QuestionAcc> questions;  // by key, byte order

  // NewPaperAcc has already entered the paper's own questions; one that comes only from a seat's
  // delivered items gets its entry here, at its first verdict.
  void AddQuestion(const examanswer::GradedQuestion& g, const qbm::CardQuestion& q) {
    const std::string key = QuestionKey(g.item_id, g.question_id);
    auto it = questions.find(key);
    if (it == questions.end()) {
      it = questions
               .emplace(key, NewQuestionAcc(key, g.item_id, g.question_id, g.type, g.title,
                                            g.scoring_point_id))
               .first;
    }
    it->second.AddGraded(g, q);
  }

  PaperReport ToReport() const {
    PaperReport p;
    p.question_bank_id = bank.id;
    p.paper_no = bank.paper_no;
    p.name = bank.name;
    p.subject = bank.subject;
    p.examined_count = examined;
    p.objective_total = objective_total;
    p.objective_correct = objective_correct;
    if (objective_total > 0) p.objective_correct_rate = Rate(objective_correct, objective_total);
    // Byte order of the keys, not number order: "10:q1" comes before "2:q1".
    for (const auto& [key, acc] : questions) p.questions.push_back(acc.ToStat());
    p.weak_questions = PickWeakQuestions(p.questions, kWeakQuestionLimit);
    return p;
  }
};

// Enters every question of the paper up front, so that the paper's report also lists those without
// an answer. The report-wide question list holds only questions with a verdict.
PaperAcc NewPaperAcc(const repository::QuestionBank& bank) {
  PaperAcc p;
  p.bank = bank;
  for (const auto& item : bank.items) {
    for (const auto& q : qbm::ParseBody(item.body_json).card_questions) {
      const std::string key = QuestionKey(item.id, q.id);
      p.questions.emplace(key, NewQuestionAcc(key, item.id, q.id, q.type, q.title, q.scoring_point_id));
    }
  }
  return p;
}

struct ScoringPointAcc {
  std::string id;
  std::string title;
  int total = 0;
  int correct = 0;
  int wrong = 0;
};

// A question counts in full under each of its tags, so the tag rows can add up to more than the
// report's answers. Lowest rate first, then by name; rates are compared after rounding, and full
// ties stay in tag ID order.
std::vector<TagStat> BuildTagStats(const std::vector<QuestionStat>& questions) {
  struct Bucket {
    TagStat stat;
    std::set<std::string> keys;
  };
  std::map<int64_t, Bucket> buckets;
  for (const auto& q : questions) {
    for (size_t i = 0; i < q.tag_ids.size(); ++i) {
      // tags runs parallel to tag_ids; an ID without a name beside it takes the first non-empty
      // name another question gives.
      const std::string name = i < q.tags.size() ? q.tags[i] : "";
      Bucket& b = buckets[q.tag_ids[i]];
      b.stat.tag_id = q.tag_ids[i];
      if (b.stat.tag_name.empty() && !name.empty()) b.stat.tag_name = name;
      // Entries that share a key count as one question, but the answers of each are still added.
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
    if (b.stat.answered_count > 0) b.stat.correct_rate = Rate(b.stat.correct_count, b.stat.answered_count);
    out.push_back(b.stat);
  }
  std::stable_sort(out.begin(), out.end(), [](const TagStat& a, const TagStat& b) {
    if (a.correct_rate != b.correct_rate) return a.correct_rate < b.correct_rate;
    return a.tag_name < b.tag_name;
  });
  return out;
}

std::vector<examanswer::Item> MarkingItems(const std::vector<repository::QuestionBankItem>& items) {
  std::vector<examanswer::Item> out;
  out.reserve(items.size());
  for (const auto& i : items) {
    out.push_back(examanswer::MakeItem(i.id, i.title, i.body_json, i.scoring_points));
  }
  return out;
}

// Scores and objective marks are counted apart: a sheet without a score still counts as examined
// and can add verdicts. Scores of 50, 70 and none give 3 examined, an average of 60.0 and a pass
// rate of 50.0.
HomeSchoolReportSummary SummarizeHomeSchool(const std::string& name,
                                            const std::vector<const ExamAnalyticsAnswer*>& sheets,
                                            const BuildInputs& in) {
  HomeSchoolReportSummary s;
  s.home_school_name = name;
  s.examined_count = static_cast<int>(sheets.size());
  int total = 0;
  int correct = 0;
  int64_t sum = 0;
  int scored = 0;
  int passed = 0;
  for (const ExamAnalyticsAnswer* a : sheets) {
    if (a->question_bank_id && *a->question_bank_id > 0) {
      // against all of the paper's items, not the ones delivered to the seat
      if (const LoadedPaper* paper = in.Paper(*a->question_bank_id)) {
        const examanswer::GradedSheet g =
            examanswer::GradeSheet(paper->marking, examanswer::ParseAnswers(a->answers_json));
        total += g.total_objective;
        correct += g.correct_count;
      }
    }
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
  return s;
}

std::vector<HomeSchoolReportSummary> BuildHomeSchoolBreakdown(
    const std::vector<ExamAnalyticsAnswer>& answers, const BuildInputs& in) {
  std::vector<HomeSchoolReportSummary> out;
  for (const auto& [name, sheets] : GroupAnswersByHomeSchool(answers)) {
    out.push_back(SummarizeHomeSchool(name, sheets, in));
  }
  return out;
}

// Adds onto the counters of r, so r must arrive with them at zero and with total_seats already
// set. The tag filter narrows only the questions, tag and weak-question lists; scores, papers,
// objective totals and scoring points cover all the given answers.
void FillReport(Report& r, const std::vector<ExamAnalyticsAnswer>& answers,
                const std::vector<int64_t>& tag_filter, const BuildInputs& in) {
  r.examined_count = static_cast<int>(answers.size());
  // 3 seats and 2 answers give 1 absent. With as many answers as seats or more, absent_count is
  // left alone rather than going negative.
  if (r.examined_count < r.total_seats) r.absent_count = r.total_seats - r.examined_count;

  std::vector<int64_t> scores;
  for (const auto& a : answers) {
    if (a.score) scores.push_back(*a.score);
  }
  r.submissions_reviewed = static_cast<int>(scores.size());
  // min_element and max_element may not be dereferenced on an empty list; with no scores, all the
  // score fields keep their defaults.
  if (!scores.empty()) {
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

  // The pointers refer into answers, which must not change while they are in use. Sheets without a
  // positive paper ID are left out from here on.
  std::map<int64_t, std::vector<const ExamAnalyticsAnswer*>> by_paper;
  for (const auto& a : answers) {
    if (a.question_bank_id && *a.question_bank_id > 0) by_paper[*a.question_bank_id].push_back(&a);
  }

  std::map<int64_t, PaperAcc> paper_accs;
  std::map<std::string, QuestionAcc> report_questions;  // by paper:item:question
  std::map<std::string, ScoringPointAcc> points;
  std::vector<std::string> point_order;

  for (const auto& [paper_id, sheets] : by_paper) {
    const LoadedPaper* paper = in.Paper(paper_id);
    if (paper == nullptr) continue;
    const repository::QuestionBank* bank = &paper->bank;
    PaperAcc& acc = paper_accs.emplace(paper_id, NewPaperAcc(*bank)).first->second;
    const std::map<std::string, repository::QuestionDifficultyStat>& difficulty =
        paper->difficulty;
    std::map<int64_t, repository::QuestionBankItem> item_table;
    std::map<std::string, qbm::CardQuestion> question_table;
    // Parses each item once per paper and keeps the first one met under an ID. The paper's own
    // items go in first, so a delivered item with the same ID does not replace their cards.
    auto add_item = [&](const repository::QuestionBankItem& item) {
      if (item_table.contains(item.id)) return;
      item_table.emplace(item.id, item);
      for (auto& q : qbm::ParseBody(item.body_json).card_questions) {
        question_table.emplace(QuestionKey(item.id, q.id), std::move(q));
      }
    };
    for (const auto& item : bank->items) add_item(item);
    const std::map<std::string, std::vector<repository::QuestionTag>>* paper_tags = nullptr;
    if (auto t = in.tags.find(paper_id); t != in.tags.end()) paper_tags = &t->second;

    for (const ExamAnalyticsAnswer* a : sheets) {
      ++acc.examined;
      // the items delivered to the seat, else (none stored, or unreadable) the paper's own
      const std::vector<repository::QuestionBankItem> delivered =
          exampaper::ParseDeliveredItems(a->delivered_items_json);
      for (const auto& item : delivered) add_item(item);
      const examanswer::Answers answers = examanswer::ParseAnswers(a->answers_json);
      // The paper's prepared marking items serve every sheet that falls back to them; delivered
      // items can differ by seat and are prepared for each sheet.
      const examanswer::GradedSheet g =
          delivered.empty() ? examanswer::GradeSheet(paper->marking, answers)
                            : examanswer::GradeSheet(MarkingItems(delivered), answers);
      r.objective_total += g.total_objective;
      r.objective_correct += g.correct_count;
      acc.objective_total += g.total_objective;
      acc.objective_correct += g.correct_count;

      for (const auto& q : g.questions) {
        // Questions without a verdict stop here, which makes it safe to dereference q.correct
        // below.
        if (!q.correct) continue;
        // Static, so that the reference to the empty card stays valid when a question has no
        // parsed card.
        static const qbm::CardQuestion kNone;
        auto parsed = question_table.find(QuestionKey(q.item_id, q.question_id));
        const qbm::CardQuestion& card = parsed == question_table.end() ? kNone : parsed->second;
        acc.AddQuestion(q, card);

        // The paper ID in front keeps equal item and question IDs of two papers apart: paper 7
        // gives "7:5:q1".
        const std::string rkey = std::to_string(paper_id) + ":" + QuestionKey(q.item_id, q.question_id);
        auto it = report_questions.find(rkey);
        if (it == report_questions.end()) {
          // Tags and difficulty belong to the question, not the sheet, so they are set once, at
          // its first verdict.
          QuestionAcc fresh = NewQuestionAcc(q.key, q.item_id, q.question_id, q.type, q.title,
                                             q.scoring_point_id);
          if (paper_tags != nullptr) {
            if (auto t = paper_tags->find(q.question_id); t != paper_tags->end()) {
              std::set<int64_t> seen;
              for (const auto& tag : t->second) {
                // A repeated tag would count the question's answers twice in BuildTagStats. IDs
                // and names are pushed together to keep the two lists parallel.
                if (!seen.insert(tag.id).second) continue;
                fresh.stat.tag_ids.push_back(tag.id);
                fresh.stat.tags.push_back(tag.name);
              }
            }
          }
          fresh.stat.difficulty_preset = card.difficulty_preset;
          fresh.stat.difficulty_level = card.difficulty_level;
          if (auto d = difficulty.find(q.question_id); d != difficulty.end()) {
            fresh.stat.difficulty_auto = d->second.difficulty_auto;
            fresh.stat.difficulty_answered_count = d->second.answered_count;
          }
          it = report_questions.emplace(rkey, std::move(fresh)).first;
        }
        it->second.AddGraded(q, card);

        if (!q.scoring_point_id.empty()) {
          // Points are keyed by ID alone, so questions and papers that share one add to the same
          // row, under the title of the first question met.
          auto [p, fresh] = points.try_emplace(q.scoring_point_id);
          if (fresh) {
            p->second.id = q.scoring_point_id;
            p->second.title = q.title;
            point_order.push_back(q.scoring_point_id);
          }
          ++p->second.total;
          if (*q.correct) {
            ++p->second.correct;
          } else {
            ++p->second.wrong;
          }
        }
      }
    }
  }

  if (r.objective_total > 0) r.objective_correct_rate = Rate(r.objective_correct, r.objective_total);
  // The list stays unset, not empty, when no sheet belongs to a loaded paper.
  if (!paper_accs.empty()) {
    r.papers.emplace();
    for (const auto& [id, acc] : paper_accs) r.papers->push_back(acc.ToReport());
  }

  std::vector<QuestionStat> questions;
  for (const auto& [k, acc] : report_questions) questions.push_back(acc.ToStat());
  std::stable_sort(questions.begin(), questions.end(),
                   [](const QuestionStat& a, const QuestionStat& b) { return a.key < b.key; });
  if (!tag_filter.empty()) {
    const std::set<int64_t> wanted(tag_filter.begin(), tag_filter.end());
    std::vector<QuestionStat> kept;
    for (auto& q : questions) {
      // One wanted tag is enough. A kept question keeps its other tags, so filtering by tag 1 can
      // also yield a row for tag 2.
      if (std::any_of(q.tag_ids.begin(), q.tag_ids.end(),
                      [&](int64_t id) { return wanted.contains(id); })) {
        kept.push_back(std::move(q));
      }
    }
    questions = std::move(kept);
  }
  // The tag and weak-question lists must be built before the questions are moved into the report.
  r.tag_stats = BuildTagStats(questions);
  r.weak_questions = PickWeakQuestions(questions, kWeakQuestionLimit);
  // none when no question got a verdict, but a list whenever a tag filter was applied
  if (!questions.empty() || !tag_filter.empty()) r.questions = std::move(questions);

  for (const auto& id : point_order) {
    const ScoringPointAcc& p = points.at(id);
    ScoringPointStat s{p.id, p.title, p.total, p.correct, p.wrong, 0};
    if (p.total >= 1) s.correct_rate = Rate(p.correct, p.total);
    r.scoring_points.push_back(std::move(s));
  }
  // Weakest points first; equal rates stay in the order the points were first met.
  std::stable_sort(r.scoring_points.begin(), r.scoring_points.end(),
                   [](const ScoringPointStat& a, const ScoringPointStat& b) {
                     return a.correct_rate < b.correct_rate;
                   });
}

}  // namespace

// Fills r from the answers; an empty home_school means all of them.
void Tally(Report& r, const std::vector<ExamAnalyticsAnswer>& answers,
           const std::string& home_school, const std::vector<int64_t>& tag_ids,
           const TallyInputs& in) {
  BuildInputs b{.papers = {}, .tags = in.tags};
  for (const auto& [id, p] : in.papers) {
    b.papers.emplace(id, LoadedPaper{p.bank, p.difficulty, MarkingItems(p.bank.items)});
  }
  // Built from the unfiltered answers, so the breakdown shows every home school even when the
  // report itself is narrowed to one.
  r.home_school_breakdown = BuildHomeSchoolBreakdown(answers, b);
  if (home_school.empty()) {
    FillReport(r, answers, tag_ids, b);
  } else {
    FillReport(r, FilterAnswersByHomeSchool(answers, home_school), tag_ids, b);
  }
}

}  // namespace orvella::examanalytics
