// The paper a terminal's seat answers and the question-bank block the terminal receives with it
// (in its session payload and when it opens a practice paper): the paper's meta data, its
// equipment and its items as the seat receives them (delivery order and option order applied,
// explanations removed, picture addresses filled in).
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "internal/exampaper/delivery.h"
#include "internal/exampaper/papers.h"
#include "internal/questionbankmedia/service.h"

namespace orvella::repository {
struct Store;
struct Session;
struct SessionDevice;
}  // namespace orvella::repository

namespace orvella::exampaper {


// What the question-bank block reads.
struct SeatPaperSources {
  repository::Store& store;
  const questionbankmedia::QuestionMedia& media;  // the pictures' addresses
  PoolDraw& pool_draw;                            // the seat's draw of a pool-random paper
};

// Adds "question_bank", "classroom_practice_started_at", "eyepiece_enabled",
// "question_bank_equipment" and "question_items" (the seat's delivery, stored on first use,
// without explanations and with picture addresses) to `out`; nothing without a bank or when it
// cannot be read (logged).
void AttachSeatPaper(const SeatPaperSources& src, nlohmann::ordered_json& out,
                     std::optional<int64_t> bank_id, const repository::Session* session,
                     const repository::SessionDevice* row);

}  // namespace orvella::exampaper
