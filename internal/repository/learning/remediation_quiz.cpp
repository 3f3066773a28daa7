// Remediation quiz questions: pool, banks, then fixed questions.
#include "internal/repository/learning/remediation_quiz.h"

#include <exception>
#include <set>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/learning/write_back.h"
#include "internal/repository/questionbanks/question_pool.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

bool QuizQuestionType(std::string_view t) {
  return t == "single_choice" || t == "multi_choice" || t == "true_false" || t == "fill_blank";
}

// A question read from the pool or a bank, before conversion.
struct SourceQuestion {
  int64_t id = 0;
  std::string question_type;
  std::string title;
  std::string body;
};

// The text of a scalar JSON value: texts as they are, whole numbers without a decimal part.
std::string ScalarText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 2.0 gives "2" while 2.5 goes on to FormatFloat, so an option ID stored as 2.0 equals one
    // stored as 2.
    if (d == static_cast<double>(static_cast<int64_t>(d))) {
      return std::to_string(static_cast<int64_t>(d));
    }
    return text::FormatFloat(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "";
  return v.dump();
}

// Spreadsheet-style letters: 0 is A, 25 is Z, 26 is AA, 52 is BA. The n-- in the loop test shifts
// the next digit down by one, because no letter stands for zero: for 26, n becomes 1, passes the
// test and drops to 0, which gives the second A. Without the shift 26 would read BA.
std::string OptionLetter(size_t index) {
  std::string out;
  size_t n = index;
  do {
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n = n / 26;
  } while (n-- > 0);
  return out;
}

ClassQuizQuestionDraft ChoiceDraft(std::string type, std::string title,
                                   std::vector<classquiz::Option> options, std::string answer,
                                   int position) {
  ClassQuizQuestionDraft d;
  d.question_type = std::move(type);
  d.title = std::move(title);
  d.options = std::move(options);
  d.standard_answer = nlohmann::json(answer).dump();
  d.required = true;
  d.sort_order = position;
  return d;
}

// The key "true" has to match the answer CardBodyToDraft falls back to and the one the first fixed
// question carries.
std::vector<classquiz::Option> TrueFalseOptions() { return {{"true", "正确"}, {"false", "错误"}}; }

std::vector<SourceQuestion> ReadSourceQuestions(const pg::Result& rows) {
  std::vector<SourceQuestion> out;
  for (const pg::Row& r : rows) {
    // Columns are read by position: both queries that end here must select id, type, title and
    // body in that order.
    out.push_back({pg::Int(r[0]), pg::Text(r[1]), pg::Text(r[2]), pg::Text(r[3])});
  }
  return out;
}

std::vector<SourceQuestion> PoolByTags(Store& store, const std::string& subject,
                                       const std::vector<std::string>& keywords, int limit) {
  if (keywords.empty() || limit <= 0) return {};
  // The keywords travel as one JSON array in $2. A tag counts when it equals a keyword or either
  // contains the other, so keyword "酸碱中和" finds tag "酸碱" and the reverse. EXISTS keeps an item to
  // one row however many tags match. An empty $1 turns the subject test off, and items with an
  // empty subject pass for any.
  return ReadSourceQuestions(store.pool.Query(
      "SELECT i.id, i.question_type, i.title, i.body_json::text FROM question_pool_items i"
      " WHERE i.status = 'enabled' AND ($1 = '' OR i.subject = $1 OR i.subject = '')"
      "  AND EXISTS (SELECT 1 FROM question_pool_tag_links l"
      "   JOIN question_tags t ON t.id = l.tag_id"
      "   JOIN json_array_elements_text($2::json) k(word)"
      "    ON t.name = k.word OR strpos(t.name, k.word) > 0 OR strpos(k.word, t.name) > 0"
      "   WHERE l.item_id = i.id)"
      " ORDER BY i.id DESC LIMIT $3",
      subject, nlohmann::json(keywords).dump(), limit));
}

std::vector<SourceQuestion> PoolByTitle(Store& store, const std::string& subject,
                                        const std::string& keyword, int64_t textbook_id,
                                        int limit) {
  QuestionPoolFilter f;
  f.subject = subject;
  f.status = "enabled";
  f.keyword = keyword;
  f.textbook_id = textbook_id;
  std::vector<SourceQuestion> out;
  for (const QuestionPoolItem& it : ListQuestionPoolItemsPaged(store, 1, limit, f).items) {
    out.push_back({it.id, it.question_type, it.title, it.body_json});
  }
  return out;
}

