// Generated paper items of every question kind and answer sheets in every stored shape, for the
// tests that compare a marking with GradeSheet over ParseAnswers: a deterministic generator, the
// same on every platform, so what a test pins stays pinned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::examanswer::testgen {

// The generator: splitmix64.
class Dice {
 public:
  // The seed fixes the whole sequence, so adding, dropping or moving one draw changes the items
  // and sheets generated after it.
  explicit Dice(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be above zero: a remainder by zero is undefined, and a negative n
  // would become a huge unsigned divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    // The vector must not be empty, since Below(0) has no result. The reference points into v, so
    // a temporary list serves only within the expression that builds it.
    return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
  }

 private:
  uint64_t s_;
};

// Gives a complete JSON string, quotes included and inner characters escaped, ready to be joined
// into a larger JSON text.
inline std::string Quote(const std::string& s) { return nlohmann::json(s).dump(); }

// One card question of a generated item: its body text and what a sheet may answer.
struct Card {
  std::string id;
  std::string type;
  std::string json;                  // the card question object
  std::vector<std::string> answers;  // answer values (JSON texts) a sheet picks from
};

inline Card ChoiceCard(Dice& d, const std::string& id, const std::string& type, int n) {
  static const std::vector<std::string> kTexts = {"甲", " 乙 ", "丙", "丁", "A", "对", "错", "1"};
  std::string options = "[";
  // Two entries per option, its id and its text as stored, so that standard answers and sheets
  // refer to options in both ways.
  std::vector<std::string> keys;
  const bool plain = d.Chance(25);  // a list of texts: ids o1, o2, …
  for (int i = 0; i < n; ++i) {
    // Neighbouring options can share a text: i = 0 with a draw of 1 and i = 1 with a draw of 0
    // both take " 乙 ". An answer by text must then go to the first of them.
    const std::string text = kTexts[static_cast<size_t>((i + d.Below(3)) % 8)];
    if (i) options += ",";
    if (plain) {
      options += Quote(text);
      keys.push_back("o" + std::to_string(i + 1));
    } else {
      // An empty id is entered in keys by the option's position instead, "o2" for the second one.
      const std::string oid = d.Chance(15) ? "" : std::string(1, static_cast<char>('A' + i));
      options += "{\"id\":" + Quote(oid) + ",\"text\":" + Quote(text) + "}";
      keys.push_back(oid.empty() ? "o" + std::to_string(i + 1) : oid);
    }
    keys.push_back(text);
  }
  options += "]";
  std::string standard;
  if (type == "multi_choice") {
    // The second key carries a leading space and may repeat the first, so trimming and repeated
    // keys both come into play.
    standard = "[" + Quote(d.Pick(keys)) + "," + Quote(" " + d.Pick(keys)) + "]";
    // A multiple choice may also hold a single text in place of a list, which the marking has to
    // read as one wanted key.
    if (d.Chance(15)) standard = Quote(d.Pick(keys));
  } else {
    standard = d.Chance(10) ? "null" : Quote(d.Pick(keys));
  }
  Card c{id, type, "", {}};
  c.json = "{\"id\":" + Quote(id) + ",\"type\":" + Quote(type) + ",\"title\":" + Quote("题" + id) +
           ",\"options\":" + options + ",\"standard_answer\":" + standard;
  if (d.Chance(60)) c.json += ",\"scoring_point_id\":" + Quote("sp" + std::to_string(d.Below(4)));
  // Appends one digit from 1 to 9, which gives 0.1 to 0.9.
  if (d.Chance(40)) c.json += ",\"difficulty_preset\":0." + std::to_string(1 + d.Below(9));
  if (d.Chance(30)) c.json += ",\"difficulty_level\":\"中\"";
  c.json += "}";
  // Each key is offered bare and with blanks around it; both forms have to resolve to the same
  // option.
  for (const std::string& k : keys) {
    c.answers.push_back(Quote(k));
    c.answers.push_back(Quote(" " + k + " "));
  }
  c.answers.insert(c.answers.end(),
                   {"null", "\"\"", "1", "2.0", "1e0", "true", "[\"A\",\"B\"]", "[\"B\", \"A\"]",
                    "[\"A\",null,1]", "[\"\", \"C\"]", "[]", "{\"x\":\"A\"}", "\"\\u0041\"",
                    "\"\\u4e59\"", "[[\"A\"]]", "-0", "12345678901234567890"});
  return c;
}

