// The document of a question bank as the exchange files carry it: "question_bank.json" of the
// ZIP bundle and the JSON export. Both share the bank header, the items and the equipment lines;
// the bundle adds composition rules, target difficulty, publish time and answer-card settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::questionbankmedia {

// The header of a paper as it is written and sent: the documents and the create and update
// bodies carry these keys.
struct PaperFields {
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int record_duration_minutes = 0;
  int pass_score = 0;
  int exam_duration_minutes = 0;
};

struct BankDocumentBank : PaperFields {
  bool eyepiece_enabled = false;
  std::string status;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;
  // Bundle only.
  std::optional<double> target_difficulty;
  std::optional<std::chrono::system_clock::time_point> publish_at;
  std::string compose_rules;  // raw JSON, "" when absent
  bool omr_enabled = false;
  std::string omr_layout_json;  // raw JSON, "" when absent ("null" when written as null)
};

struct BankDocumentItem {
  std::string question_type;
  std::string title;
  std::string body_json;  // raw JSON, "" when absent or null
  std::string answer_card_type;
  std::string scoring_points;  // raw JSON, "" when absent or null
  int sort_order = 0;
};

struct BankDocumentEquipment {
  std::string name;
  std::string code;
  std::string subject;
  std::string category;
  std::string unit;
  int quantity = 0;
  int sort_order = 0;
};

struct BankDocument {
  int64_t format_version = 0;
  BankDocumentBank bank;
  std::vector<BankDocumentItem> items;
  std::vector<BankDocumentEquipment> equipment;
};

// Reads a document: unknown keys are ignored, keys match in any letter case, null leaves a field
// empty (but an answer-card layout written as null reads "null"). A value of the wrong type (or an
// integer beyond 32 bits where a count is expected), a publish time that is not RFC 3339, or text
// that is not a JSON object throws std::invalid_argument. Without `bundle_keys` only the keys of
// the JSON export are read.
BankDocument ParseBankDocument(std::string_view text, bool bundle_keys);

// The equipment line and item of a document in JSON, keys in the document's order.
nlohmann::ordered_json ToJSON(const BankDocumentEquipment& e);

}  // namespace orvella::questionbankmedia
