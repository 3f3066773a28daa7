/*
 * Reads an import template from JSON, writes one back, supplies a sample and converts a template
 * into the items of a new bank. Parsing checks only JSON shape and value types, while conversion
 * checks content, so a template that parses can still be refused. Conversion descends from bundle
 * to group to question, and a TemplateError picks up the question's and then the group's index on
 * its way back up. Tags travel outside the items, in one map that all groups of a conversion write
 * to.
 */
#include "internal/features/questionbanks/exchange/bank_template.h"

#include <cmath>
#include <limits>

#include "internal/services/questionbanks/bankmedia/document_fields.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::questionbanks::exchange {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
namespace qbm = questionbankmedia;

using questionbankmedia::docfields::Members;
using questionbankmedia::docfields::Real;
using questionbankmedia::docfields::Str;
using questionbankmedia::docfields::Wrong;
constexpr auto Int = questionbankmedia::docfields::Int64;

// A null element becomes an empty string instead of being dropped, so positions hold: in
// ["a",null,"b"] the index 2 still means "b".
std::vector<std::string> Strings(const std::string& key, const json& v) {
  if (!v.is_array()) Wrong(key, "a list");
  std::vector<std::string> out;
  for (const json& e : v) out.push_back(e.is_null() ? std::string() : Str(key, e));
  return out;
}

// Missing keys keep the struct's defaults and keys not in the chain are ignored. The answer is
// stored as raw JSON because its accepted form depends on the question's type, which may come
// later in the object; ConvertQuestion interprets it.
TemplateQuestion ReadQuestion(const json& v) {
  TemplateQuestion q;
  Members(v, "questions", [&](const std::string& k, const json& m) {
    if (k == "type")
      q.type = Str(k, m);
    else if (k == "title")
      q.title = Str(k, m);
    else if (k == "options")
      q.options = Strings(k, m);
    else if (k == "answer_index")
      q.answer_index = Int(k, m);
    else if (k == "answer")
      q.answer = m;
    else if (k == "blanks")
      q.blanks = Strings(k, m);
    else if (k == "scoring") {
      // Built apart and then assigned, so an empty scoring object still sets the optional.
      // ConvertQuestion decides by the title whether a scoring point comes of it.
      TemplateScoring s;
      Members(m, k, [&](const std::string& sk, const json& sm) {
        if (sk == "title")
          s.title = Str(sk, sm);
        else if (sk == "max_score")
          s.max_score = Int(sk, sm);
      });
      q.scoring = std::move(s);
    } else if (k == "tags")
      q.tags = Strings(k, m);
    else if (k == "difficulty_preset")
      q.difficulty_preset = Real(k, m);
    else if (k == "difficulty_level")
      q.difficulty_level = Str(k, m);
    else if (k == "hint")
      q.hint = Str(k, m);
    else if (k == "description")
      q.description = Str(k, m);
    else if (k == "explanation")
      q.explanation = Str(k, m);
    else if (k == "score_weight")
      q.score_weight = Real(k, m);
  });
  return q;
}

TemplateItemGroup ReadGroup(const json& v) {
  TemplateItemGroup g;
  Members(v, "items", [&](const std::string& k, const json& m) {
    if (k == "title")
      g.title = Str(k, m);
    else if (k == "question_type")
      g.question_type = Str(k, m);
    else if (k == "questions") {
      // A null question is kept as a default one, so later questions keep their index and the
      // conversion refuses it in its own place with "type required".
      if (!m.is_array()) Wrong(k, "a list");
      for (const json& e : m)
        g.questions.push_back(e.is_null() ? TemplateQuestion{} : ReadQuestion(e));
    }
  });
  return g;
}

qbm::StemSegment TextSegment(std::string s) {
  qbm::StemSegment seg;
  seg.type = "text";
  seg.text = std::move(s);
  return seg;
}

// Builds the positional IDs. Callers pass numbers counted from 1, so the first question is "q1"
// and the first option "o1".
std::string Indexed(const char* format_prefix, size_t n) {
  return std::string(format_prefix) + std::to_string(n);
}

