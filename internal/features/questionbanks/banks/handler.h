// The question banks' endpoints (banks.cpp, append_from_pool.cpp, media_upload.cpp) and their
// reply forms (json.cpp): list, read, create, update, enable, disable and delete banks, save their
// items, import the linked experiment's equipment, and read and write the paper's answer-sheet
// layout. Reads admit "admin", "teacher", "exam_staff" and "grader"; writes teachers and
// administrators.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/questionbanks/banks/banks.h"
#include "internal/repository/questionbanks/question_bank_json.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct QuestionBank;
struct QuestionBankItem;
struct QuestionBankOmrSettings;
struct EquipmentLink;
struct QuestionDifficultyStat;
}  // namespace orvella::repository

namespace orvella::features::questionbanks::banks {

struct Handler : BanksDeps {
  // GET /api/v1/question-banks: the filtered list, a page when "page" or "page_size" is given.
  void List(web::Context& c) const;
  // GET /api/v1/question-banks/:id: the bank with its items (fresh picture URLs, card tags and
  // measured difficulty inside the bodies), equipment, card tags, statistics and editability.
  void Get(web::Context& c) const;
  // POST /api/v1/question-banks: a new draft, with its equipment when given.
  void Create(web::Context& c) const;
  // PUT /api/v1/question-banks/:id: the meta data, then the equipment when the body has the key.
  void Update(web::Context& c) const;
  // PUT /api/v1/question-banks/:id/items: replaces every item, then the card tag links.
  void SaveItems(web::Context& c) const;
  // POST /api/v1/question-banks/:id/enable and .../disable.
  void Enable(web::Context& c) const;
  void Disable(web::Context& c) const;
  // DELETE /api/v1/question-banks/:id: 204.
  void Delete(web::Context& c) const;
  // POST /api/v1/question-banks/:id/equipment/import-from-experiment.
  void ImportEquipmentFromExperiment(web::Context& c) const;
  // GET and PUT /api/v1/question-banks/:id/omr-layout.
  void GetOmrLayout(web::Context& c) const;
  void UpdateOmrLayout(web::Context& c) const;

  // POST /api/v1/question-banks/:id/items/from-pool: copies of pool items after the last item.
  void AppendItemsFromPool(web::Context& c) const;
  // POST /api/v1/question-banks/:id/media/upload/init and .../complete: picture uploads of an
  // editable bank.
  void InitMediaUpload(web::Context& c) const;
  void CompleteMediaUpload(web::Context& c) const;
};

// Replies. Times in RFC 3339 with fractions; raw JSON columns as JSON values.
web::ojson ToJSON(const repository::QuestionBankItem& it);
web::ojson ToJSON(const repository::QuestionBankOmrSettings& s);
// A list of equipment links: [] for none, or null when `null_when_empty`.
web::ojson EquipmentJSON(const std::vector<repository::EquipmentLink>& links, bool null_when_empty);

// Card question id -> its statistics row.
web::ojson DifficultyStatsJSON(
    const std::map<std::string, repository::QuestionDifficultyStat>& stats);
// Sets `difficulty_auto` and `difficulty_answered_count` of each card question whose id has a
// statistics row; an item without such a question keeps its body byte for byte.
std::vector<repository::QuestionBankItem> EnrichItemsWithDifficultyStats(
    std::vector<repository::QuestionBankItem> items,
    const std::map<std::string, repository::QuestionDifficultyStat>& stats);

// A stored JSON text as a value (keys in stored order); null for empty or unreadable text.
web::ojson RawJSON(const std::string& raw);

// The difficulty query bound: a number when the value parses as one, else none.
std::optional<double> ParseOptionalFloat(const std::string& v);

}  // namespace orvella::features::questionbanks::banks
