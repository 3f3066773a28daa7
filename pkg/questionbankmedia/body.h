// The item body of a question bank item: the item's own stem and pictures and its card questions
// (the separately answered questions), with the tolerant parser every reader uses, the option and
// blank helpers, and the object keys of question media. Pure functions; safe from any thread.
//
// An answer sheet addresses a card question as "<item ID>:<question id>" and an item without card
// questions as "practical_<item ID>".
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::questionbankmedia {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A stored medium inside a body. `url` is filled in on every read; a stored value is never relied
// on.
struct Asset {
  std::string bucket;
  std::string object_key;
  std::string content_type;
  int64_t size_bytes = 0;
  std::string file_name;
  std::string url;
};

// One piece of rich text: "text", "blank", "image", "formula" or "break".
struct StemSegment {
  std::string type;
  std::string text;
  bool bold = false;
  bool italic = false;
  std::string id;      // a blank's ID: "b1", "b2", ...
  std::string answer;  // a blank's expected answer
  std::optional<Asset> image;
  std::string latex;
  bool display = false;
};

struct QuestionOption {
  std::string id;  // "o1", "o2", ...
  std::string text;
  std::optional<Asset> image;
  std::vector<StemSegment> content;
};

struct CardQuestion {
  std::string id;  // "q1", "q2", ... within its item
  std::string type;
  std::string title;
  std::vector<QuestionOption> options;
  std::vector<StemSegment> stem_segments;
  json standard_answer;  // null when absent; numbers read as reals
  std::string scoring_point_id;
  std::vector<int64_t> tag_ids;
  std::vector<std::string> tag_names;
  std::optional<double> difficulty_preset;
  std::string difficulty_level;
  std::optional<double> difficulty_auto;
  std::optional<int64_t> difficulty_answered_count;
  std::vector<StemSegment> hint_segments;
  std::vector<StemSegment> description_segments;
  std::vector<StemSegment> explanation_segments;
  std::optional<double> score_weight;
};

struct Body {
  std::vector<StemSegment> title_segments;
  std::vector<Asset> content_images;
  std::vector<Asset> answer_card_images;
  std::vector<CardQuestion> card_questions;
};

// Question types.
inline constexpr char kSingleChoice[] = "single_choice";
inline constexpr char kMultiChoice[] = "multi_choice";
inline constexpr char kTrueFalse[] = "true_false";
inline constexpr char kFillBlank[] = "fill_blank";
inline constexpr char kEssay[] = "essay";
inline constexpr char kSubjective[] = "subjective";  // another name of "essay"
inline constexpr char kDrawing[] = "drawing";
inline constexpr char kDiscourse[] = "discourse";

// Empty text or "null" gives an empty body. The three typed lists are read strictly: invalid
// JSON, a top-level value that is not an object, any type mismatch inside title_segments,
// content_images or answer_card_images, or card_questions that is not a list gives an empty body.
// Each card question is then read on its own (ParseCardQuestion).
Body ParseBody(std::string_view raw);
// A card question read tolerantly: a field of the wrong type stays empty while the others are
// read; a value that is not an object is an empty question. `options`, when present, is read by
// ParseOptionsJSON. The first form reads stored text, the second a value already parsed.
CardQuestion ParseCardQuestion(std::string_view raw);
CardQuestion ParseCardQuestionValue(const ojson& value);
// A list of texts (ids "o1", "o2", ... by position, texts unchanged) or a list of option objects
// (an empty id becomes "o" and the 1-based position); anything else gives no options.
std::vector<QuestionOption> ParseOptionsJSON(const ojson& value);
// The same over stored text: empty text, "null" and unreadable JSON give no options.
std::vector<QuestionOption> ParseOptionsJSON(std::string_view raw);
inline std::vector<QuestionOption> ParseOptionsJSON(const std::string& raw) {
  return ParseOptionsJSON(std::string_view(raw));
}
inline std::vector<QuestionOption> ParseOptionsJSON(const char* raw) {
  return ParseOptionsJSON(std::string_view(raw));
}

// The body in its stored form: keys in the body format's order, empty keys left out.
ojson ToJSON(const Body& b);
ojson ToJSON(const CardQuestion& q);
ojson ToJSON(const StemSegment& s);
ojson ToJSON(const QuestionOption& o);
ojson ToJSON(const Asset& a);
ojson ToJSON(const std::vector<StemSegment>& segments);

// The option key of an answer: the trimmed answer; "" for an empty one; else the first option
// whose trimmed id, or else trimmed text, equals it gives its id (its text when the id is empty);
// no match gives the trimmed answer itself.
std::string ResolveOptionKey(const std::vector<QuestionOption>& options, std::string_view answer);
// The expected answer of each blank: the stem's "blank" segments with an id (trimmed answers);
// when none, an object standard answer (each member's plain text, trimmed) or a non-blank text
// standard answer under "b1"; else empty.
std::map<std::string, std::string> FillBlankAnswers(const CardQuestion& q);
// Whether the segments show anything: a "blank", "break" or "image" segment, a "text" segment
// with non-blank text or a "formula" segment with non-blank latex.
bool HasSegmentContent(const std::vector<StemSegment>& segments);
// Comma-separated decimal IDs, each trimmed; parts that are not integers above 0 are skipped.
std::vector<int64_t> ParseTagIDsQuery(std::string_view text);

// Card tags: the tag IDs one card question of a bank carries, as its body holds them.
struct CardTagLink {
  std::string card_question_id;
  std::vector<int64_t> tag_ids;  // as stored, repeats included
};
// One item's body, named for tag extraction.
struct ItemTagSource {
  std::string body_json;
};
// For each item in order, for each of its card questions in order with a non-empty id and at
// least one tag ID: that id with its tag IDs. An id shared by several items comes once per item.
std::vector<CardTagLink> ExtractCardTagLinks(const std::vector<ItemTagSource>& items);
// For exports that carry tags by name: each card question with tag IDs gets `tag_names`, the
// names of its IDs found in the map with a non-blank name (in the IDs' order, as stored), and
// loses its `tag_ids` (IDs the map lacks are dropped). No body or an empty map changes nothing.
void ApplyTagNamesToBody(Body* body, const std::map<int64_t, std::string>& names_by_id);
// For the matching imports: each card question with tag names gets `tag_ids`, the IDs of its
// names (each trimmed before the lookup) in the names' order, and loses its `tag_names` (names
// the map lacks are dropped). No body changes nothing.
void ResolveTagNamesInBody(Body* body, const std::map<std::string, int64_t>& ids_by_name);

// The plain text form of a JSON value: a text unchanged, a number in its shortest form (with an
// exponent from 1e+06 and below 1e-04), true/false, "<nil>" for null, a list as "[a b]", an
// object as "map[k:v k2:v2]" in key order.
std::string PlainText(const json& v);
// A JSON value with every number as a real and every object's keys sorted: the form in which
// answers and standard answers are compared and written back.
json Normalize(const ojson& v);
json Normalize(const json& v);

// Object keys of question media: "question-banks/<bank>/<name>.<ext>" and
// "question-pool/<item>/<name>.<ext>"; one leading dot of the extension is removed and an empty
// extension becomes "bin".
std::string BuildObjectKey(int64_t bank_id, std::string_view name, std::string_view ext);
std::string BuildPoolObjectKey(int64_t pool_item_id, std::string_view name, std::string_view ext);
// A media object key outside the folder of the bank or pool item it is given for.
class InvalidObjectKey : public std::invalid_argument {
 public:
  InvalidObjectKey() : std::invalid_argument("invalid object key prefix") {}
};
// Accept a key under "question-banks/<bank>/" ("question-pool/<item>/"), the slash included, so a
// key of bank 70 is refused for bank 7. Throw InvalidObjectKey otherwise.
void ValidateObjectKey(int64_t bank_id, std::string_view object_key);
void ValidatePoolObjectKey(int64_t pool_item_id, std::string_view object_key);
inline constexpr char kMediaBucket[] = "videos";
inline constexpr char kBankKeyPrefix[] = "question-banks/";
inline constexpr char kPoolKeyPrefix[] = "question-pool/";

}  // namespace orvella::questionbankmedia
