/*
 * Turns the stored JSON of a question body into records and back, with helpers for answers, tags
 * and storage keys. A Decoder walks the parsed JSON, and its strict or lenient mode decides
 * whether one wrong type empties the whole result or leaves one field at its default. ParseBody
 * reads the body's own lists strictly and passes each card to ParseCardQuestionValue, which is
 * lenient but hands the options to the strict ParseOptionsJSON. Bad input ends as an empty result,
 * so callers cannot tell it from empty input. The ToJSON overloads nest as the records do and
 * leave out most empty fields.
 */
#include "pkg/questionbankmedia/body.h"

#include <limits>

#include "pkg/text/text.h"

namespace orvella::questionbankmedia {

namespace {

// A value of the wrong JSON type for its field.
struct Mismatch {};

// Reads JSON values into the body's records. Strict: a mismatch anywhere throws Mismatch.
// Lenient: a field of the wrong type keeps its default while the other fields are read (a list
// with one wrong element stays empty as a whole).
struct Decoder {
  // Set once when a decoder is made; nested reads go through the same object, so the mode holds at
  // every depth.
  bool strict = true;

  template <class F>
  void Field(F&& f) const {
    // Strict mode lets the Mismatch travel up to the function that made the decoder. Lenient mode
    // stops it here, at the innermost enclosing Field. The callbacks assign only after their read
    // has finished, so a failed read leaves the target untouched.
    if (strict) {
      f();
      return;
    }
    try {
      f();
    } catch (const Mismatch&) {
      // lenient: the field keeps its default
    }
  }

  static std::string Str(const ojson& v) {
    if (!v.is_string()) throw Mismatch{};
    return v.get<std::string>();
  }
  static bool Bool(const ojson& v) {
    if (!v.is_boolean()) throw Mismatch{};
    return v.get<bool>();
  }
  static int64_t Int(const ojson& v) {
    if (v.is_number_integer()) {
      // The parser holds non-negative whole numbers as unsigned. Values above the int64_t maximum
      // are refused, since the conversion would otherwise wrap to a negative number.
      if (v.is_number_unsigned() &&
          v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        throw Mismatch{};
      }
      return v.get<int64_t>();
    }
    // Fractions end here, and so does 2.0, which the library holds as a float.
    throw Mismatch{};
  }
  static double Real(const ojson& v) {
    if (!v.is_number()) throw Mismatch{};
    return v.get<double>();
  }

  // Calls f(key-matched field name, value) for each member of an object, in document order;
  // a null member is skipped (it leaves the field as it is).
  template <class F>
  static void Members(const ojson& v, F&& f) {
    // Thrown in lenient mode as well, as this check is not inside a Field of its own. The caller's
    // Field catches it, so an image that is not an object leaves the image unset.
    if (!v.is_object()) throw Mismatch{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_null()) continue;
      // Keys are lowered before they are passed on, so the names compared in the callbacks must be
      // lower case. When two spellings of one name occur, such as "ID" and "id", the later one
      // overwrites the earlier.
      f(text::ToLower(it.key()), it.value());
    }
  }

  template <class T, class R>
  std::vector<T> List(const ojson& v, R&& read) const {
    if (!v.is_array()) throw Mismatch{};
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      if (e.is_null()) {
        // A null element becomes a default element and keeps its place: [5,null] read as whole
        // numbers gives 5 and 0.
        out.emplace_back();
        continue;
      }
      // A Mismatch from read leaves the function before out is returned, so a list is never
      // delivered in part.
      out.push_back(read(e));
    }
    return out;
  }

  Asset ReadAsset(const ojson& v) const {
    // The record is built locally and returned whole. In lenient mode a wrong "size_bytes" leaves
    // that member at its default while the bucket and key are kept.
    Asset a;
    Members(v, [&](const std::string& k, const ojson& x) {
      if (k == "bucket")
        Field([&] { a.bucket = Str(x); });
      else if (k == "object_key")
        Field([&] { a.object_key = Str(x); });
      else if (k == "content_type")
        Field([&] { a.content_type = Str(x); });
      else if (k == "size_bytes")
        Field([&] { a.size_bytes = Int(x); });
      else if (k == "file_name")
        Field([&] { a.file_name = Str(x); });
      else if (k == "url")
        Field([&] { a.url = Str(x); });
    });
    return a;
  }