// Keeps the order of `items` and stops at `count`. The inner break takes an item once even if
// several keywords match. If no title matches, the first `count` items are returned unfiltered;
// two matches out of fifteen return just those two, without topping up.
std::vector<SourceQuestion> FilterByKeywords(const std::vector<SourceQuestion>& items,
                                             const std::vector<std::string>& keywords,
                                             size_t count) {
  std::vector<SourceQuestion> out;
  if (!keywords.empty()) {
    std::vector<std::string> lower;
    for (const std::string& k : keywords) lower.push_back(text::ToLower(k));
    for (const SourceQuestion& it : items) {
      if (out.size() >= count) break;
      const std::string title = text::ToLower(it.title);
      for (const std::string& k : lower) {
        if (title.find(k) != std::string::npos) {
          out.push_back(it);
          break;
        }
      }
    }
  }
  if (out.empty()) {
    out.assign(items.begin(),
               items.begin() + static_cast<std::ptrdiff_t>(std::min(count, items.size())));
  }
  return out;
}

// Throws when the first title search fails; the retries count their failures as empty.
std::vector<SourceQuestion> PoolForRemediation(Store& store, const std::string& subject,
                                               int64_t textbook_id,
                                               const std::vector<std::string>& keywords,
                                               int count) {
  try {
    // A tag hit ends the search even when it brings fewer than `count` questions; the bank step
    // can fill the gap later.
    std::vector<SourceQuestion> tagged = PoolByTags(store, subject, keywords, count);
    if (!tagged.empty()) return tagged;
  } catch (const std::exception& e) {
    // The title search below stands in for the tag search.
    SkipStep("search pool by tags", e);
  }
  // Only the first keyword goes into the query; the rest act in FilterByKeywords, which is why
  // three times the count is read: 15 rows for 5 questions.
  const std::string first = keywords.empty() ? std::string() : keywords.front();
  const int size = 3 * count;
  std::vector<SourceQuestion> items = PoolByTitle(store, subject, first, textbook_id, size);
  auto retry = [&](const std::string& keyword, int64_t textbook) {
    try {
      return PoolByTitle(store, subject, keyword, textbook, size);
    } catch (const std::exception& e) {
      SkipStep("search pool again", e);
      return std::vector<SourceQuestion>{};
    }
  };
  // The search widens by steps: first without the textbook, then without the keyword as well. The
  // subject stays in all of them. The first retry is left out at textbook 0, where it would repeat
  // the query just made.
  if (items.empty() && textbook_id > 0) items = retry(first, 0);
  if (items.empty()) items = retry("", 0);
  return FilterByKeywords(items, keywords, static_cast<size_t>(count));
}

std::vector<SourceQuestion> BankObjectiveForRemediation(Store& store,
                                                        const std::vector<std::string>& keywords,
                                                        int limit) {
  if (limit <= 0) limit = 10;
  const std::string first = keywords.empty() ? std::string() : keywords.front();
  // An empty keyword matches every title. Types are limited in the query itself, so rows of an
  // unsupported type do not use up the limit.
  return ReadSourceQuestions(store.pool.Query(
      "SELECT id, question_type, title, body_json::text FROM question_bank_items"
      " WHERE question_type IN ('single_choice', 'multi_choice', 'true_false', 'fill_blank')"
      "  AND ($1 = '' OR strpos(lower(title), lower($1)) > 0)"
      " ORDER BY id DESC LIMIT $2",
      first, limit));
}

// `second` takes the column right after `column`, so the SQL must select it there. With no row or
// a failed query it keeps what the caller had.
std::string FirstText(Store& store, const std::string& sql, int64_t id, size_t column,
                      std::string* second = nullptr) {
  try {
    pg::Result r = store.pool.Query(sql, id);
    if (r.empty()) return "";
    if (second) *second = pg::Text(r[0][column + 1]);
    return pg::Text(r[0][column]);
  } catch (const std::exception& e) {
    SkipStep("read node titles", e, {{"id", id}});
    return "";  // an unreadable node reads as one without titles
  }
}

}  // namespace

RemediationNodeMeta ResolveRemediationNodeMeta(Store& store, int64_t textbook_id,
                                               std::string_view node_type, int64_t node_id) {
  RemediationNodeMeta m;
  m.textbook_id = textbook_id;
  m.subject_code = FirstText(store, "SELECT subject_code FROM curriculum_textbooks WHERE id = $1",
                             textbook_id, 0);
  // Every type other than "section" is read as a knowledge point. The LEFT JOIN returns the node
  // even if its unit row is missing.
  if (node_type == "section") {
    m.title = FirstText(store,
                        "SELECT s.title, u.title FROM curriculum_sections s"
                        " LEFT JOIN curriculum_units u ON u.id = s.chapter_id WHERE s.id = $1",
                        node_id, 0, &m.unit_title);
  } else {
    m.title = FirstText(store,
                        "SELECT k.title, u.title FROM curriculum_knowledge_points k"
                        " LEFT JOIN curriculum_units u ON u.id = k.chapter_id WHERE k.id = $1",
                        node_id, 0, &m.unit_title);
  }
  return m;
}