// The 0-based indexes of a multiple-choice answer: a number or the numbers of a list, cut toward
// zero; other values give none. A number beyond any index counts as out of range.
std::vector<int64_t> ChoiceIndexes(const json& answer) {
  std::vector<int64_t> out;
  auto take = [&](const json& v) {
    if (!v.is_number()) return;
    double d = v.get<double>();
    // Integers skip the double path, which cannot hold every 64-bit value exactly. An unsigned
    // value above 2^62 becomes the int64 maximum, so it cannot turn negative in the conversion and
    // fails the caller's range check.
    if (v.is_number_integer()) {
      out.push_back(v.is_number_unsigned() && v.get<uint64_t>() > (uint64_t{1} << 62)
                        ? std::numeric_limits<int64_t>::max()
                        : v.get<int64_t>());
      return;
    }
    d = std::trunc(d);
    // Casting a double outside int64's range is undefined, so large values are replaced by -1 or
    // the maximum, both of which the caller refuses. Ordinary ones are cut: 1.9 gives 1 and -1.5
    // gives -1.
    if (!(std::fabs(d) < 9.0e15)) {
      out.push_back(d < 0 ? -1 : std::numeric_limits<int64_t>::max());
      return;
    }
    out.push_back(static_cast<int64_t>(d));
  };
  // Elements that are not numbers are skipped and repeats are kept, so ["x",0,0] gives 0, 0.
  if (answer.is_array()) {
    for (const json& e : answer) take(e);
  } else {
    take(answer);
  }
  return out;
}

// The scoring point is carried beside the card because the item stores its points in a separate
// list; the card holds only the point's ID.
struct ConvertedQuestion {
  qbm::CardQuestion card;
  std::optional<ojson> scoring_point;
};

