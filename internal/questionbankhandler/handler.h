// The staff API of question banks (papers), school mode only: list, read, create, update, enable,
// disable and delete banks, save their items, import the linked experiment's equipment, and read
// and write the paper's answer-sheet layout. Reads admit "admin", "teacher", "exam_staff" and
// "grader"; writes teachers and administrators.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/questionbankmedia/bundle.h"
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

namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::questionbankhandler {

// What the JSON and template imports accept.
struct ImportLimits {
  int64_t max_body_bytes = int64_t{16} << 20;
  int64_t max_items = 2000;  // items of a document; groups or questions of a template
};

struct Handler {
  repository::Store& store;
  // Download URLs of the pictures in item bodies, picture uploads and the ZIP bundle's objects.
  const questionbankmedia::QuestionMedia& media;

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
  // Question tags: GET (staff readers), POST, PUT and DELETE /api/v1/question-tags[/:id].
  void ListTags(web::Context& c) const;
  void CreateTag(web::Context& c) const;
  void UpdateTag(web::Context& c) const;
  void DeleteTag(web::Context& c) const;
  // POST /api/v1/question-banks/:id/media/upload/init and .../complete: picture uploads of an
  // editable bank.
  void InitMediaUpload(web::Context& c) const;
  void CompleteMediaUpload(web::Context& c) const;

  // ---- Exchange files (exchange.cpp): every import makes a new bank.
  ImportLimits import_limits;
  // What an imported ZIP archive may be and unpack.
  questionbankmedia::BundleLimits bundle_limits;
  // GET /api/v1/question-banks/:id/export: the JSON document.
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/question-banks/import: the document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/question-banks/import-template: the sample template.
  void DownloadImportTemplate(web::Context& c) const;
  // POST /api/v1/question-banks/import-template: a template as the body.
  void ImportTemplate(web::Context& c) const;
  // GET /api/v1/question-banks/:id/export.zip: every packed object is found before the reply
  // starts; then the archive streams.
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/question-banks/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;
};

// Replies. Times in RFC 3339 with fractions; raw JSON columns as JSON values.
web::ojson ToJSON(const repository::QuestionBankItem& it);
web::ojson ToJSON(const repository::QuestionBankOmrSettings& s);
// A list of equipment links: [] for none, or null when `null_when_empty`.
web::ojson EquipmentJSON(const std::vector<repository::EquipmentLink>& links, bool null_when_empty);

// Card question id -> its statistics row.
web::ojson DifficultyStatsJSON(const std::map<std::string, repository::QuestionDifficultyStat>& stats);
// Sets `difficulty_auto` and `difficulty_answered_count` of each card question whose id has a
// statistics row; an item without such a question keeps its body byte for byte.
std::vector<repository::QuestionBankItem> EnrichItemsWithDifficultyStats(
    std::vector<repository::QuestionBankItem> items,
    const std::map<std::string, repository::QuestionDifficultyStat>& stats);

// A stored JSON text as a value (keys in stored order); null for empty or unreadable text.
web::ojson RawJSON(const std::string& raw);

// The difficulty query bound: a number when the value parses as one, else none.
std::optional<double> ParseOptionalFloat(const std::string& v);

}  // namespace orvella::questionbankhandler
