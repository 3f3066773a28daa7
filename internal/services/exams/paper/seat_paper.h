// The paper a terminal's seat answers and the question-bank block the terminal receives with it
// (in its session payload and when it opens a practice paper): the paper's meta data, its
// equipment and its items as the seat receives them (delivery order and option order applied,
// explanations removed, picture addresses filled in).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/services/exams/paper/delivery.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/exams/paper/seat_paper_cache.h"
#include "internal/services/questionbanks/bankmedia/service.h"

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
  // The rendered blocks kept between polls (a seat with a stored delivery); none renders anew.
  SeatPaperCache* cache = nullptr;
};

// Adds "question_bank", "classroom_practice_started_at", "eyepiece_enabled",
// "question_bank_equipment" and "question_items" (the seat's delivery, stored on first use,
// without explanations, in an exam session without the answer key (WithoutAnswerKey), and with
// picture addresses) to `out`; nothing without a bank or when it
// cannot be read (logged). With a cache, the block of a seat whose delivery is stored is reused
// while the store's version of the paper, its items, equipment and the delivery, the session's
// practice start and the block's picture links stay as they were.
//
// With `items_json`, a kept block's "question_items" may be left as SplicedItemsMark() and its
// reply JSON given in `*items_json`: the caller writes the reply and puts it in place with
// SpliceItems (the payload must then never leave the server in another way).
void AttachSeatPaper(const SeatPaperSources& src, nlohmann::ordered_json& out,
                     std::optional<int64_t> bank_id, const repository::Session* session,
                     const repository::SessionDevice* row,
                     std::shared_ptr<const SeatPaperBlock>* items_json = nullptr);

// The stand-in value of spliced items: a text with a random part chosen once per process.
const std::string& SplicedItemsMark();
// Replaces the stand-in (written as a JSON string) in a written reply by the block's items;
// false when the reply holds none.
bool SpliceItems(std::string& reply, const SeatPaperBlock& block);

}  // namespace orvella::exampaper