  StemSegment ReadSegment(const ojson& v) const {
    StemSegment s;
    Members(v, [&](const std::string& k, const ojson& x) {
      if (k == "type")
        Field([&] { s.type = Str(x); });
      else if (k == "text")
        Field([&] { s.text = Str(x); });
      else if (k == "bold")
        Field([&] { s.bold = Bool(x); });
      else if (k == "italic")
        Field([&] { s.italic = Bool(x); });
      else if (k == "id")
        Field([&] { s.id = Str(x); });
      else if (k == "answer")
        Field([&] { s.answer = Str(x); });
      else if (k == "image")
        Field([&] { s.image = ReadAsset(x); });
      else if (k == "latex")
        Field([&] { s.latex = Str(x); });
      else if (k == "display")
        Field([&] { s.display = Bool(x); });
    });
    return s;
  }

  // The element reader belongs to this decoder, so a segment with a wrong "bold" survives in
  // lenient mode, while an element that is not an object fails the whole list.
  std::vector<StemSegment> Segments(const ojson& v) const {
    return List<StemSegment>(v, [&](const ojson& e) { return ReadSegment(e); });
  }
  std::vector<Asset> Assets(const ojson& v) const {
    return List<Asset>(v, [&](const ojson& e) { return ReadAsset(e); });
  }

  QuestionOption ReadOption(const ojson& v) const {
    QuestionOption o;
    Members(v, [&](const std::string& k, const ojson& x) {
      if (k == "id")
        Field([&] { o.id = Str(x); });
      else if (k == "text")
        Field([&] { o.text = Str(x); });
      else if (k == "image")
        Field([&] { o.image = ReadAsset(x); });
      else if (k == "content")
        Field([&] { o.content = Segments(x); });
    });
    return o;
  }
};

void FillOptionIDs(std::vector<QuestionOption>& options) {
  for (size_t i = 0; i < options.size(); ++i) {
    // Ids count from 1 by position, not by the number of gaps: options with ids "x" and "" become
    // "x" and "o2".
    if (options[i].id.empty()) options[i].id = "o" + std::to_string(i + 1);
  }
}

bool IsJSONNullText(std::string_view raw) { return raw == "null"; }

std::string Trim(std::string_view s) { return text::TrimSpace(s); }

// Appends to out so that nested values share one string. Strings go in without quotes or escapes,
// so the text is for display and comparison and cannot be read back. An object with "a" null and
// "b" holding "x" and true gives "map[a:<nil> b:[x true]]".
void PlainTextTo(const json& v, std::string& out) {
  switch (v.type()) {
    case json::value_t::null:
      out += "<nil>";
      break;
    case json::value_t::string:
      out += v.get_ref<const std::string&>();
      break;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      out += text::FormatFloat(v.get<double>());
      break;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        PlainTextTo(e, out);
      }
      out += ']';
      break;
    }
    case json::value_t::object: {
      out += "map[";
      bool first = true;
      // This JSON type keeps its keys sorted, so equal objects give equal text whatever order they
      // were written in.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        out += it.key();
        out += ':';
        PlainTextTo(it.value(), out);
      }
      out += ']';
      break;
    }
    default:
      break;
  }
}

// Rebuilds a value as plain json, whichever of the two JSON types it came from. Every number
// becomes a double, so 3 and 3.0 end up as the same kind of value, and object keys lose their
// document order and become sorted.
template <class J>
json NormalizeAny(const J& v) {
  switch (v.type()) {
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
    case J::value_t::number_float:
      return json(v.template get<double>());
    case J::value_t::array: {
      json out = json::array();
      for (const auto& e : v) out.push_back(NormalizeAny(e));
      return out;
    }
    case J::value_t::object: {
      json out = json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = NormalizeAny(it.value());
      return out;
    }
    case J::value_t::string:
      return json(v.template get<std::string>());
    case J::value_t::boolean:
      return json(v.template get<bool>());
    default:
      // Null ends here, as does any kind not handled above.
      return json();
  }
}

