/*
 * Turns wrong-book rows into JSON items that also carry the content of the question they refer to.
 * Each row is looked up as a card question, whose stored JSON is read into segment lists and
 * options, and pictures in them get download URLs when a media service is given. The row comes
 * first: the card fills in only a blank title or type and adds the lists that have entries.
 * Content is optional, so a failed lookup, unreadable JSON or a failure to resolve URLs leaves a
 * plainer item and does not lose the row.
 */
#include "internal/services/exams/wrongbook/enrich.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/roster/wrong_questions_json.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "platform/log/log.h"

namespace orvella::examwrongbook {
namespace {

using ojson = nlohmann::ordered_json;

// A segment list of a card question; anything but a list reads as none.
ojson Segments(const ojson& question, const char* key) {
  // On a value that is not an object, find returns end(), so a card whose JSON could not be parsed
  // also ends up with an empty list.
  auto it = question.find(key);
  if (it == question.end() || !it->is_array()) return ojson::array();
  return *it;
}

// Options are either texts (IDs "o1", "o2", ... in order) or records (a record without an ID
// gets "o" and its position).
ojson Options(const ojson& question) {
  ojson out = ojson::array();
  auto it = question.find("options");
  if (it == question.end() || !it->is_array()) return out;
  int position = 0;
  for (const ojson& option : *it) {
    // Counts skipped entries too, so an ID reflects the place in the stored list: "A", 7, "C"
    // gives o1 and o3.
    ++position;
    std::string fallback_id = "o" + std::to_string(position);
    if (option.is_string()) {
      out.push_back(ojson{{"id", fallback_id}, {"text", option}});
    } else if (option.is_object()) {
      ojson copy = option;
      auto id = copy.find("id");
      // An ID that is not a string, such as the number 3, is replaced as well, so each option
      // leaves here with a non-empty text ID.
      if (id == copy.end() || !id->is_string() || id->get<std::string>().empty()) {
        copy["id"] = fallback_id;
      }
      out.push_back(std::move(copy));
    }
  }
  return out;
}

// Missing, null and non-text values all read as empty; without the type check, get would throw on
// them.
std::string TextOf(const ojson& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A stored picture ({"bucket", "object_key", …}) with its download URL set; unchanged when the
// service gives none.
void SetPictureURL(ojson& image, const questionbankmedia::QuestionMedia& media) {
  if (!image.is_object()) return;
  questionbankmedia::Asset a;
  a.bucket = TextOf(image, "bucket");
  a.object_key = TextOf(image, "object_key");
  a.url = TextOf(image, "url");
  std::string url = media.ResolveURL(a);
  // An empty answer must not overwrite a URL that was stored with the picture.
  if (!url.empty()) image["url"] = std::move(url);
}

// The segments as stored, each picture ("image") with its download URL.
ojson WithSegmentURLs(ojson segments, const questionbankmedia::QuestionMedia& media) {
  // Works on the by-value parameter, so the caller's list changes only if it was moved in.
  for (ojson& s : segments) {
    if (s.is_object() && s.contains("image")) SetPictureURL(s["image"], media);
  }
  return segments;
}

// The options, each picture and the pictures of its content segments with their download URLs.
ojson WithOptionURLs(ojson options, const questionbankmedia::QuestionMedia& media) {
  for (ojson& o : options) {
    if (!o.is_object()) continue;
    if (o.contains("image")) SetPictureURL(o["image"], media);
    if (o.contains("content") && o["content"].is_array()) {
      // The list is moved out and the result put back in its place, which spares a copy of the
      // nested segments.
      o["content"] = WithSegmentURLs(std::move(o["content"]), media);
    }
  }
  return options;
}

}  // namespace

CardContent ReadCardContent(const repository::CardQuestion& card,
                            const questionbankmedia::QuestionMedia* media) {
  // With exceptions turned off, broken JSON gives a discarded value instead of a throw, and all
  // four lists below come out empty.
  const ojson question = ojson::parse(card.json, nullptr, false);
  CardContent out{.explanation_segments = Segments(question, "explanation_segments"),
                  .hint_segments = Segments(question, "hint_segments"),
                  .stem_segments = Segments(question, "stem_segments"),
                  .options = Options(question)};
  if (media == nullptr) return out;
  try {
    // Passes copies, not moves: if resolving throws midway, `out` is still whole for the catch
    // branch, and the result never mixes resolved and unresolved lists.
    CardContent linked{.explanation_segments = WithSegmentURLs(out.explanation_segments, *media),
                       .hint_segments = WithSegmentURLs(out.hint_segments, *media),
                       .stem_segments = WithSegmentURLs(out.stem_segments, *media),
                       .options = WithOptionURLs(out.options, *media)};
    return linked;
  } catch (const std::exception& e) {
    log::Warn("wrong-book media addresses not signed", {{"error", std::string(e.what())}});
    return out;  // media addresses are optional; the content stays as read
  }
}

ojson EnrichWrongQuestion(repository::Store& store, const repository::WrongQuestion& row,
                          const questionbankmedia::QuestionMedia* media) {
  ojson item = repository::ToJSON(row);
  item["mastered"] = row.mastered_at.has_value();
  std::optional<repository::CardQuestion> card;
  try {
    // A lookup that throws is logged as a skipped step and then treated like a question that was
    // not found.
    card =
        repository::LookupCardQuestion(store, row.question_bank_id, row.item_id, row.question_id);
  } catch (const std::exception& e) {
    repository::SkipStep("read wrong-book question", e,
                         {{"question_bank_id", row.question_bank_id.value_or(0)}});
    card.reset();  // the question is shown without its content
  }
  if (!card) return item;
  CardContent content = ReadCardContent(*card, media);
  // TextOf makes a missing or null title count as blank, so the card's title is used then too.
  if (TextOf(item, "title").empty()) item["title"] = card->title;
  if (TextOf(item, "question_type").empty()) item["question_type"] = card->type;
  // Empty lists are not written, so the item gets no empty arrays from the card.
  if (!content.explanation_segments.empty()) {
    item["explanation_segments"] = std::move(content.explanation_segments);
  }
  if (!content.hint_segments.empty()) item["hint_segments"] = std::move(content.hint_segments);
  if (!content.stem_segments.empty()) item["stem_segments"] = std::move(content.stem_segments);
  if (!content.options.empty()) item["options"] = std::move(content.options);
  return item;
}

ojson EnrichWrongQuestions(repository::Store& store,
                           const std::vector<repository::WrongQuestion>& rows,
                           const questionbankmedia::QuestionMedia* media) {
  // Starts as an array because a default-made value would be null; no rows thus give []. The
  // output keeps the order and number of the rows, at the cost of one card lookup per row.
  ojson out = ojson::array();
  for (const repository::WrongQuestion& row : rows) {
    out.push_back(EnrichWrongQuestion(store, row, media));
  }
  return out;
}

}  // namespace orvella::examwrongbook
