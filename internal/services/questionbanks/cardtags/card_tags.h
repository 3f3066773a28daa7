// What the question bank features share: card tags between item bodies and the bank's card tag
// links (the tag filter of the bank list, the links mirrored from saved bodies, the links read
// back into bodies, and links made from tag names, for imports that carry tags by name), and the
// tags' reply forms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/questionbanks/question_tags.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct QuestionBankItem;
}

namespace orvella::questionbankkit {

// The query key "tag_ids": comma-separated IDs above 0, in order; empty for no tag filter.
std::vector<int64_t> TagIDsFromQuery(const web::Context& c);

// One link input per card question with an id and tag IDs, item after item (the same id may come
// from several items), from the raw bodies of a save.
std::vector<repository::CardTagLinkInput> CardTagLinksFromItems(
    const std::vector<std::string>& bodies);

// Sets `tag_ids` of each card question that has links to the links' tag IDs (in the links'
// order); an item whose body had no such card question keeps its body byte for byte.
std::vector<repository::QuestionBankItem> EnrichItemsWithCardTags(
    std::vector<repository::QuestionBankItem> items, const repository::CardTags& tags);

// Links the card questions of a bank to the tags named for them (made under `subject` when
// missing), replacing every other link of the bank; an empty map changes nothing. Throws the
// failure of the tag lookup (links unchanged) or of the replacement.
void SyncTagLinksByNames(repository::Store& store, int64_t bank_id, const std::string& subject,
                         const std::map<std::string, std::vector<std::string>>& names_by_card);

// The tag's JSON form; `link_count` only when above 0.
web::ojson ToJSON(const repository::QuestionTag& t);
// Card question id -> list of tags.
web::ojson ToJSON(const repository::CardTags& tags);

}  // namespace orvella::questionbankkit