inline Card BlankCard(Dice& d, const std::string& id) {
  Card c{id, "fill_blank", "", {}};
  // Picks with equal chance where the expected answers stand: in the stem's segments, in an object
  // by blank ID, in a single text, or nowhere.
  const int form = d.Below(4);
  std::string body =
      "{\"id\":" + Quote(id) + ",\"type\":\"fill_blank\",\"title\":" + Quote("填空" + id);
  if (form == 0) {
    body +=
        ",\"stem_segments\":[{\"type\":\"text\",\"text\":\"电阻\"},"
        "{\"type\":\"blank\",\"id\":\"b1\",\"answer\":\" 10 \"},"
        "{\"type\":\"blank\",\"id\":\"b2\",\"answer\":\"欧\"}]";
  } else if (form == 1) {
    // The number 2 meets sheets that give "2" and 2.0, so the comparison has to hold across JSON
    // types.
    body += ",\"standard_answer\":{\"b1\":\"北\",\"b2\":2}";
  } else if (form == 2) {
    body += ",\"standard_answer\":\" 水 \"";
  }  // form 3: nothing to mark against
  if (d.Chance(50)) body += ",\"scoring_point_id\":" + Quote("sp" + std::to_string(d.Below(4)));
  c.json = body + "}";
  // Picked without regard to the form above, so a sheet may name a blank the question lacks, give
  // a bare text for two blanks, or put null, a list or an object under a blank.
  c.answers = {"{\"b1\":\"10\",\"b2\":\"欧\"}",
               "{\"b1\":\" 10\",\"b2\":\"Ω\"}",
               "{\"b2\":\"欧\",\"b1\":10}",
               "{\"b1\":\"北\",\"b2\":\"2\"}",
               "{\"b1\":\"北\",\"b2\":2.0}",
               "{\"b3\":\"x\"}",
               "{}",
               "\"水\"",
               "\" 水\"",
               "\"火\"",
               "3",
               "[\"水\"]",
               "null",
               "{\"b1\":{\"a\":1}}",
               "{\"b1\":null}",
               "{\"b1\":[1,\"x\"]}",
               "\"\""};
  return c;
}

// Carries no options and no standard answer, and takes no Dice, so building one uses no draw.
inline Card OpenCard(const std::string& id, const std::string& type) {
  return Card{id,
              type,
              "{\"id\":" + Quote(id) + ",\"type\":" + Quote(type) + ",\"title\":\"简答\"}",
              {"\"很长的回答\"", "null", "{\"object_key\":\"k\"}"}};
}

// A generated paper item: its stored columns and its card questions.
struct GenItem {
  struct Columns {
    int64_t id = 0;
    int64_t bank_id = 0;
    std::string title;
    std::string body_json;
    std::string scoring_points;
  } item;
  // Kept beside the body text because AnswersText needs each card's id and its possible answers.
  std::vector<Card> cards;
};

