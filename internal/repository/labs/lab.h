// Laboratory rooms ("labs") and the grid on which their seats are laid out.
//
// A room's two counts are computed inside the query that reads it, never stored: its seats, and
// the terminals active on one of its seats.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kRoomTypeLab[] = "lab";
inline constexpr char kRoomTypeComputerRoom[] = "computer_room";

struct Lab {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string room_type;  // "lab" or "computer_room"; a stored NULL reads as "lab"
  std::string location;
  std::string remark;
  int layout_rows = 0;  // 0 until a layout is saved
  int layout_cols = 0;
  int64_t seat_count = 0;    // seats of the room
  int64_t device_count = 0;  // terminals with status "active" bound to a seat of the room
  TimePoint created_at;
  TimePoint updated_at;
};

// The columns a create or update writes, as given (the caller maps the room type).
struct LabInput {
  std::string name;
  std::string subject;
  std::string room_type;
  std::string location;
  std::string remark;
};

// A seat's place in the grid; a placement without a row or a column places nothing.
struct SeatLayoutPlacement {
  int64_t seat_id = 0;
  std::optional<int64_t> row;
  std::optional<int64_t> col;
};

// A layout refused for its values; what() is the text to answer with: "layout size must be
// >= 0", "layout size too large" or "seat placement out of range".
class LayoutError : public Refusal {
 public:
  explicit LayoutError(const std::string& text) : Refusal(kInvalid, text) {}
};

// Rows and columns of a room's grid at most.
inline constexpr int64_t kMaxLayoutSize = 40;

// Every room, by ID.
std::vector<Lab> ListLabs(Store& store);
// Throws NotFound.
Lab GetLab(Store& store, int64_t id);
Lab CreateLab(Store& store, const LabInput& in);
// Overwrites the five columns. Throws NotFound.
Lab UpdateLab(Store& store, int64_t id, const LabInput& in);
// One delete; the room's seats go with it (and their terminals lose the seat). Throws NotFound;
// a refusal by the database (rows of other tables that refer to the room) is thrown as it is.
void DeleteLab(Store& store, int64_t id);

// Saves the grid size and the position of every seat of the room in one transaction: every seat
// of the room is unplaced first, then the placements are applied in the order given (a seat named
// twice ends at its last placement; a placement with a seat ID of 0 or less, or without a row or
// a column, is skipped). A grid dimension of 0 bounds nothing. Throws LayoutError (the sizes are
// checked before anything is read), NotFound for a missing room or a placement whose seat is not
// one of the room's; a failed save changes nothing. Returns the room as read afterwards.
Lab SaveLabSeatLayout(Store& store, int64_t lab_id, int64_t rows, int64_t cols,
                      const std::vector<SeatLayoutPlacement>& placements);

}  // namespace orvella::repository
