/*
 * Turns a stored answer text into a map of values, marks that map against paper items and writes
 * the results as JSON. ParseAnswers and MakeItem prepare the two inputs of GradeSheet, which joins
 * them purely by key text, so the keys built there must match the ones stored with the answers.
 * BuildReviewSheet runs the same marking and then filters its entries. WrapAnswers goes the other
 * way, back to stored text, and EnrichAnswersMedia adds download addresses to a copy of the map.
 * No state is kept between calls.
 */
#include "pkg/examanswer/examanswer.h"

#include <algorithm>
#include <cmath>

#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::examanswer {

namespace qb = questionbankmedia;

namespace {

std::string Trim(std::string_view s) { return text::TrimSpace(s); }

// The trimmed plain text of an answer value; "<nil>" for an absent one.
std::string Norm(const json* v) {
  // The placeholder is not empty, so an absent multiple-choice answer still yields one key,
  // resolved from "<nil>", and not an empty list.
  if (v == nullptr) return "<nil>";
  return Trim(qb::PlainText(*v));
}

// GradeSheet uses this text as both key and question id, and BuildReviewSheet recognises practical
// items by the two being equal.
std::string PracticalKey(int64_t item_id) { return "practical_" + std::to_string(item_id); }

// Joins the text segments without a separator and trims just the ends, so "ab" and "cd " give
// "abcd".
std::string TitleFromSegments(const std::vector<StemSegment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (s.type == "text") out += s.text;
  }
  return Trim(out);
}

// The title segments followed by one "· <text>" line and a break per scoring point with a rubric
// detail or a title.
std::vector<StemSegment> RubricLines(const Item& item) {
  std::vector<StemSegment> out = item.body.title_segments;
  const std::string& raw = item.scoring_points;
  if (raw.empty() || raw == "null") return out;
  const json points = json::parse(raw, nullptr, false);
  // Unreadable scoring points are no error: the title segments alone are returned.
  if (points.is_discarded() || !points.is_array()) return out;
  for (const auto& p : points) {
    if (!p.is_object()) continue;
    std::string detail;
    std::string title;
    for (auto it = p.begin(); it != p.end(); ++it) {
      // Key case is ignored. The object iterates in byte order, so with both "Title" and "title"
      // present the lower-case one is read last and wins.
      const std::string k = text::ToLower(it.key());
      if (k == "rubric_detail" && it.value().is_string()) detail = it.value().get<std::string>();
      if (k == "title" && it.value().is_string()) title = it.value().get<std::string>();
    }
    std::string line = Trim(detail);
    // A blank detail falls back to the title, and a point with neither adds no line and no break.
    // So {"title":"x"} gives "· x" and a break, while {"title":3} gives nothing.
    if (line.empty()) line = Trim(title);
    if (line.empty()) continue;
    StemSegment t;
    t.type = "text";
    t.text = "\u00b7 " + line;
    out.push_back(std::move(t));
    StemSegment br;
    br.type = "break";
    out.push_back(std::move(br));
  }
  return out;
}

// The option keys of a multiple-choice standard answer.
std::vector<std::string> StandardKeys(const qb::CardQuestion& q) {
  std::vector<std::string> out;
  const json& v = q.standard_answer;
  if (v.is_array()) {
    for (const auto& e : v) {
      std::string n = Norm(&e);
      // Elements that trim to nothing are dropped here, while AnswerKeys keeps them; duplicates
      // stay in both.
      if (!n.empty()) out.push_back(qb::ResolveOptionKey(q.options, n));
    }
    return out;
  }
  std::string n = Norm(v.is_null() ? nullptr : &v);
  if (!n.empty()) out.push_back(qb::ResolveOptionKey(q.options, n));
  return out;
}

// The option keys of a multiple-choice answer; empty list elements stay as empty keys.
std::vector<std::string> AnswerKeys(const qb::CardQuestion& q, const json* answer) {
  std::vector<std::string> out;
  if (answer != nullptr && answer->is_array()) {
    // Keeping the empty key makes ["A","B",""] three keys long, so it cannot equal a standard
    // answer of two.
    for (const auto& e : *answer) out.push_back(qb::ResolveOptionKey(q.options, Norm(&e)));
    return out;
  }
  // A value that is not a list counts as a list of one.
  std::string n = Norm(answer);
  if (!n.empty()) out.push_back(qb::ResolveOptionKey(q.options, n));
  return out;
}