// Takes n counted from 1 and uses it for the question's and the scoring point's ID. Its errors
// hold the bare reason; ConvertGroup puts the index in front.
ConvertedQuestion ConvertQuestion(const TemplateQuestion& in, size_t n) {
  std::string type = text::TrimSpace(in.type);
  // "subjective" is folded into essay before the type is stored or compared, so no card carries
  // the alias.
  if (type == qbm::kSubjective) type = qbm::kEssay;
  if (type.empty()) throw TemplateError("type required");
  const std::string title = text::TrimSpace(in.title);
  if (title.empty()) throw TemplateError("title required");

  ConvertedQuestion out;
  qbm::CardQuestion& q = out.card;
  q.id = Indexed("q", n);
  q.type = type;
  q.title = title;
  q.difficulty_preset = in.difficulty_preset;
  q.score_weight = in.score_weight;
  // A level of blanks only counts as not given and leaves the card's field unset.
  if (std::string level = text::TrimSpace(in.difficulty_level); !level.empty()) {
    q.difficulty_level = std::move(level);
  }
  // Text that is blank after trimming leaves the segment list empty, so no segment with empty text
  // is made.
  auto one_segment = [](const std::string& s, std::vector<qbm::StemSegment>& into) {
    if (std::string t = text::TrimSpace(s); !t.empty()) into = {TextSegment(std::move(t))};
  };
  one_segment(in.hint, q.hint_segments);
  one_segment(in.description, q.description_segments);
  one_segment(in.explanation, q.explanation_segments);
  if (in.scoring) {
    // Without a title there is no scoring point, even when max_score is given.
    if (std::string st = text::TrimSpace(in.scoring->title); !st.empty()) {
      // The point shares its question's number, so numbers can have gaps: if only q1 and q3 are
      // scored, the points are p1 and p3.
      q.scoring_point_id = Indexed("p", n);
      ojson p;
      p["id"] = q.scoring_point_id;
      p["title"] = st;
      p["max_score"] = in.scoring->max_score;
      p["rubric_detail"] = "";
      out.scoring_point = std::move(p);
    }
  }

  // Written answers have nothing to compare with: the title becomes the whole stem, no standard
  // answer is set and an answer in the template is ignored.
  if (type == qbm::kEssay || type == qbm::kDrawing || type == qbm::kDiscourse) {
    q.stem_segments = {TextSegment(title)};
  } else if (type == qbm::kFillBlank) {
    // Blanks take precedence; a text answer is used only when the list is empty, and then stands
    // for a single blank.
    std::vector<std::string> answers = in.blanks;
    if (answers.empty() && in.answer.is_string() &&
        !text::TrimSpace(in.answer.get<std::string>()).empty()) {
      answers.push_back(in.answer.get<std::string>());
    }
    if (answers.empty()) throw TemplateError("blanks or answer required for fill_blank");
    // Trimming changes entries but drops none, so the k-th entry keeps the ID b<k>.
    for (std::string& a : answers) a = text::TrimSpace(a);
    auto blank = [](size_t k, const std::string& a) {
      qbm::StemSegment b;
      b.type = "blank";
      b.id = Indexed("b", k);
      b.answer = a;
      return b;
    };
    // The standard answer's shape depends on the count: one blank gives a plain string, several
    // give an object keyed by blank ID, so "a" and "b" become {"b1":"a","b2":"b"}.
    if (answers.size() == 1) {
      q.stem_segments = {TextSegment(title), blank(1, answers[0])};
      q.standard_answer = answers[0];
    } else {
      q.stem_segments = {TextSegment(title + " ")};
      json std_answer = json::object();
      for (size_t k = 0; k < answers.size(); ++k) {
        q.stem_segments.push_back(blank(k + 1, answers[k]));
        std_answer[Indexed("b", k + 1)] = answers[k];
      }
      q.standard_answer = std::move(std_answer);
    }
  } else if (type == qbm::kTrueFalse) {
    // Stays empty for any answer that is not understood, which the check below refuses. The text
    // "1" means true, but the number 1 is neither boolean nor string and is refused.
    std::string verdict;
    if (in.answer.is_boolean()) {
      verdict = in.answer.get<bool>() ? "true" : "false";
    } else if (in.answer.is_string()) {
      const std::string a = text::ToLower(text::TrimSpace(in.answer.get<std::string>()));
      if (a == "true" || a == "正确" || a == "对" || a == "1") verdict = "true";
      if (a == "false" || a == "错误" || a == "错" || a == "0") verdict = "false";
    }
    if (verdict.empty()) throw TemplateError("answer required for true_false");
    // The two options are fixed and their IDs equal the verdict's text, so the standard answer
    // names an option here just as in the choice types.
    qbm::QuestionOption yes, no;
    yes.id = "true";
    yes.content = {TextSegment("正确")};
    no.id = "false";
    no.content = {TextSegment("错误")};
    q.options = {yes, no};
    q.standard_answer = verdict;
  } else if (type == qbm::kSingleChoice || type == qbm::kMultiChoice) {
    if (in.options.size() < 2) throw TemplateError("options need at least 2 items");
    for (size_t k = 0; k < in.options.size(); ++k) {
      qbm::QuestionOption o;
      o.id = Indexed("o", k + 1);
      o.content = {TextSegment(text::TrimSpace(in.options[k]))};
      q.options.push_back(std::move(o));
    }
    const auto count = static_cast<int64_t>(in.options.size());
    // Single choice looks only at answer_index, whose default is 0: a question that leaves it out
    // gets "o1", whatever its answer key holds.
    if (type == qbm::kSingleChoice) {
      if (in.answer_index < 0 || in.answer_index >= count) {
        throw TemplateError("answer_index out of range");
      }
      q.standard_answer = q.options[static_cast<size_t>(in.answer_index)].id;
    } else {
      const std::vector<int64_t> indexes = ChoiceIndexes(in.answer);
      if (indexes.empty()) throw TemplateError("answer required for multi_choice");
      json ids = json::array();
      for (int64_t i : indexes) {
        // Has to come before the cast and the lookup, since ChoiceIndexes passes on negative and
        // oversized values. With three options, 0 to 2 are accepted.
        if (i < 0 || i >= count) throw TemplateError("answer index out of range");
        ids.push_back(q.options[static_cast<size_t>(i)].id);
      }
      q.standard_answer = std::move(ids);
    }
  } else {
    throw TemplateError("unsupported card type " + type);
  }
  return out;
}

