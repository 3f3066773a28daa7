// The rows a classroom test stands on, written through the store as the server writes them:
// experiments, rooms, seats, terminals registered at seats, and lessons or exams. Terminals get the
// headers the terminal guard takes and a greeted push websocket.
//
//   Classroom room = BuildClassroom(store, {.name = "物理一室", .seat_nos = {"01", "02"}});
//   Post("/api/v1/device/hand-raise", body, TerminalHeaders(room.devices[0]));
//
// Rows the store cannot write (a seat number as old rows hold it, a session started an hour ago)
// stay raw SQL in the test that needs them, beside a comment saying why.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/httpclient/httpclient.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {

// ---- Single rows

// An experiment as the experiment editor leaves it: created as a draft, its documents saved, then
// set to `status`. Empty documents keep the store's defaults.
struct ExperimentSeed {
  std::string name = "实验";
  std::string subject = "physics";
  std::string status = "enabled";  // "draft", "enabled" or "disabled"
  std::string grade_level;
  std::string summary;
  std::string purpose;
  std::string principle;
  std::string video_category;     // stored normalised: "" and unknown ones as "demo"
  bool eyepiece_enabled = false;  // kept for biology only, as the store does
  std::string steps_json;
  std::string media_json;
  std::string flow_json;
  std::string rubric_json;
  std::string camera_requirements_json;
};
int64_t SeedExperiment(repository::Store& store, const ExperimentSeed& seed = {});

// A room `name`; its ID.
int64_t SeedLab(repository::Store& store, const std::string& name);
// A class `klass` of the roster under a new college `college` and its major `major`; its ID.
int64_t SeedOrgClass(repository::Store& store, const std::string& college,
                     const std::string& major = "专业", const std::string& klass = "1班");
// A seat of the room; the number is stored normalised ("7" as "07"), as every seat is. Its ID.
int64_t SeedSeat(repository::Store& store, int64_t lab_id, const std::string& seat_no,
                 const std::string& serial = "", const std::string& remark = "");

// The terminal `device_id`, bound to `seat_id` when given, written as registration writes it
// (serial "SN-" and the device ID, platform "windows"); its bearer token is `token`, by default
// "tok-" and the device ID. A status other than "active" is set afterwards, as an administrator
// would.
void RegisterTerminal(repository::Store& store, const std::string& device_id,
                      std::optional<int64_t> seat_id, std::string_view status = "active",
                      const std::string& token = "");
// A terminal device ID unique to this test process, whose shared presence keys in Redis no other
// test run touches: "<prefix>-<process ID>-<name>".
std::string TerminalID(const std::string& prefix, const std::string& name);

struct SeatTerminal {
  std::string device_id;
  int64_t seat_id = 0;
};
// A new seat `seat_no` of the room with an active terminal registered at it. The terminal's device
// ID is TerminalID(prefix, <seat ID>).
SeatTerminal AddSeatTerminal(repository::Store& store, int64_t lab_id, const std::string& seat_no,
                             const std::string& prefix);
// The same, returning the device ID alone.
std::string RegisterSeatTerminal(repository::Store& store, int64_t lab_id,
                                 const std::string& seat_no, const std::string& prefix);

// The terminal guard's headers of a terminal registered above: its device ID (none when empty)
// and its bearer token, or `token` when given.
httpclient::Headers TerminalHeaders(const std::string& device_id, const std::string& token = "");
// The terminal on "/api/v1/device/ws" of the server at `port`, its "connected" greeting read.
std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id);

// ---- A whole classroom

struct ClassroomOptions {
  std::string name = "实验室";  // the room's name, and the session's title
  int64_t lab_id = 0;           // an existing room to use instead of a new one
  int seats = 0;                // new seats "01", "02", ... when seat_nos is empty
  std::vector<std::string> seat_nos;
  bool terminals = true;        // an active terminal registered at every seat
  std::string prefix = "seat";  // terminal device IDs: TerminalID(prefix, <seat ID>)
  // The session's experiment: an existing one, else a new one from `experiment` (none when
  // that is empty; a lesson needs one).
  int64_t experiment_id = 0;
  std::optional<ExperimentSeed> experiment = ExperimentSeed{};
  // The session: a "lesson" or an "exam" (planned for 30 minutes), "pending" (created),
  // "running" (started: every seated terminal takes part) or "finished" (started and ended);
  // status "" for none.
  std::string type = "lesson";
  std::string status = "running";
};

struct Classroom {
  int64_t lab = 0;
  int64_t experiment = 0;            // 0 without one
  int64_t session = 0;               // 0 without one
  std::vector<int64_t> seats;        // in the order given
  std::vector<std::string> devices;  // one per seat, when terminals are registered
};

// The room, its seats and terminals, then the experiment and the session, in that order (so a
// started session takes every terminal in).
Classroom BuildClassroom(repository::Store& store, const ClassroomOptions& options = {});

}  // namespace orvella::testing