// Marks each expected blank as a unit of its own, adding to the sheet's totals, and replaces the
// entry's raw answers with objects keyed by blank id.
void MarkFillBlank(const qb::CardQuestion& q, const json* answer, GradedQuestion& g,
                   GradedSheet& sheet) {
  const std::map<std::string, std::string> expected = qb::FillBlankAnswers(q);
  // The entry then keeps the answers GradeSheet put in, has no "correct", and the totals do not
  // move.
  if (expected.empty()) return;  // nothing to mark against
  std::map<std::string, std::string> given;
  if (answer != nullptr && answer->is_object()) {
    // A bare value is accepted just when one blank is expected, since with more there is no
    // telling which one it fills: "5" for blanks b1 and b2 leaves both unanswered.
    for (auto it = answer->begin(); it != answer->end(); ++it) given[it.key()] = Norm(&it.value());
  } else if (answer != nullptr && !answer->is_null() && expected.size() == 1) {
    std::string n = Norm(answer);
    if (!n.empty()) given[expected.begin()->first] = std::move(n);
  }
  bool all = true;
  for (const auto& [id, want] : expected) {
    auto it = given.find(id);
    // A blank that was not given compares as empty text.
    const std::string got = it == given.end() ? std::string() : Trim(it->second);
    // Compared as trimmed text, not as numbers.
    const bool right = got == Trim(want);
    ++sheet.total_objective;
    if (right) ++sheet.correct_count;
    all = all && right;
  }
  json std_obj = json::object();
  for (const auto& [id, want] : expected) std_obj[id] = want;
  // Holds what was given, including ids that are not expected; with no answer it is {}, so a
  // marked fill-in entry has a user answer even when nothing was sent.
  json user_obj = json::object();
  for (const auto& [id, got] : given) user_obj[id] = got;
  g.standard_answer = std::move(std_obj);
  g.user_answer = std::move(user_obj);
  g.correct = all;
}

// Reals without a fraction (within the exactly representable range) written as integers.
json WholeNumbers(const json& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Up to this bound a double holds each integer exactly and the cast to int64_t cannot
    // overflow. 5.0 becomes 5; 2.5, 1e300 and infinity stay as they are.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
      return json(static_cast<int64_t>(d));
    }
    return v;
  }
  if (v.is_array()) {
    json out = json::array();
    // Lists and objects are rebuilt recursively, so [1.0,{"a":2.0}] becomes [1,{"a":2}].
    for (const auto& e : v) out.push_back(WholeNumbers(e));
    return out;
  }
  if (v.is_object()) {
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = WholeNumbers(it.value());
    return out;
  }
  return v;
}

ojson SegmentsJSON(const std::vector<StemSegment>& segments) { return qb::ToJSON(segments); }

}  // namespace

// ---- Stored form

Answers ParseAnswers(std::string_view raw) {
  Answers out;
  if (raw.empty() || raw == "null") return out;
  const json v = json::parse(raw, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return out;
  // The envelope: a version that is an integer (or absent) and an answers object.
  const json* answers = nullptr;
  // Holds until a member contradicts it. A "version" of "1" or 1.5, or an "answers" that is a
  // list, makes the whole object read as bare answers.
  bool envelope = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string k = text::ToLower(it.key());
    if (k == "version" && !it.value().is_null() && !it.value().is_number_integer())
      envelope = false;
    if (k == "answers") {
      if (it.value().is_object())
        answers = &it.value();
      else if (!it.value().is_null())
        envelope = false;
    }
  }
  // Both conditions are needed: {"12:q1":"o1"} contradicts nothing but has no answers object, so
  // it is read as it stands. The pointer reaches into v, which must outlive the loop below.
  const json& source = envelope && answers != nullptr ? *answers : v;
  for (auto it = source.begin(); it != source.end(); ++it) {
    out[it.key()] = qb::Normalize(it.value());
  }
  return out;
}