// Position counts from 1 and gives both the default title and the sort order. The group's tags are
// added to the caller's map only after all of its questions have converted.
ConvertedItem ConvertGroup(const TemplateItemGroup& g, size_t position,
                           std::map<std::string, std::vector<std::string>>& tags) {
  ConvertedItem item;
  item.question_type = text::TrimSpace(g.question_type);
  // The default does not look at the questions, so a group of essays without a question_type is
  // still labelled single choice.
  if (item.question_type.empty()) item.question_type = qbm::kSingleChoice;
  item.title = text::TrimSpace(g.title);
  if (item.title.empty()) item.title = "第 " + std::to_string(position) + " 大题";
  qbm::Body body;
  ojson points = ojson::array();
  std::map<std::string, std::vector<std::string>> group_tags;
  for (size_t n = 0; n < g.questions.size(); ++n) {
    ConvertedQuestion cq;
    try {
      // Numbering restarts in each group, so every non-empty item has its own q1. IDs count from 1
      // but error indexes from 0: a fault in q2 is reported as questions[1].
      cq = ConvertQuestion(g.questions[n], n + 1);
    } catch (const TemplateError& e) {
      throw TemplateError("questions[" + std::to_string(n) + "]: " + e.what());
    }
    if (cq.scoring_point) points.push_back(std::move(*cq.scoring_point));
    // Reads the card's ID, so it has to stay ahead of the move into the body below.
    if (!g.questions[n].tags.empty()) group_tags[cq.card.id] = g.questions[n].tags;
    body.card_questions.push_back(std::move(cq.card));
  }
  // A group without questions is stored as an empty object and not as a serialized empty body.
  item.body_json = body.card_questions.empty() ? "{}" : qbm::ToJSON(body).dump();
  item.scoring_points = points.dump();
  item.answer_card_type = "image";
  item.sort_order = static_cast<int>(position);
  // Assignment replaces a list that an earlier group left under the same ID. A question without
  // tags has no entry here, so it leaves the earlier list standing.
  for (auto& [id, names] : group_tags) tags[id] = std::move(names);
  return item;
}

ojson TemplateQuestionJSON(const TemplateQuestion& q) {
  ojson o;
  o["type"] = q.type;
  o["title"] = q.title;
  if (!q.options.empty()) o["options"] = q.options;
  // Zero is also what the reader assumes for a missing key, so leaving it out loses nothing when
  // the document is read back.
  if (q.answer_index != 0) o["answer_index"] = q.answer_index;
  // Goes through text to turn the key-sorted json value into the ordered type.
  if (!q.answer.is_null()) o["answer"] = ojson::parse(q.answer.dump());
  if (!q.blanks.empty()) o["blanks"] = q.blanks;
  if (q.scoring)
    o["scoring"] = ojson{{"title", q.scoring->title}, {"max_score", q.scoring->max_score}};
  if (!q.tags.empty()) o["tags"] = q.tags;
  if (q.difficulty_preset) o["difficulty_preset"] = *q.difficulty_preset;
  if (!q.difficulty_level.empty()) o["difficulty_level"] = q.difficulty_level;
  if (!q.hint.empty()) o["hint"] = q.hint;
  if (!q.description.empty()) o["description"] = q.description;
  if (!q.explanation.empty()) o["explanation"] = q.explanation;
  if (q.score_weight) o["score_weight"] = *q.score_weight;
  return o;
}

TemplateItemGroup Group(std::string title, std::string type, TemplateQuestion q) {
  TemplateItemGroup g;
  g.title = std::move(title);
  g.question_type = std::move(type);
  g.questions.push_back(std::move(q));
  return g;
}

}  // namespace

TemplateBundle ParseTemplateBundle(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Rethrown so that malformed text and wrongly typed values reach the caller as the same
    // exception type.
    throw std::invalid_argument(e.what());
  }
  // Looks at the raw text, and only after the parse, so malformed JSON is reported as such first.
  if (web::JSONHoldsNUL(text)) throw std::invalid_argument(std::string(web::kNULInJSON));
  TemplateBundle t;
  Members(root, "template", [&](const std::string& k, const json& m) {
    if (k == "format_version")
      t.format_version = Int(k, m);
    else if (k == "template_type")
      t.template_type = Str(k, m);
    else if (k == "bank") {
      Members(m, k, [&](const std::string& bk, const json& bm) {
        if (bk == "name")
          t.bank.name = Str(bk, bm);
        else if (bk == "paper_no")
          t.bank.paper_no = Str(bk, bm);
        else if (bk == "subject")
          t.bank.subject = Str(bk, bm);
        else if (bk == "grade_level")
          t.bank.grade_level = Str(bk, bm);
        else if (bk == "summary")
          t.bank.summary = Str(bk, bm);
        else if (bk == "record_duration_minutes")
          t.bank.record_duration_minutes = Int(bk, bm);
      });
    } else if (k == "items") {
      if (!m.is_array()) Wrong(k, "a list");
      // A null group becomes an empty one, which the conversion accepts and turns into an item
      // with a default title and no questions.
      for (const json& e : m) t.items.push_back(e.is_null() ? TemplateItemGroup{} : ReadGroup(e));
    }
  });
  return t;
}