std::string ObjectKey(std::string_view prefix, int64_t id, std::string_view name,
                      std::string_view ext) {
  // Drops one leading dot, so "png" and ".png" give the same key. With id 7 and name "fig" the
  // prefix is followed by "7/fig.png"; an extension that is empty or just "." gives "7/fig.bin".
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string out(prefix);
  out += std::to_string(id);
  out += '/';
  out += name;
  out += '.';
  out += ext.empty() ? std::string_view("bin") : ext;
  return out;
}

}  // namespace

// ---- Parsing

std::vector<QuestionOption> ParseOptionsJSON(const ojson& value) {
  if (!value.is_array()) return {};
  // Decides between the two accepted forms: a list of plain strings, or a list of option objects.
  // An empty array counts as all strings and gives an empty result.
  bool all_strings = true;
  for (const auto& e : value) {
    if (!e.is_string()) {
      all_strings = false;
      break;
    }
  }
  std::vector<QuestionOption> out;
  if (all_strings) {
    for (size_t i = 0; i < value.size(); ++i) {
      QuestionOption o;
      // Plain strings carry no id, so they get "o1", "o2" and so on by position, the same scheme
      // as FillOptionIDs.
      o.id = "o" + std::to_string(i + 1);
      o.text = value[i].get<std::string>();
      out.push_back(std::move(o));
    }
    return out;
  }
  try {
    Decoder strict{true};
    // A list that mixes strings with objects fails here, because a string is not an object, and
    // the result is empty. A null element passes as an empty option and gets its id below.
    out = strict.List<QuestionOption>(value, [&](const ojson& e) { return strict.ReadOption(e); });
  } catch (const Mismatch&) {
    return {};
  }
  FillOptionIDs(out);
  return out;
}

std::vector<QuestionOption> ParseOptionsJSON(std::string_view raw) {
  // An early exit only; other text that is not an array also ends as an empty list.
  if (raw.empty() || IsJSONNullText(raw)) return {};
  const ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded()) return {};
  return ParseOptionsJSON(v);
}

CardQuestion ParseCardQuestionValue(const ojson& value) {
  CardQuestion q;
  if (!value.is_object()) return q;
  const Decoder d{false};
  // Points into value and is read after the walk, within this call, so value must stay alive and
  // unchanged until then.
  const ojson* options = nullptr;
  Decoder::Members(value, [&](const std::string& k, const ojson& x) {
    if (k == "id")
      d.Field([&] { q.id = Decoder::Str(x); });
    else if (k == "type")
      d.Field([&] { q.type = Decoder::Str(x); });
    else if (k == "title")
      d.Field([&] { q.title = Decoder::Str(x); });
    else if (k == "options")
      options = &x;
    else if (k == "stem_segments")
      d.Field([&] { q.stem_segments = d.Segments(x); });
    else if (k == "standard_answer")
      q.standard_answer = Normalize(x);
    else if (k == "scoring_point_id")
      d.Field([&] { q.scoring_point_id = Decoder::Str(x); });
    else if (k == "tag_ids") {
      // One wrong id drops the entire tag list, since List fails as a whole; the other fields of
      // the question are still read.
      d.Field(
          [&] { q.tag_ids = d.List<int64_t>(x, [](const ojson& e) { return Decoder::Int(e); }); });
    } else if (k == "tag_names") {
      d.Field([&] {
        q.tag_names = d.List<std::string>(x, [](const ojson& e) { return Decoder::Str(e); });
      });
    } else if (k == "difficulty_preset")
      d.Field([&] { q.difficulty_preset = Decoder::Real(x); });
    else if (k == "difficulty_level")
      d.Field([&] { q.difficulty_level = Decoder::Str(x); });
    else if (k == "difficulty_auto")
      d.Field([&] { q.difficulty_auto = Decoder::Real(x); });
    else if (k == "difficulty_answered_count") {
      d.Field([&] { q.difficulty_answered_count = Decoder::Int(x); });
    } else if (k == "hint_segments")
      d.Field([&] { q.hint_segments = d.Segments(x); });
    else if (k == "description_segments")
      d.Field([&] { q.description_segments = d.Segments(x); });
    else if (k == "explanation_segments")
      d.Field([&] { q.explanation_segments = d.Segments(x); });
    else if (k == "score_weight")
      d.Field([&] { q.score_weight = Decoder::Real(x); });
  });
  // A present "options" (null included) is read on its own, in either form.
  if (options != nullptr) q.options = ParseOptionsJSON(*options);
  return q;
}

