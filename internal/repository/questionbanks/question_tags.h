// Question tags: labels per subject that the card questions of banks (card tag links, keyed by
// bank and card question id) and the items of the question pool carry. The card tag links are
// the authoritative copy for reads of a bank and for the bank list's tag filter; bodies carry the
// copy that exports and imports move.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// The colour of a tag created through the API without one.
inline constexpr char kDefaultQuestionTagColor[] = "#409EFF";

// No tag with that ID: "question tag not found". A NotFound, so it answers 404 "not found".
class QuestionTagNotFound : public NotFound {
 public:
  QuestionTagNotFound() : NotFound("question tag not found") {}
};

// A tag name that is empty after trimming: "name required".
class QuestionTagNameRequired : public Refusal {
 public:
  QuestionTagNameRequired() : Refusal(kInvalid, "name required") {}
};

struct QuestionTag {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string color;
  int sort_order = 0;
  int64_t link_count = 0;  // card tag links of the tag; filled by the list only
  TimePoint created_at;
  TimePoint updated_at;
};

// The tags one card question of a bank is to carry.
struct CardTagLinkInput {
  std::string card_question_id;
  std::vector<int64_t> tag_ids;
};

// Card question id -> its tags, ordered by the tags' sort order, then name.
using CardTags = std::map<std::string, std::vector<QuestionTag>>;

// Every tag with its card-link count, ordered by sort order then name; a subject (trimmed, when
// not blank) must match exactly, a keyword (trimmed, when not blank) is a case-insensitive part
// of the name.
std::vector<QuestionTag> ListQuestionTags(Store& store, const std::string& subject,
                                          const std::string& keyword);
// Trims the name (QuestionTagNameRequired when blank); the subject is stored as given, an empty
// colour becomes "#409EFF". A duplicate (name, subject) fails in the database.
QuestionTag CreateQuestionTag(Store& store, const std::string& name, const std::string& subject,
                              const std::string& color, int sort_order);
// Replaces name (trimmed; QuestionTagNameRequired when blank), colour (as given) and sort order.
// Throws QuestionTagNotFound.
void UpdateQuestionTag(Store& store, int64_t id, const std::string& name, const std::string& color,
                       int sort_order);
// Throws QuestionTagNotFound. The tag's card and pool links go with it.
void DeleteQuestionTag(Store& store, int64_t id);
// Without link_count. Throws QuestionTagNotFound.
QuestionTag GetQuestionTag(Store& store, int64_t id);

// Trimmed name -> ID of the tag of that name under `subject` (as given), creating missing tags
// with the column defaults and touching `updated_at` of existing ones. Blank names and repeats
// are skipped; one statement per distinct name, no transaction (tags made before a failure stay).
std::map<std::string, int64_t> GetOrCreateQuestionTagsByNames(
    Store& store, const std::string& subject, const std::vector<std::string>& names);
// Tag ID -> name for the IDs that name a tag; no query for an empty list.
std::map<int64_t, std::string> MapQuestionTagNamesByIDs(Store& store,
                                                        const std::vector<int64_t>& ids);
// The bank's card tags; links whose tag is gone are not returned.
CardTags ListQuestionTagsByBank(Store& store, int64_t bank_id);
// The same for several banks in one statement: bank ID -> its card tags; no query for none.
std::map<int64_t, CardTags> ListQuestionTagsByBanks(Store& store,
                                                    const std::vector<int64_t>& bank_ids);
// Replaces every card tag link of the bank in one transaction: inputs with a blank card question
// id are skipped, ids are trimmed, tag IDs of 0 or below and repeats within an input are dropped.
// On failure the bank keeps its previous links.
void ReplaceQuestionTagLinksForBank(Store& store, int64_t bank_id,
                                    const std::vector<CardTagLinkInput>& links);

}  // namespace orvella::repository