ojson ToJSON(const TemplateBundle& t) {
  ojson o;
  o["format_version"] = t.format_version;
  o["template_type"] = t.template_type;
  // The header's keys are written even when empty, so the document shows every field that can be
  // filled in.
  o["bank"] = ojson{
      {"name", t.bank.name},       {"paper_no", t.bank.paper_no},
      {"subject", t.bank.subject}, {"grade_level", t.bank.grade_level},
      {"summary", t.bank.summary}, {"record_duration_minutes", t.bank.record_duration_minutes}};
  ojson items = ojson::array();
  for (const TemplateItemGroup& g : t.items) {
    ojson questions = ojson::array();
    for (const TemplateQuestion& q : g.questions) questions.push_back(TemplateQuestionJSON(q));
    items.push_back(ojson{{"title", g.title},
                          {"question_type", g.question_type},
                          {"questions", std::move(questions)}});
  }
  o["items"] = std::move(items);
  return o;
}

TemplateBundle SampleTemplateBundle() {
  TemplateBundle t;
  t.format_version = 1;
  t.template_type = "question_bank";
  t.bank.name = "示例试卷（请修改后导入）";
  t.bank.paper_no = "DEMO-001";
  t.bank.subject = "chemistry";
  t.bank.grade_level = "junior";
  t.bank.summary = "这是模板导入的示例试卷，上传前可增删大题和小题。";
  t.bank.record_duration_minutes = 45;

  TemplateQuestion single;
  single.type = qbm::kSingleChoice;
  single.title = "下列物质中，属于纯净物的是（  ）";
  single.options = {"空气", "蒸馏水", "矿泉水", "石灰石"};
  // Counted from 0, so this is the second option, 蒸馏水, and converts to "o2".
  single.answer_index = 1;
  single.scoring = TemplateScoring{"基础知识", 2};
  single.tags = {"基础知识", "物质分类"};
  single.difficulty_preset = 0.35;
  single.difficulty_level = "medium";

  TemplateQuestion multi;
  multi.type = qbm::kMultiChoice;
  multi.title = "下列变化中，属于物理变化的是（  ）";
  multi.options = {"冰雪融化", "木炭燃烧", "酒精挥发", "铁钉生锈"};
  // The list form of an answer: indexes 0 and 2 convert to ["o1","o3"].
  multi.answer = json::array({0, 2});

  TemplateQuestion judge;
  judge.type = qbm::kTrueFalse;
  judge.title = "化学反应前后，原子的种类不变。";
  judge.answer = true;

  TemplateQuestion fill;
  fill.type = qbm::kFillBlank;
  fill.title = "水的化学式是____";
  fill.blanks = {"H2O"};

  TemplateQuestion essay;
  essay.type = qbm::kEssay;
  essay.title = "简述实验室制取氧气的原理。";
  essay.scoring = TemplateScoring{"简答", 5};

  TemplateQuestion discourse;
  discourse.type = qbm::kDiscourse;
  discourse.title = "结合实例，论述质量守恒定律。";
  discourse.scoring = TemplateScoring{"论述", 10};

  t.items = {Group("一、单选题", qbm::kSingleChoice, std::move(single)),
             Group("二、多选题", qbm::kMultiChoice, std::move(multi)),
             Group("三、判断题", qbm::kTrueFalse, std::move(judge)),
             Group("四、填空题", qbm::kFillBlank, std::move(fill)),
             Group("五、简答题", qbm::kEssay, std::move(essay)),
             Group("六、论述题", qbm::kDiscourse, std::move(discourse))};
  return t;
}

ConvertedTemplate ConvertTemplate(const TemplateBundle& t) {
  // Zero is what a template without a format_version parses to, so it is accepted like 1.
  if (t.format_version != 0 && t.format_version != 1) {
    throw TemplateError("unsupported format_version");
  }
  // Trimming serves only this check; the header is copied below as given, outer spaces included.
  if (text::TrimSpace(t.bank.name).empty()) throw TemplateError("bank.name required");
  ConvertedTemplate out;
  out.bank = t.bank;
  for (size_t g = 0; g < t.items.size(); ++g) {
    try {
      // All groups write to the same tag map, in template order, which is why a later group wins.
      out.items.push_back(ConvertGroup(t.items[g], g + 1, out.tags_by_question));
    } catch (const TemplateError& e) {
      // Adds the outer index to the message, as in "items[2]: questions[1]: title required". The
      // first failure ends the conversion, so no partial result is returned.
      throw TemplateError("items[" + std::to_string(g) + "]: " + e.what());
    }
  }
  return out;
}

}  // namespace orvella::features::questionbanks::exchange