inline GenItem MakeGenItem(Dice& d, int64_t id) {
  GenItem g;
  g.item.id = id;
  g.item.title = d.Chance(20) ? "" : "实验" + std::to_string(id);
  g.item.scoring_points =
      d.Chance(30) ? "[{\"title\":\"读数\",\"rubric_detail\":\"正确读数\"}]" : "[]";
  // Kinds 0 to 4 come up once in ten each; the other five values share the last branch, so half of
  // the items hold a lone choice question.
  const int kind = d.Below(10);
  std::vector<Card>& cards = g.cards;
  if (kind == 0) {
    // a practical item: no card questions
  } else if (kind == 1) {
    cards.push_back(OpenCard(
        "q1", d.Pick(std::vector<std::string>{"essay", "subjective", "drawing", "discourse"})));
    cards.push_back(ChoiceCard(d, "q2", "single_choice", 3));
  } else if (kind == 2) {
    cards.push_back(BlankCard(d, "q1"));
  } else if (kind == 3) {
    cards.push_back(ChoiceCard(d, "q1", "multi_choice", 4));
    cards.push_back(BlankCard(d, "q2"));
  } else if (kind == 4) {
    // Both cards answer to one key, such as "100:q1". AnswersText can write that key once per
    // card, and the later value then counts for both questions.
    cards.push_back(ChoiceCard(d, "q1", "true_false", 2));
    cards.push_back(ChoiceCard(d, "q1", "single_choice", 3));  // a repeated card question id
  } else {
    cards.push_back(ChoiceCard(d, "q1", d.Chance(70) ? "single_choice" : "multi_choice", 4));
  }
  std::string body = "{";
  if (d.Chance(30)) body += "\"title_segments\":[{\"type\":\"text\",\"text\":\"读表\"}],";
  body += "\"card_questions\":[";
  for (size_t i = 0; i < cards.size(); ++i) body += (i ? "," : "") + cards[i].json;
  body += "]}";
  // An item without cards has either no card_questions member or an empty list. The draw is made
  // only when cards is empty, so the order of the two conditions affects the sequence.
  g.item.body_json = cards.empty() && d.Chance(50) ? "{}" : body;
  return g;
}

// An answers document for the sheet of a paper, in one of the stored shapes.
inline std::string AnswersText(Dice& d, const std::vector<GenItem>& items) {
  // Shapes 0 to 9 come up once in twenty each, and 10 to 19 give the regular envelope at the end,
  // which is half of the sheets.
  const int shape = d.Below(20);
  if (shape == 0) return "";
  if (shape == 1) return "null";
  if (shape == 2) return "{\"answers\": {\"1:q1\": ";  // cut short
  if (shape == 3) return "[1, 2]";
  std::string members;
  // The key is quoted here, but the value must already be JSON text.
  auto add = [&](const std::string& key, const std::string& value) {
    members += (members.empty() ? "" : ", ") + Quote(key) + ": " + value;
  };
  for (const GenItem& g : items) {
    if (g.cards.empty()) {
      if (d.Chance(50)) add("practical_" + std::to_string(g.item.id), "\"done\"");
      continue;
    }
    for (const Card& c : g.cards) {
      if (d.Chance(12)) continue;  // not answered
      const std::string key = std::to_string(g.item.id) + ":" + c.id;
      if (d.Chance(4)) add(key, "\"Z\"");  // a key given twice: the later value counts
      add(key, d.Pick(c.answers));
    }
  }
  if (d.Chance(10)) add("999:q1", "\"A\"");
  if (d.Chance(5)) add("1\\u003aq1", "\"A\"");
  const std::string object = "{" + members + "}";
  if (shape == 4) return object;  // bare answers
  // A version that is not an integer means there is no envelope: the outer object is read as bare
  // answers, and its members "answers" and "version" match no question key.
  if (shape == 5) return "{\"answers\": " + object + ", \"version\": 1.5}";
  if (shape == 6) return "{\"Answers\": " + object + "}";
  if (shape == 7) return "{\"answers\": " + object + ", \"version\": \"1\"}";
  if (shape == 8) return "{\"answers\": null, \"version\": 1}";
  if (shape == 9) return "{\"version\": 1, \"answers\": " + object + ", \"note\": 1}";
  return "{\"answers\": " + object + ", \"version\": 1}";
}

}  // namespace orvella::examanswer::testgen
