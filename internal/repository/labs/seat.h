// The numbered seats of a room: each has a seat number unique in its room (stored as
// NormalizeSeatNo gives it), the serial of the terminal hardware that belongs to it ("" when
// none), a remark and an optional place in the room's grid.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct Seat {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t lab_id = 0;
  std::string seat_no;
  std::string device_sn;  // "" when none
  std::string remark;
  std::optional<int> layout_row;  // 0-based; none while the seat is not placed
  std::optional<int> layout_col;
  TimePoint created_at;
  TimePoint updated_at;
};

// A seat with the newest active terminal on it (status "active", latest last contact, rows
// without one last, then the higher row ID). Without such a terminal the device fields are empty.
struct SeatWithDevice {
  Seat seat;
  std::string device_id;
  std::string device_name;
  bool online = false;          // never set by the store; the caller asks the presence tracker
  std::string hardware_status;  // the terminal's stored telemetry documents, raw JSON text;
  std::string bandwidth_json;   // "" when none
  std::string system_inventory;
  std::optional<std::chrono::system_clock::time_point> last_seen_at;
};

// No seat carries the serial. Its text is the reply terminals get.
class SeatSNNotBound : public NotFound {
 public:
  SeatSNNotBound() : NotFound("device_sn not bound to any seat") {}
};

// A seat's create-or-update by number.
struct SeatUpsert {
  Seat seat;
  bool created = false;  // the number was new in the room
};

// The room's seats in the database's text order of their numbers ("10" < "100" < "11").
std::vector<Seat> ListSeatsByLab(Store& store, int64_t lab_id);
// The same with each seat's newest active terminal, in one query. A non-empty `query` keeps the
// seats whose number or serial contains it, case-insensitively, as a LIKE pattern ("%" and "_"
// inside it match any text and any one character).
std::vector<SeatWithDevice> ListSeatsWithDevicesByLab(Store& store, int64_t lab_id,
                                                      std::string_view query);
// Throws NotFound.
Seat GetSeat(Store& store, int64_t id);
// The seat whose serial equals `serial` exactly (the lowest ID when several do). Throws
// SeatSNNotBound.
Seat FindSeatBySN(Store& store, std::string_view serial);
// The room's seat of a number: the number is normalised first; a seat whose number equals it
// exactly wins, else one whose number has the same value (SeatNoValue: "1" finds "01"); among
// several, the lowest ID. Throws NotFound (also for a room that does not exist).
Seat FindSeatByLabAndSeatNo(Store& store, int64_t lab_id, std::string_view seat_no);
// Creates or updates the room's seat of a number: an existing seat (FindSeatByLabAndSeatNo) is
// rewritten through UpdateSeat and takes the normalised number; else a row is inserted, and an
// insert that meets a row of the same number updates that row instead. The serial is always
// written, an empty one too; an empty remark keeps the stored one. A refusal by the database (a
// serial another seat has) is thrown as it is.
SeatUpsert UpsertSeat(Store& store, int64_t lab_id, std::string_view seat_no,
                      const std::string& serial, const std::string& remark);
// Renumbers (normalised) and rewrites serial and remark; the terminals bound to the seat get the
// new number too (a failure of that copy is logged, not thrown). Throws NotFound; a refusal by
// the database (the number is taken in the room, the serial by another seat) as it is.
Seat UpdateSeat(Store& store, int64_t id, std::string_view seat_no, const std::string& serial,
                const std::string& remark);
// Throws NotFound. The seat's camera sources go with it; its terminals lose the seat.
void DeleteSeat(Store& store, int64_t id);

}  // namespace orvella::repository
