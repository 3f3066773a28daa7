// Hand raises and flowers of a session (table session_interactions): one row per hand raise
// (kind "hand_raise", status "raised", "cancelled", "handled" or "ignored") or per flower award
// (kind "flower", status "awarded", payload {"comment", "delta"}). For now the two statistics the
// lesson report reads. Flower totals are summed as 64-bit integers, so large deltas never
// overflow a total.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kInteractionHandRaise[] = "hand_raise";
inline constexpr char kInteractionFlower[] = "flower";

// One seat number's figures.
struct SeatInteractionStats {
  int64_t hand_raise_count = 0;          // hand raises in every status, cancelled ones included
  int64_t hand_raise_handled_count = 0;  // of those, "handled" ("ignored" not counted)
  int64_t flower_count = 0;              // sum of the deltas of the seat's flower rows
};

// Every seat number with any row in the session, with its figures. One statement.
std::map<std::string, SeatInteractionStats> InteractionStatsBySeat(Store& store,
                                                                   int64_t session_id);

// The session's figures over all its rows.
struct SessionInteractionCounts {
  int64_t hand_raises = 0;          // hand-raise rows in every status
  int64_t hand_raises_handled = 0;  // of those, "handled"
  int64_t flowers = 0;              // sum of the flower deltas, 0 when none
  int64_t seats_with_flowers = 0;   // distinct seat numbers with a flower row
};

// One statement; a session without rows gives zeros.
SessionInteractionCounts SessionInteractionTotals(Store& store, int64_t session_id);

}  // namespace orvella::repository
