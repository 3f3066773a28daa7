// Hand raises and flowers of a session (table session_interactions): one row per hand raise
// (kind "hand_raise", status "raised", "cancelled", "handled" or "ignored") or per flower award
// (kind "flower", status "awarded", payload {"comment", "delta"}). Rows are inserted and their
// status changed, never deleted. Flower totals are summed as 64-bit integers, so large deltas
// never overflow a total. Every operation is one statement on the pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kInteractionHandRaise[] = "hand_raise";
inline constexpr char kInteractionFlower[] = "flower";

inline constexpr char kHandRaiseRaised[] = "raised";
inline constexpr char kHandRaiseCancelled[] = "cancelled";
inline constexpr char kHandRaiseHandled[] = "handled";
inline constexpr char kHandRaiseIgnored[] = "ignored";
inline constexpr char kFlowerAwarded[] = "awarded";

// How long after its own cancel a terminal waits before it may raise its hand again.
inline constexpr std::chrono::seconds kHandRaiseCooldown{15};

// One row of session_interactions.
struct SessionInteraction {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string seat_no;
  std::string device_id;
  std::string kind;
  std::string status;
  std::string payload;  // raw JSON text; "" when none
  std::optional<int64_t> actor_user_id;
  TimePoint created_at;
  TimePoint updated_at;
};

// A refusal of a hand-raise operation, by its text: "already raised", "cooldown: wait N
// seconds", "not raised", "invalid status".
class HandRaiseRefused : public Refusal {
 public:
  explicit HandRaiseRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// A raise within the terminal's cooldown: "cooldown: wait N seconds".
class HandRaiseCooldown : public HandRaiseRefused {
 public:
  explicit HandRaiseCooldown(int64_t wait_seconds)
      : HandRaiseRefused("cooldown: wait " + std::to_string(wait_seconds) + " seconds") {}
};

// The terminal's "raised" row of the session, none when it has none.
std::optional<SessionInteraction> GetActiveHandRaise(Store& store, int64_t session_id,
                                                     const std::string& device_id);

// What is left of the terminal's cooldown after its newest cancel in the session (the cancel
// time from the database, the elapsed time from `now`); zero when none is left.
std::chrono::microseconds HandRaiseCooldownRemaining(
    Store& store, int64_t session_id, const std::string& device_id,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A new "raised" row. Throws HandRaiseRefused "already raised" while the terminal has one (also
// when a simultaneous raise of the same terminal wins the insert: a unique index keeps one
// raised row per terminal and session) or "cooldown: wait N seconds" within the cooldown, N the
// whole seconds left plus one.
SessionInteraction CreateHandRaise(Store& store, int64_t session_id, const std::string& seat_no,
                                   const std::string& device_id);

// The terminal's raised row, now "cancelled" (its updated_at the database's now). Throws
// HandRaiseRefused "not raised" when it has none.
SessionInteraction CancelHandRaise(Store& store, int64_t session_id, const std::string& device_id);

// The raised row `interaction_id` of the session set to `status` ("handled" or "ignored", else
// HandRaiseRefused "invalid status") with its actor. NotFound when no such raised row exists.
SessionInteraction ResolveHandRaise(Store& store, int64_t session_id, int64_t interaction_id,
                                    const std::string& status, std::optional<int64_t> actor);

// The session's raised rows, by created_at then id.
std::vector<SessionInteraction> ListPendingHandRaises(Store& store, int64_t session_id);

// A new flower row {"comment", "delta"} (a delta below 1 counts 1).
SessionInteraction AwardFlower(Store& store, int64_t session_id, const std::string& seat_no,
                               const std::string& device_id, int64_t delta,
                               const std::string& comment, std::optional<int64_t> actor);

// The sum of the deltas of the session's flower rows of the seat; 0 when none.
int64_t FlowerCountForSeat(Store& store, int64_t session_id, const std::string& seat_no);

// One seat with flowers: the greatest terminal ID of its rows and the sum of its deltas.
struct FlowerSeatSummary {
  std::string seat_no;
  std::string device_id;
  int64_t flower_count = 0;
};

// Every seat of the session with flowers, by seat number.
std::vector<FlowerSeatSummary> ListFlowerSummaries(Store& store, int64_t session_id);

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