std::string WrapAnswers(const Answers& answers) {
  json list = json::object();
  for (const auto& [k, v] : answers) {
    // Parsing turned integers into reals; this turns whole ones back, so a 5 is stored as 5 and
    // not as 5.0.
    list[k] = WholeNumbers(v);
  }
  json envelope = json::object();
  envelope["answers"] = std::move(list);
  envelope["version"] = 1;
  // json sorts its keys, so "answers" comes before "version" whatever the order of assignment.
  // dump throws on strings that are not valid UTF-8.
  return envelope.dump();
}

Item MakeItem(int64_t id, std::string title, std::string_view body_json,
              std::string scoring_points) {
  Item it;
  it.id = id;
  it.title = std::move(title);
  it.body = qb::ParseBody(body_json);
  // Stays raw text here; RubricLines parses it when a practical item is marked.
  it.scoring_points = std::move(scoring_points);
  return it;
}

// ---- Marking

GradedSheet GradeSheet(const std::vector<Item>& items, const Answers& answers) {
  GradedSheet sheet;
  auto find = [&answers](const std::string& key) -> const json* {
    auto it = answers.find(key);
    // A stored null counts as no answer. The pointer reaches into the caller's map, which does not
    // change during marking.
    return it == answers.end() || it->second.is_null() ? nullptr : &it->second;
  };
  // The card question behind each key, the later one when two share a key.
  std::map<std::string, const qb::CardQuestion*> meta;

  for (const auto& item : items) {
    // An item without card questions gives one unmarked entry: it is typed true/false, but
    // "correct" stays unset and the totals do not move.
    if (item.body.card_questions.empty()) {
      GradedQuestion g;
      g.key = PracticalKey(item.id);
      g.item_id = item.id;
      g.question_id = g.key;
      g.type = qb::kTrueFalse;
      g.title = Trim(item.title);
      if (g.title.empty()) g.title = TitleFromSegments(item.body.title_segments);
      if (const json* a = find(g.key)) g.user_answer = *a;
      g.description_segments = RubricLines(item);
      sheet.questions.push_back(std::move(g));
      continue;
    }
    for (const auto& q : item.body.card_questions) {
      GradedQuestion g;
      // Item 12 with question q1 gives "12:q1".
      g.key = std::to_string(item.id) + ":" + q.id;
      g.item_id = item.id;
      g.question_id = q.id;
      g.type = q.type;
      g.title = q.title;
      g.scoring_point_id = q.scoring_point_id;
      const json* answer = find(g.key);
      if (answer != nullptr) g.user_answer = *answer;
      if (!q.standard_answer.is_null()) g.standard_answer = q.standard_answer;
      // Points into the caller's items, which must stay in place until the last loop has run.
      meta[g.key] = &q;

      // Folds "subjective" into "essay" for choosing the branch, neither of which is marked;
      // g.type keeps the original name.
      const std::string& type = q.type == qb::kSubjective ? std::string(qb::kEssay) : q.type;
      if (type == qb::kSingleChoice || type == qb::kTrueFalse) {
        const json* std_answer = q.standard_answer.is_null() ? nullptr : &q.standard_answer;
        // Both sides are resolved, so an answer may name an option by its key or by its text.
        const bool right = qb::ResolveOptionKey(q.options, Norm(std_answer)) ==
                           qb::ResolveOptionKey(q.options, Norm(answer));
        ++sheet.total_objective;
        if (right) ++sheet.correct_count;
        g.correct = right;
      } else if (type == qb::kMultiChoice) {
        std::vector<std::string> want = StandardKeys(q);
        std::vector<std::string> got = AnswerKeys(q, answer);
        // Sorting makes the order of choice irrelevant but keeps duplicates, so ["A","A"] does not
        // match ["A","B"].
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        const bool right = want == got;
        ++sheet.total_objective;
        if (right) ++sheet.correct_count;
        g.correct = right;
      } else if (type == qb::kFillBlank) {
        MarkFillBlank(q, answer, g, sheet);
      }
      sheet.questions.push_back(std::move(g));
    }
  }
  // Runs after all items, so that when two questions share a key, both entries get the texts and
  // weight of the later one. Practical entries are not in meta and keep their rubric lines.
  for (auto& g : sheet.questions) {
    auto it = meta.find(g.key);
    if (it == meta.end()) continue;
    const qb::CardQuestion& q = *it->second;
    g.hint_segments = q.hint_segments;
    g.description_segments = q.description_segments;
    g.explanation_segments = q.explanation_segments;
    g.score_weight = q.score_weight;
  }
  return sheet;
}