CardQuestion ParseCardQuestion(std::string_view raw) {
  if (raw.empty()) return {};
  ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded()) return {};
  // An array or a bare number parses well but is no object, and gives an empty question.
  return ParseCardQuestionValue(v);
}

Body ParseBody(std::string_view raw) {
  if (raw.empty() || IsJSONNullText(raw)) return {};
  const ojson v = ojson::parse(raw, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return {};
  Body b;
  // Cards are only noted during the strict walk and decoded after it, so a wrong type inside a
  // card cannot empty the body. The pointers refer into v, which therefore has to outlive the loop
  // at the end.
  std::vector<const ojson*> cards;
  try {
    const Decoder d{true};
    Decoder::Members(v, [&](const std::string& k, const ojson& x) {
      if (k == "title_segments")
        b.title_segments = d.Segments(x);
      else if (k == "content_images")
        b.content_images = d.Assets(x);
      else if (k == "answer_card_images")
        b.answer_card_images = d.Assets(x);
      else if (k == "card_questions") {
        if (!x.is_array()) throw Mismatch{};
        // The key may occur twice in different letter case; the later list then replaces the
        // earlier one instead of adding to it.
        cards.clear();
        for (const auto& e : x) cards.push_back(&e);
      }
    });
  } catch (const Mismatch&) {
    // Returns a fresh body, not b, so lists read before the mismatch are dropped as well.
    return {};
  }
  b.card_questions.reserve(cards.size());
  // A card that is null or no object still yields an empty question, so card positions match the
  // stored list.
  for (const ojson* c : cards) b.card_questions.push_back(ParseCardQuestionValue(*c));
  return b;
}

// ---- Encoding

ojson ToJSON(const Asset& a) {
  // These two keys are always written, even when empty; the others appear only with a value, and a
  // size of 0 counts as none.
  ojson o{{"bucket", a.bucket}, {"object_key", a.object_key}};
  if (!a.content_type.empty()) o["content_type"] = a.content_type;
  if (a.size_bytes != 0) o["size_bytes"] = a.size_bytes;
  if (!a.file_name.empty()) o["file_name"] = a.file_name;
  if (!a.url.empty()) o["url"] = a.url;
  return o;
}

ojson ToJSON(const StemSegment& s) {
  ojson o{{"type", s.type}};
  if (!s.text.empty()) o["text"] = s.text;
  // False is left out rather than written; a reader that finds no key falls back on its default.
  if (s.bold) o["bold"] = true;
  if (s.italic) o["italic"] = true;
  if (!s.id.empty()) o["id"] = s.id;
  if (!s.answer.empty()) o["answer"] = s.answer;
  if (s.image) o["image"] = ToJSON(*s.image);
  if (!s.latex.empty()) o["latex"] = s.latex;
  if (s.display) o["display"] = true;
  return o;
}

ojson ToJSON(const std::vector<StemSegment>& segments) {
  ojson out = ojson::array();
  for (const auto& s : segments) out.push_back(ToJSON(s));
  return out;
}

ojson ToJSON(const QuestionOption& o) {
  ojson out = ojson::object();
  if (!o.id.empty()) out["id"] = o.id;
  if (!o.text.empty()) out["text"] = o.text;
  if (o.image) out["image"] = ToJSON(*o.image);
  if (!o.content.empty()) out["content"] = ToJSON(o.content);
  return out;
}

ojson ToJSON(const CardQuestion& q) {
  ojson o{{"id", q.id}, {"type", q.type}, {"title", q.title}};
  if (!q.options.empty()) {
    ojson list = ojson::array();
    for (const auto& opt : q.options) list.push_back(ToJSON(opt));
    o["options"] = std::move(list);
  }
  if (!q.stem_segments.empty()) o["stem_segments"] = ToJSON(q.stem_segments);
  // The answer was normalised when read, so its object keys come out sorted rather than in their
  // first order.
  if (!q.standard_answer.is_null()) o["standard_answer"] = ojson(q.standard_answer);
  if (!q.scoring_point_id.empty()) o["scoring_point_id"] = q.scoring_point_id;
  if (!q.tag_ids.empty()) o["tag_ids"] = q.tag_ids;
  if (!q.tag_names.empty()) o["tag_names"] = q.tag_names;
  // The optional numbers are tested for presence, so a stored 0 is written and survives the next
  // read.
  if (q.difficulty_preset) o["difficulty_preset"] = *q.difficulty_preset;
  if (!q.difficulty_level.empty()) o["difficulty_level"] = q.difficulty_level;
  if (q.difficulty_auto) o["difficulty_auto"] = *q.difficulty_auto;
  if (q.difficulty_answered_count) o["difficulty_answered_count"] = *q.difficulty_answered_count;
  if (!q.hint_segments.empty()) o["hint_segments"] = ToJSON(q.hint_segments);
  if (!q.description_segments.empty()) o["description_segments"] = ToJSON(q.description_segments);
  if (!q.explanation_segments.empty()) o["explanation_segments"] = ToJSON(q.explanation_segments);
  if (q.score_weight) o["score_weight"] = *q.score_weight;
  return o;
}

ojson ToJSON(const Body& b) {
  // Starting from an explicit object makes an empty body dump as {} and not as null.
  ojson o = ojson::object();
  if (!b.title_segments.empty()) o["title_segments"] = ToJSON(b.title_segments);
  if (!b.content_images.empty()) {
    ojson list = ojson::array();
    for (const auto& a : b.content_images) list.push_back(ToJSON(a));
    o["content_images"] = std::move(list);
  }
  if (!b.answer_card_images.empty()) {
    ojson list = ojson::array();
    for (const auto& a : b.answer_card_images) list.push_back(ToJSON(a));
    o["answer_card_images"] = std::move(list);
  }
  if (!b.card_questions.empty()) {
    ojson list = ojson::array();
    for (const auto& q : b.card_questions) list.push_back(ToJSON(q));
    o["card_questions"] = std::move(list);
  }
  return o;
}

// ---- Helpers

std::string ResolveOptionKey(const std::vector<QuestionOption>& options, std::string_view answer) {
  const std::string a = Trim(answer);
  if (a.empty()) return a;
  for (const auto& o : options) {
    // Options are tried in order, each by id and by text, so an earlier option's text wins over a
    // later option's id. The comparison is trimmed, but the stored id or text is returned as it
    // stands.
    if (Trim(o.id) == a || Trim(o.text) == a) return o.id.empty() ? o.text : o.id;
  }
  // An answer that matches no option is passed back trimmed, not rejected.
  return a;
}

std::map<std::string, std::string> FillBlankAnswers(const CardQuestion& q) {
  std::map<std::string, std::string> out;
  for (const auto& s : q.stem_segments) {
    // A blank with an empty answer is recorded too, and that alone keeps the standard answer below
    // from being used. When an id repeats, the last segment wins.
    if (s.type == "blank" && !s.id.empty()) out[s.id] = Trim(s.answer);
  }
  if (!out.empty()) return out;
  const json& std_answer = q.standard_answer;
  if (std_answer.is_object()) {
    for (auto it = std_answer.begin(); it != std_answer.end(); ++it) {
      // Values need not be strings: a list holding "x" and "y" becomes "[x y]".
      out[it.key()] = Trim(PlainText(it.value()));
    }
  } else if (std_answer.is_string()) {
    std::string t = Trim(std_answer.get_ref<const std::string&>());
    // A lone string has no blank id to go with, so it is filed under the fixed id "b1".
    if (!t.empty()) out["b1"] = std::move(t);
  }
  return out;
}

bool HasSegmentContent(const std::vector<StemSegment>& segments) {
  for (const auto& s : segments) {
    // Blanks, breaks and images count by their type alone; text and formulas need something
    // besides white space.
    if (s.type == "blank" || s.type == "break" || s.type == "image") return true;
    if (s.type == "text" && !Trim(s.text).empty()) return true;
    if (s.type == "formula" && !Trim(s.latex).empty()) return true;
  }
  return false;
}

std::vector<int64_t> ParseTagIDsQuery(std::string_view in) {
  std::vector<int64_t> out;
  if (in.empty()) return out;
  for (const auto& part : text::Split(in, ",")) {
    std::optional<int64_t> v = text::ParseInt64(Trim(part));
    // Parts that are no number or not positive are skipped without failing the rest: "3, 0,-1,5"
    // gives 3 and 5. Order and repeats are kept.
    if (v && *v > 0) out.push_back(*v);
  }
  return out;
}

std::vector<CardTagLink> ExtractCardTagLinks(const std::vector<ItemTagSource>& items) {
  std::vector<CardTagLink> out;
  for (const ItemTagSource& item : items) {
    // The loop may run over a member of the temporary body because direct member access extends
    // the temporary's life. Getting the list through a function call on the temporary would not do
    // so before C++23. A body that cannot be read adds no links.
    for (const CardQuestion& q : ParseBody(item.body_json).card_questions) {
      if (q.id.empty() || q.tag_ids.empty()) continue;
      out.push_back({q.id, q.tag_ids});
    }
  }
  return out;
}

void ApplyTagNamesToBody(Body* body, const std::map<int64_t, std::string>& names_by_id) {
  // Without any names the body is left alone, ids included, instead of having its tags emptied.
  if (body == nullptr || names_by_id.empty()) return;
  for (CardQuestion& q : body->card_questions) {
    if (q.tag_ids.empty()) continue;
    std::vector<std::string> names;
    for (int64_t id : q.tag_ids) {
      auto it = names_by_id.find(id);
      if (it != names_by_id.end() && !Trim(it->second).empty()) names.push_back(it->second);
    }
    q.tag_names = std::move(names);
    // Ids are cleared even when some had no name, so a question carries one form or the other.
    // Questions without ids were skipped above and keep the names they have.
    q.tag_ids.clear();
  }
}

void ResolveTagNamesInBody(Body* body, const std::map<std::string, int64_t>& ids_by_name) {
  if (body == nullptr) return;
  for (CardQuestion& q : body->card_questions) {
    if (q.tag_names.empty()) continue;
    std::vector<int64_t> ids;
    for (const std::string& name : q.tag_names) {
      // The name is trimmed for the lookup, so the map's keys have to be trimmed too. Names
      // without an entry are dropped, and the ids found replace those already on the question.
      auto it = ids_by_name.find(Trim(name));
      if (it != ids_by_name.end()) ids.push_back(it->second);
    }
    q.tag_ids = std::move(ids);
    q.tag_names.clear();
  }
}

std::string PlainText(const json& v) {
  std::string out;
  PlainTextTo(v, out);
  return out;
}

json Normalize(const ojson& v) { return NormalizeAny(v); }
json Normalize(const json& v) { return NormalizeAny(v); }

std::string BuildObjectKey(int64_t bank_id, std::string_view name, std::string_view ext) {
  return ObjectKey(kBankKeyPrefix, bank_id, name, ext);
}

std::string BuildPoolObjectKey(int64_t pool_item_id, std::string_view name, std::string_view ext) {
  return ObjectKey(kPoolKeyPrefix, pool_item_id, name, ext);
}

namespace {

void CheckKeyPrefix(std::string_view prefix, int64_t id, std::string_view key) {
  // The closing slash is part of the comparison; without it the folder of id 1 would also accept
  // keys of id 12.
  const std::string folder = std::string(prefix) + std::to_string(id) + "/";
  // A key shorter than the folder is no special case: substr stops at its end and the comparison
  // fails.
  if (key.substr(0, folder.size()) != folder) throw InvalidObjectKey();
}

}  // namespace

void ValidateObjectKey(int64_t bank_id, std::string_view object_key) {
  CheckKeyPrefix(kBankKeyPrefix, bank_id, object_key);
}

void ValidatePoolObjectKey(int64_t pool_item_id, std::string_view object_key) {
  CheckKeyPrefix(kPoolKeyPrefix, pool_item_id, object_key);
}

}  // namespace orvella::questionbankmedia