std::vector<std::string> RemediationKeywords(std::string_view unit_title,
                                             std::string_view node_title) {
  const std::string joined =
      text::TrimSpace(std::string(unit_title) + " " + std::string(node_title));
  std::vector<std::string> tokens = WeakMatchTokens(joined);
  // If the splitter yields nothing, the whole joined title stands as the one candidate.
  if (tokens.empty() && !joined.empty()) tokens.push_back(joined);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& t : tokens) {
    std::string k = text::TrimSpace(t);
    // Drops one-character tokens and repeats. Order is kept because the title searches use the
    // first keyword: tokens 盐, 酸碱, 酸碱 leave just 酸碱.
    if (text::RuneCount(k) <= 1 || !seen.insert(k).second) continue;
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<classquiz::Option> ParseCardOptions(const nlohmann::json& options) {
  std::vector<classquiz::Option> out;
  if (!options.is_array()) return out;
  // One option comes out for each element, whatever its shape, so fallback letters follow the
  // position: a third element without an ID gets key C.
  for (size_t i = 0; i < options.size(); ++i) {
    const nlohmann::json& o = options[i];
    classquiz::Option opt;
    if (o.is_object() && o.contains("id")) opt.key = ScalarText(o["id"]);
    if (opt.key.empty()) opt.key = OptionLetter(i);
    if (o.is_object()) {
      // Content is a text or a list of parts whose texts are joined; `label` is read only when
      // content gave nothing. Elements that are not objects skip this and take their key as label.
      const nlohmann::json content = o.value("content", nlohmann::json());
      if (content.is_string()) {
        opt.label = content.get<std::string>();
      } else if (content.is_array()) {
        for (const nlohmann::json& part : content) {
          if (part.is_object() && part.contains("text") && part["text"].is_string()) {
            opt.label += part["text"].get<std::string>();
          }
        }
      }
      if (opt.label.empty() && o.contains("label") && o["label"].is_string()) {
        opt.label = o["label"].get<std::string>();
      }
    }
    if (opt.label.empty()) opt.label = opt.key;
    out.push_back(std::move(opt));
  }
  return out;
}

std::optional<std::string> NormalizeStandardAnswer(const nlohmann::json& value) {
  if (value.is_null() || value.is_discarded()) return std::nullopt;
  if (value.is_array() || value.is_string() || value.is_object()) return value.dump();
  // A bare number or flag becomes a JSON text: true turns into "true" with its quotes, matching
  // the key in TrueFalseOptions, and 2 into "2".
  return nlohmann::json(ScalarText(value)).dump();
}

std::optional<ClassQuizQuestionDraft> CardBodyToDraft(std::string_view question_type,
                                                      std::string_view title, std::string_view body,
                                                      int position) {
  std::string type = text::TrimSpace(question_type);
  std::string t = text::TrimSpace(title);
  if (t.empty()) return std::nullopt;
  std::vector<classquiz::Option> options;
  std::optional<std::string> answer;
  // With exceptions off, a malformed body parses to a discarded value, which is no object, so the
  // question falls back to the row's title and type.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  // contains() goes before each lookup because operator[] on a const object is undefined for a
  // missing key. Only the first card question is used.
  if (doc.is_object() && doc.contains("card_questions") && doc["card_questions"].is_array() &&
      !doc["card_questions"].empty()) {
    const nlohmann::json& q = doc["card_questions"][0];
    if (q.is_object()) {
      if (q.contains("title") && q["title"].is_string()) {
        std::string v = text::TrimSpace(q["title"].get<std::string>());
        if (!v.empty()) t = std::move(v);
      }
      if (q.contains("type") && q["type"].is_string()) {
        std::string v = text::TrimSpace(q["type"].get<std::string>());
        if (!v.empty()) type = std::move(v);
      }
      if (q.contains("options")) options = ParseCardOptions(q["options"]);
      if (q.contains("standard_answer")) answer = NormalizeStandardAnswer(q["standard_answer"]);
    }
  }
  // Checked here rather than on the row's type, because a card can turn an unsupported row type
  // into a supported one, or the other way round.
  if (!QuizQuestionType(type)) return std::nullopt;
  if (type == "true_false" && options.empty()) options = TrueFalseOptions();
  // Every draft leaves with an answer: "true" for true_false, else the first option's key, else an
  // empty text, as for a fill_blank without options. A single_choice with options A and B and no
  // answer gets "A".
  if (!answer) {
    if (type == "true_false") {
      answer = nlohmann::json("true").dump();
    } else if (!options.empty()) {
      answer = nlohmann::json(options.front().key).dump();
    } else {
      answer = nlohmann::json("").dump();
    }
  }
  ClassQuizQuestionDraft d;
  d.question_type = std::move(type);
  d.title = std::move(t);
  d.options = std::move(options);
  d.standard_answer = std::move(answer);
  d.required = true;
  d.sort_order = position;
  return d;
}

std::vector<ClassQuizQuestionDraft> RemediationTemplateQuestions(const RemediationNodeMeta& meta,
                                                                 int first_position) {
  // With both titles empty this trims to "/", which is then replaced; with one missing the slash
  // stays, as in "/ 酸碱中和".
  std::string focus = text::TrimSpace(meta.unit_title + " / " + meta.title);
  if (focus == "/") focus = "本课知识点";
  std::vector<ClassQuizQuestionDraft> out;
  out.push_back(ChoiceDraft("true_false", "关于「" + focus + "」，我已能独立完成相关实验/练习。",
                            TrueFalseOptions(), "true", first_position));
  out.push_back(ChoiceDraft(
      "single_choice", "巩固「" + focus + "」时，你最需要的支持是？",
      {{"A", "再做相关实验"}, {"B", "教师讲解示范"}, {"C", "分层练习题"}, {"D", "同伴互助"}}, "A",
      first_position + 1));
  out.push_back(ChoiceDraft(
      "single_choice", "「" + focus + "」中，你觉得最容易出错的环节是？",
      {{"A", "概念理解"}, {"B", "实验操作"}, {"C", "数据记录与分析"}, {"D", "结论表达"}}, "A",
      first_position + 2));
  return out;
}

RemediationQuizQuestions BuildRemediationQuizQuestions(Store& store, int64_t textbook_id,
                                                       std::string_view node_type, int64_t node_id,
                                                       int wanted) {
  const size_t n = wanted <= 0 ? 5 : static_cast<size_t>(wanted);
  const RemediationNodeMeta meta =
      ResolveRemediationNodeMeta(store, textbook_id, node_type, node_id);
  const std::vector<std::string> keywords = RemediationKeywords(meta.unit_title, meta.title);
  RemediationQuizQuestions out;
  // The position comes from the number of questions already accepted, so a rejected item leaves no
  // gap in the numbering. `source` is overwritten with each accepted question and ends as the
  // label of the last source that gave one.
  auto take = [&](const std::vector<SourceQuestion>& items, const char* label) {
    for (const SourceQuestion& q : items) {
      if (out.questions.size() >= n) break;
      std::optional<ClassQuizQuestionDraft> d = CardBodyToDraft(
          q.question_type, q.title, q.body, static_cast<int>(out.questions.size()) + 1);
      if (!d) continue;
      out.questions.push_back(std::move(*d));
      out.source = label;
    }
  };
  try {
    take(PoolForRemediation(store, meta.subject_code, textbook_id, keywords, static_cast<int>(n)),
         "question_pool");
  } catch (const std::exception& e) {
    // The pool is skipped; the banks and the fixed questions follow.
    SkipStep("take pool questions", e);
  }
  if (out.questions.size() < n) {
    try {
      // Asks for three times what is missing, since conversion may reject rows: with 2 of 5 taken
      // from the pool the limit is 9.
      take(BankObjectiveForRemediation(store, keywords,
                                       3 * static_cast<int>(n - out.questions.size())),
           "question_bank");
    } catch (const std::exception& e) {
      SkipStep("take bank questions", e);  // the banks are skipped
    }
  }
  bool templated = false;
  if (out.questions.size() < n) {
    // There are three fixed questions, so the result can end below n: with n 5 and nothing from
    // pool or banks it holds 3. With 3 already taken, positions 4 and 5 are filled and the third
    // fixed question is left over.
    for (ClassQuizQuestionDraft& d :
         RemediationTemplateQuestions(meta, static_cast<int>(out.questions.size()) + 1)) {
      if (out.questions.size() >= n) break;
      out.questions.push_back(std::move(d));
      templated = true;
    }
  }
  // Empty means neither pool nor banks gave a question. Otherwise fixed questions add a suffix: 2
  // from the pool, 1 from the banks and 2 fixed ones read "question_bank+template".
  if (out.source.empty()) {
    out.source = "template";
  } else if (templated) {
    out.source += "+template";
  }
  return out;
}

}  // namespace orvella::repository
