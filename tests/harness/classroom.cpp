/*
 * Writes classroom rows through the repository functions and gives tests the headers and websocket
 * of a registered terminal. BuildClassroom composes the single-row helpers: room, then seats with
 * their terminals, then experiment and session, each step passing its ID on. Registration and
 * TerminalHeaders share one rule for the default token, which lets a test act as a terminal
 * knowing only its device ID.
 */
#include "tests/harness/classroom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/runtime/auth/auth.h"

namespace orvella::testing {

int64_t SeedExperiment(repository::Store& store, const ExperimentSeed& seed) {
  repository::ExperimentInput in;
  in.name = seed.name;
  in.subject = seed.subject;
  in.grade_level = seed.grade_level;
  in.summary = seed.summary;
  in.purpose = seed.purpose;
  in.principle = seed.principle;
  in.video_category = seed.video_category;
  in.eyepiece_enabled = seed.eyepiece_enabled;
  in.steps_json = seed.steps_json;
  in.media_json = seed.media_json;
  const int64_t id = repository::CreateExperiment(store, in, std::nullopt).id;
  // Flow, rubric and camera requirements have their own store calls, which need the new
  // experiment's ID, so they come after creation.
  if (!seed.flow_json.empty()) repository::UpdateExperimentFlow(store, id, seed.flow_json);
  if (!seed.rubric_json.empty()) repository::UpdateExperimentRubric(store, id, seed.rubric_json);
  if (!seed.camera_requirements_json.empty()) {
    repository::UpdateExperimentCameraRequirements(store, id, seed.camera_requirements_json);
  }
  if (seed.status != repository::kExperimentDraft) {
    repository::SetExperimentStatus(store, id, seed.status);
  }
  return id;
}

int64_t SeedLab(repository::Store& store, const std::string& name) {
  repository::LabInput in;
  in.name = name;
  in.room_type = repository::kRoomTypeLab;
  return repository::CreateLab(store, in).id;
}

int64_t SeedOrgClass(repository::Store& store, const std::string& college, const std::string& major,
                     const std::string& klass) {
  // Each level needs its parent's ID, hence top-down. A new college and major are made on each
  // call, so classes from two calls sit under different majors.
  const int64_t c = repository::CreateCollege(store, college, "", "", 0).id;
  const int64_t m = repository::CreateMajor(store, c, major, "", "", 0).id;
  return repository::CreateOrgClass(store, m, klass, "", 0, "", 0).id;
}

int64_t SeedSeat(repository::Store& store, int64_t lab_id, const std::string& seat_no,
                 const std::string& serial, const std::string& remark) {
  return repository::UpsertSeat(store, lab_id, seat_no, serial, remark).seat.id;
}

void RegisterTerminal(repository::Store& store, const std::string& device_id,
                      std::optional<int64_t> seat_id, std::string_view status,
                      const std::string& token) {
  repository::DeviceRegistration reg;
  reg.device_id = device_id;
  reg.device_sn = "SN-" + device_id;
  reg.platform = "windows";
  reg.app_version = "1.0.0";
  reg.seat_id = seat_id;
  // Only the hash is handed to the store. TerminalHeaders sends the plain token, so the "tok-"
  // default must stay the same in both places.
  reg.token_hash = auth::HashToken(token.empty() ? "tok-" + device_id : token);
  const repository::ClientDevice row = repository::RegisterDevice(store, reg);
  if (status != repository::kDeviceActive) repository::SetDeviceStatus(store, row.id, status);
}

std::string TerminalID(const std::string& prefix, const std::string& name) {
  // Prefix "seat", process 4120 and name "7" give "seat-4120-7".
  return prefix + "-" + std::to_string(getpid()) + "-" + name;
}

SeatTerminal AddSeatTerminal(repository::Store& store, int64_t lab_id, const std::string& seat_no,
                             const std::string& prefix) {
  const int64_t seat = SeedSeat(store, lab_id, seat_no);
  // The seat's row ID goes into the name, not its number, so seats "01" of two rooms get different
  // device IDs.
  const std::string id = TerminalID(prefix, std::to_string(seat));
  RegisterTerminal(store, id, seat);
  return {id, seat};
}

std::string RegisterSeatTerminal(repository::Store& store, int64_t lab_id,
                                 const std::string& seat_no, const std::string& prefix) {
  return AddSeatTerminal(store, lab_id, seat_no, prefix).device_id;
}

httpclient::Headers TerminalHeaders(const std::string& device_id, const std::string& token) {
  httpclient::Headers h;
  if (!device_id.empty()) h.emplace_back("X-Device-ID", device_id);
  // The Authorization header is added even without a device ID; with both arguments empty it reads
  // "Bearer tok-".
  h.emplace_back("Authorization", "Bearer " + (token.empty() ? "tok-" + device_id : token));
  return h;
}

std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id) {
  auto ws = std::make_unique<WsClient>();
  EXPECT_TRUE(ws->Connect(port, "/api/v1/device/ws", TerminalHeaders(device_id)));
  // Taking the greeting here leaves the test's first read for the next message. A failed check is
  // recorded but does not stop the test, and the socket is still returned.
  EXPECT_EQ(ws->ReadJSON()["type"], "connected");
  return ws;
}

Classroom BuildClassroom(repository::Store& store, const ClassroomOptions& o) {
  Classroom c;
  c.lab = o.lab_id > 0 ? o.lab_id : SeedLab(store, o.name);
  // Given seat numbers win over the count: seats = 3 with seat_nos {"05"} makes one seat.
  std::vector<std::string> seat_nos = o.seat_nos;
  if (seat_nos.empty()) {
    for (int i = 1; i <= o.seats; ++i) {
      char no[16];
      // Pads to at least two digits, so 7 becomes "07" and 120 stays "120".
      std::snprintf(no, sizeof no, "%02d", i);
      seat_nos.emplace_back(no);
    }
  }
  for (const std::string& no : seat_nos) {
    if (o.terminals) {
      const SeatTerminal t = AddSeatTerminal(store, c.lab, no, o.prefix);
      c.seats.push_back(t.seat_id);
      c.devices.push_back(t.device_id);
    } else {
      // Without terminals, devices stays empty and must not be indexed alongside seats.
      c.seats.push_back(SeedSeat(store, c.lab, no));
    }
  }
  c.experiment = o.experiment_id;
  // An existing ID wins over the seed. The default options hold a seed, so a caller wanting no
  // experiment must reset it to nullopt; an empty status alone still creates one.
  if (c.experiment == 0 && o.experiment) c.experiment = SeedExperiment(store, *o.experiment);
  if (o.status.empty()) return c;

  repository::CreateSessionInput in;
  in.title = o.name;
  // Without an experiment the field is left unset instead of being sent as 0.
  if (c.experiment > 0) in.experiment_id = c.experiment;
  in.lab_id = c.lab;
  in.session_type = o.type;
  if (o.type == repository::kSessionExam) in.duration_minutes = 30;
  c.session = repository::CreateSession(store, in).id;
  if (o.status == repository::kSessionPending) return c;
  // An unknown status is reported as a test failure, and the session is then started like a
  // running one.
  EXPECT_TRUE(o.status == repository::kSessionRunning || o.status == repository::kSessionFinished)
      << "session status " << o.status;
  repository::StartSessionWithOptions(store, c.session, false);
  // A finished session goes through the start first, then the end.
  if (o.status == repository::kSessionFinished) repository::EndSession(store, c.session);
  return c;
}

}  // namespace orvella::testing