ojson ToJSON(const GradedQuestion& q) {
  ojson o{{"key", q.key},
          {"item_id", q.item_id},
          {"question_id", q.question_id},
          {"type", q.type},
          {"title", q.title}};
  // Unset optionals and empty texts or segment lists leave their key out, so a missing "correct"
  // means unmarked, not wrong.
  if (q.user_answer) o["user_answer"] = ojson(*q.user_answer);
  if (q.standard_answer) o["standard_answer"] = ojson(*q.standard_answer);
  if (q.correct) o["correct"] = *q.correct;
  if (!q.scoring_point_id.empty()) o["scoring_point_id"] = q.scoring_point_id;
  if (!q.hint_segments.empty()) o["hint_segments"] = SegmentsJSON(q.hint_segments);
  if (!q.description_segments.empty()) {
    o["description_segments"] = SegmentsJSON(q.description_segments);
  }
  if (!q.explanation_segments.empty()) {
    o["explanation_segments"] = SegmentsJSON(q.explanation_segments);
  }
  if (q.score_weight) o["score_weight"] = *q.score_weight;
  return o;
}

ojson ToJSON(const GradedSheet& s) {
  ojson questions = ojson::array();
  for (const auto& q : s.questions) questions.push_back(ToJSON(q));
  return ojson{{"total_objective", s.total_objective},
               {"correct_count", s.correct_count},
               {"questions", std::move(questions)}};
}

// ---- The review

ReviewSheet BuildReviewSheet(const std::vector<Item>& items, const Answers& answers) {
  GradedSheet graded = GradeSheet(items, answers);
  // The totals are taken before filtering and so cover questions that are not shown.
  ReviewSheet out{.total_objective = graded.total_objective, .correct_count = graded.correct_count};
  for (GradedQuestion& q : graded.questions) {
    // A practical item's entry is keyed by the item alone.
    if (q.question_id == q.key) continue;
    // Entries carry the original type, so "subjective" has to be tested beside "essay".
    const bool subjective =
        q.type == questionbankmedia::kEssay || q.type == questionbankmedia::kSubjective ||
        q.type == questionbankmedia::kDrawing || q.type == questionbankmedia::kDiscourse;
    // An unmarked entry has no value here and does not count as wrong.
    const bool wrong = q.correct.has_value() && !*q.correct;
    if (!subjective && !wrong) continue;
    if (!questionbankmedia::HasSegmentContent(q.explanation_segments)) continue;
    out.questions.push_back(std::move(q));
  }
  return out;
}

ojson ToJSON(const ReviewSheet& s) {
  ojson questions = ojson::array();
  for (const auto& q : s.questions) questions.push_back(ToJSON(q));
  return ojson{{"published", true},
               {"total_objective", s.total_objective},
               {"correct_count", s.correct_count},
               {"questions", std::move(questions)}};
}

// ---- Media answers

Answers EnrichAnswersMedia(MediaUploader* uploader, const Answers& answers) {
  if (uploader == nullptr || answers.empty()) return answers;
  Answers out = answers;
  for (auto& [key, value] : out) {
    // Just the answer value itself is looked at; media objects inside a list are not reached.
    if (!value.is_object()) continue;
    auto k = value.find("object_key");
    if (k == value.end() || !k->is_string() || k->get_ref<const std::string&>().empty()) continue;
    std::string bucket = "videos";
    auto b = value.find("bucket");
    if (b != value.end() && b->is_string() && !b->get_ref<const std::string&>().empty()) {
      bucket = b->get<std::string>();
    }
    // Caught per answer, so one failed address does not stop the rest.
    try {
      // The address is made before the value is touched: a throw leaves any earlier "play_url" in
      // place, and success overwrites it.
      std::string url = uploader->PresignedGetURL(bucket, k->get_ref<const std::string&>());
      value["play_url"] = std::move(url);
    } catch (const std::exception& e) {
      // the answer stays without an address
      log::Warn("answer media address not signed", {{"error", std::string(e.what())}});
    }
  }
  return out;
}

}  // namespace orvella::examanswer
