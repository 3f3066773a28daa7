/*
 * Reads the equipment linked to a question bank and turns it into a JSON array for the paper
 * payload, folding a failed read into the empty case.
 */
#include <exception>

#include "internal/devicehandler/practice_papers.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/experiments/equipment.h"

namespace orvella::devicehandler {

std::optional<web::ojson> QuestionBankEquipmentJSON(repository::Store& store, int64_t bank_id) {
  std::vector<repository::EquipmentLink> links;
  try {
    links = repository::ListQuestionBankEquipment(store, bank_id);
  } catch (const std::exception&) {
    // The caller then leaves the equipment key out and still delivers the paper.
    return std::nullopt;
  }
  if (links.empty()) return std::nullopt;
  web::ojson out = web::ojson::array();
  for (const auto& l : links) out.push_back(repository::ToJSON(l));
  return out;
}

}  // namespace orvella::devicehandler
