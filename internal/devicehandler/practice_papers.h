// The question-bank parts of the practice papers that read or write the equipment catalogue (kept
// apart from the bank reads in practice_papers.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct EquipmentSelection;
struct EquipmentSnapshot;
}  // namespace orvella::repository

namespace orvella::devicehandler {

// The paper's equipment links as JSON, by sort order, name and ID; none when it has none or they
// cannot be read.
std::optional<web::ojson> QuestionBankEquipmentJSON(repository::Store& store, int64_t bank_id);

}  // namespace orvella::devicehandler
