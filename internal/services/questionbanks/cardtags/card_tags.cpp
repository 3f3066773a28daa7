/*
 * Moves card tags between three forms: tag ids inside item bodies, link inputs for the repository,
 * and tag names from imports. On a save, links are read out of the raw bodies; on a read, stored
 * links are written back into them. Names are first turned into ids, and then the bank's links are
 * replaced as a whole.
 */
#include "internal/services/questionbanks/cardtags/card_tags.h"

#include <set>

#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"

namespace orvella::questionbankkit {

namespace qbm = questionbankmedia;

std::vector<int64_t> TagIDsFromQuery(const web::Context& c) {
  return qbm::ParseTagIDsQuery(c.Query("tag_ids"));
}

std::vector<repository::CardTagLinkInput> CardTagLinksFromItems(
    const std::vector<std::string>& bodies) {
  std::vector<qbm::ItemTagSource> sources;
  sources.reserve(bodies.size());
  for (const auto& raw : bodies) sources.push_back({raw});
  std::vector<repository::CardTagLinkInput> out;
  for (auto& link : qbm::ExtractCardTagLinks(sources)) {
    out.push_back({std::move(link.card_question_id), std::move(link.tag_ids)});
  }
  return out;
}

std::vector<repository::QuestionBankItem> EnrichItemsWithCardTags(
    std::vector<repository::QuestionBankItem> items, const repository::CardTags& tags) {
  if (tags.empty()) return items;
  for (auto& item : items) {
    qbm::Body body = qbm::ParseBody(item.body_json);
    bool changed = false;
    for (auto& q : body.card_questions) {
      auto it = tags.find(q.id);
      // A card question without links keeps the tag_ids its body already had.
      if (it == tags.end()) continue;
      // The links replace the body's own list and are not merged with it: [9] with links 5 and 3
      // becomes [5, 3].
      q.tag_ids.clear();
      for (const auto& t : it->second) q.tag_ids.push_back(t.id);
      changed = true;
    }
    // Written only after a match, because parsing and dumping again would change spacing and drop
    // unknown keys in bodies that need no change.
    if (changed) item.body_json = qbm::ToJSON(body).dump();
  }
  return items;
}

void SyncTagLinksByNames(repository::Store& store, int64_t bank_id, const std::string& subject,
                         const std::map<std::string, std::vector<std::string>>& names_by_card) {
  // Without this return, an empty map would go on to replace the bank's links with nothing.
  if (names_by_card.empty()) return;
  // Names of all cards are gathered first, so the tags are looked up or made in one call.
  std::vector<std::string> all;
  for (const auto& [card, names] : names_by_card) all.insert(all.end(), names.begin(), names.end());
  const std::map<std::string, int64_t> ids =
      repository::GetOrCreateQuestionTagsByNames(store, subject, all);
  std::vector<repository::CardTagLinkInput> links;
  for (const auto& [card, names] : names_by_card) {
    repository::CardTagLinkInput in{card, {}};
    std::set<int64_t> seen;
    for (const auto& name : names) {
      auto it = ids.find(text::TrimSpace(name));
      // Names that come to the same tag are linked once, in order of first appearance: "力", " 力",
      // "光" give two ids. A name without an id, such as a blank one, is skipped.
      if (it != ids.end() && seen.insert(it->second).second) in.tag_ids.push_back(it->second);
    }
    // A card left without tags gets no entry, and since the call below replaces the whole bank's
    // links, its earlier ones go too.
    if (!in.tag_ids.empty()) links.push_back(std::move(in));
  }
  repository::ReplaceQuestionTagLinksForBank(store, bank_id, links);
}

web::ojson ToJSON(const repository::QuestionTag& t) {
  // An ordered object: the reply lists its keys in the order they are set here.
  web::ojson j = web::ojson::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["subject"] = t.subject;
  j["color"] = t.color;
  j["sort_order"] = t.sort_order;
  if (t.link_count != 0) j["link_count"] = t.link_count;
  j["created_at"] = text::FormatRFC3339Nano(t.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(t.updated_at);
  return j;
}

web::ojson ToJSON(const repository::CardTags& tags) {
  web::ojson j = web::ojson::object();
  for (const auto& [card, list] : tags) {
    web::ojson arr = web::ojson::array();
    for (const auto& t : list) arr.push_back(ToJSON(t));
    j[card] = std::move(arr);
  }
  return j;
}

}  // namespace orvella::questionbankkit
