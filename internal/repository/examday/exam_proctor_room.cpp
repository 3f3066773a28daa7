/*
 * Assembles the proctor room from many separate reads and lists a task's rooms for a slot.
 * BuildProctorRoomContext picks the slot, loads seats, candidates and check-ins, settles the
 * session, then joins these parts by seat number into one entry per seat. The small functions
 * before it take no store and decide slot, phase, progress, occupancy and recording status from
 * their arguments. Order matters: the slot is needed to resolve a missing session, and occupancies
 * must be set before CountProctorRoomSeats runs. OrEmpty separates the secondary reads, which may
 * drop out, from reads whose exceptions end the build.
 */
#include "internal/repository/examday/exam_proctor_room.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using Clock = std::chrono::system_clock;

// A venue-pool slot matches whatever its exam_group_id says. The task is not compared, so callers
// must pass slots of a single task.
bool OfGroup(const ExamSlot& s, int64_t group_id) {
  return s.exam_group_id == group_id || s.venue_pool;
}

// A secondary read of the room: its failure leaves the part out.
template <class T, class F>
T OrEmpty(F&& read) {
  // The fallback is a value-initialized T, so a caller cannot tell a failed read from one that
  // found nothing. Only exceptions derived from std::exception are absorbed.
  try {
    return read();
  } catch (const std::exception& e) {
    SkipStep("read proctor room part", e);
    return T{};
  }
}

bool EmptyAnswerValue(const nlohmann::json& v) {
  if (v.is_null()) return true;
  // Non-string values are judged by their JSON text, so [] and {} are empty while 0 and false
  // count as answers. Strings are trimmed first, so blanks are empty, and so is a string that
  // itself holds [] or null.
  const std::string text = text::TrimSpace(v.is_string() ? v.get<std::string>() : v.dump());
  return text.empty() || text == "null" || text == "\"\"" || text == "[]" || text == "{}";
}

// The remembered candidate of a seat number.
struct RoomSeatCandidate {
  std::string name;
  std::string student_no;
  // 0 means no known candidate; the seat loop copies only IDs above 0.
  int64_t id = 0;
};

}  // namespace

const ExamSlot* PickActiveSlotForGroup(const std::vector<ExamSlot>& slots, int64_t group_id) {
  // Each pointer holds the best slot of its kind so far, and the pass goes on to the end because a
  // running slot may come last. With pending slots 3 and 2 and an open slot 5, the result is slot
  // 2. The result points into the given vector, so it lasts only as long as that vector stays
  // unchanged; nullptr means that no slot fits.
  const ExamSlot* pending = nullptr;
  const ExamSlot* open = nullptr;
  const ExamSlot* closed = nullptr;
  for (const ExamSlot& s : slots) {
    if (!OfGroup(s, group_id)) continue;
    if (s.session_status == "running") return &s;
    if (s.session_status == "pending" && (!pending || s.slot_no < pending->slot_no)) pending = &s;
    if (s.checkin_status == "open" && (!open || s.slot_no > open->slot_no)) open = &s;
    if (s.checkin_status == "closed" && (!closed || s.slot_no > closed->slot_no)) closed = &s;
  }
  if (pending) return pending;
  if (open) return open;
  return closed;
}

const ExamSlot* PickSlotForGroup(const std::vector<ExamSlot>& slots, int64_t group_id,
                                 int64_t session_id, int64_t slot_id, int64_t mapped_slot_id) {
  auto find = [&](auto&& match) -> const ExamSlot* {
    for (const ExamSlot& s : slots) {
      if (OfGroup(s, group_id) && match(s)) return &s;
    }
    return nullptr;
  };
  // A mapped slot outside the group falls through to the later rules. For session 9 mapped to slot
  // 4 and a slot_id of 7, the result is slot 4 if it is the group's, otherwise slot 7 is looked
  // up.
  if (session_id > 0 && mapped_slot_id > 0) {
    if (const ExamSlot* s = find([&](const ExamSlot& x) { return x.id == mapped_slot_id; })) {
      return s;
    }
  }
  // An explicit slot ID is final: when it is not one of the group's, the result is nullptr rather
  // than another slot.
  if (slot_id > 0) return find([&](const ExamSlot& x) { return x.id == slot_id; });
  if (session_id <= 0) return PickActiveSlotForGroup(slots, group_id);
  return find([&](const ExamSlot& x) { return x.session_id == session_id; });
}

std::string ProctorPhase(const ExamSlot* slot, const Session* session) {
  // The session outranks the check-in: a running session gives "running" even while the slot's
  // check-in is open. A session status outside these three leaves the decision to the slot.
  if (session) {
    const std::string& st = session->status;
    if (st == "pending" || st == "running" || st == "finished") return st;
  }
  if (!slot) return session ? "not_open" : "idle";
  const std::string& c = slot->checkin_status;
  if (c == "open") return "checkin_open";
  if (c == "closed") return "checkin_closed";
  if (c == "not_open" || c.empty()) return "not_open";
  return "idle";
}

std::string ProctorPhaseLabel(std::string_view phase) {
  static const std::map<std::string_view, std::string> kLabels = {
      {"idle", "未开始"},         {"voided", "已作废"},        {"pending", "等待开考"},
      {"running", "考试中"},      {"finished", "已结束"},      {"not_open", "未开签"},
      {"checkin_open", "签到中"}, {"checkin_closed", "已关签"}};
  auto it = kLabels.find(phase);
  // An unlisted phase is shown as its own code. "voided" has a label although ProctorPhase does
  // not return it, because BuildProctorRoomContext sets that phase itself.
  return it == kLabels.end() ? std::string(phase) : it->second;
}

AnswerProgress SeatAnswerProgress(std::string_view answers_json, std::string_view delivered_json) {
  AnswerProgress p;
  // With exceptions turned off, malformed text parses to a discarded value that is neither array
  // nor object, so a broken sheet adds nothing instead of failing the whole room.
  const nlohmann::json items = nlohmann::json::parse(delivered_json, nullptr, false);
  if (items.is_array()) {
    for (const nlohmann::json& item : items) {
      // An item is one question unless its body has a non-empty card_questions array. One plain
      // item and one with three card questions make a total of 4.
      int n = 1;
      if (item.is_object() && item.contains("body_json")) {
        // The body may be nested JSON or a string that holds JSON; both forms are read.
        const nlohmann::json& raw = item["body_json"];
        const nlohmann::json body =
            raw.is_string() ? nlohmann::json::parse(raw.get<std::string>(), nullptr, false) : raw;
        if (body.is_object() && body.contains("card_questions") &&
            body["card_questions"].is_array() && !body["card_questions"].empty()) {
          n = static_cast<int>(body["card_questions"].size());
        }
      }
      p.total += n;
    }
  }
  const nlohmann::json answers = nlohmann::json::parse(answers_json, nullptr, false);
  if (answers.is_object()) {
    // A copy, because keys may be erased from it. A wrapped sheet such as
    // {"version":1,"answers":{"q1":"A","q2":""}} counts 1 answer. A flat one such as
    // {"q1":"A","cursor":3} also counts 1, once the keys that are not questions are removed.
    nlohmann::json map = answers;
    if (answers.contains("answers") && answers["answers"].is_object() &&
        !answers["answers"].empty()) {
      map = answers["answers"];
    } else {
      for (const char* k : {"version", "answers", "cursor"}) map.erase(k);
    }
    for (const auto& [key, value] : map.items()) {
      if (!EmptyAnswerValue(value)) ++p.answered;
    }
  }
  // Without a readable list of delivered items the answers themselves give the total, so 3 answers
  // show as 3 of 3 and not 3 of 0.
  if (p.total == 0 && p.answered > 0) p.total = p.answered;
  return p;
}

std::string DeriveProctorOccupancy(bool checked_in, bool online, bool submitted,
                                   std::string_view session_status, std::string_view seat_status,
                                   bool practical) {
  // Handing in is tested first, so neither a later session status nor a lost connection can hide
  // it.
  if (submitted || seat_status == "submitted") return "submitted";
  // A practical exam goes by check-in alone: online and the seat status, other than "submitted",
  // have no effect.
  if (practical) {
    if (session_status == "running") return checked_in ? "testing" : "empty";
    return checked_in ? "checked_in" : "empty";
  }
  if (session_status == "pending") return online ? "waiting" : checked_in ? "checked_in" : "empty";
  if (session_status == "running") {
    if (online) return "testing";
    // The seat's row says the exam was under way but no terminal is connected. A seat that never
    // reached "running" falls back to its check-in instead.
    if (seat_status == "running") return "offline";
    return checked_in ? "checked_in" : "empty";
  }
  // Reached without a session too, since the status is then empty; an online terminal is merely
  // "logged_in" here.
  return online ? "logged_in" : checked_in ? "checked_in" : "empty";
}

SeatRecordingStatus DeriveSeatRecordingStatus(const std::map<std::string, std::string>& by_role) {
  SeatRecordingStatus out;
  if (by_role.empty()) {
    out.status = "none";
    return out;
  }
  std::set<std::string> statuses;
  for (const auto& [role, status] : by_role) {
    out.roles.push_back(role);
    statuses.insert(status);
  }
  // The order is the priority across roles: one role still recording outweighs a failed one, and a
  // failed one outweighs a completed one. Roles with "completed" and "failed" therefore give
  // "failed". "partial" is left for roles whose statuses are none of these three.
  for (const char* s : {"recording", "failed", "completed"}) {
    if (statuses.count(s)) {
      out.status = s;
      return out;
    }
  }
  out.status = "partial";
  return out;
}

void CountProctorRoomSeats(ProctorRoomContext& room) {
  ProctorRoomSummary& sum = room.summary;
  // Resetting first lets the function run again after seats change. Only these six counters are
  // rebuilt; verified and the recording counters belong to the build loop and keep their values.
  sum.online = sum.submitted = sum.testing = sum.waiting = sum.empty = sum.checked_in = 0;
  for (const ProctorRoomSeat& s : room.seats) {
    if (s.online) ++sum.online;
    if (s.checked_in) ++sum.checked_in;
    if (s.occupancy == "submitted") {
      ++sum.submitted;
    } else if (s.occupancy == "testing" || s.occupancy == "offline") {
      ++sum.testing;
    } else if (s.occupancy == "waiting" || s.occupancy == "logged_in") {
      // Occupancy "checked_in" enters none of these four groups, so submitted, testing, waiting
      // and empty can add up to less than total_seats. The online and checked_in counters overlap
      // with them: a checked-in seat that is testing counts in both.
      ++sum.waiting;
    } else if (s.occupancy != "checked_in") {
      ++sum.empty;
    }
  }
}

ProctorRoomContext BuildProctorRoomContext(Store& store, int64_t exam_task_id, int64_t group_id,
                                           int64_t session_id, int64_t slot_id) {
  ProctorRoomContext room;
  room.task = GetExamTask(store, exam_task_id);
  try {
    EnrichExamTask(store, room.task);
  } catch (const std::exception& e) {
    SkipStep("read exam task display fields", e, {{"exam_task_id", exam_task_id}});
    // shown without its display fields
  }
  room.group = GetExamGroup(store, group_id);
  // The task and group IDs arrive independently, so the link is checked before anything of the
  // group's room is read.
  if (room.group.exam_task_id != exam_task_id) throw PermissionDenied();
  room.identity_auth_mode = room.task.identity_auth_mode;
  room.practical = subjects::NormalizeRuntimeMode(room.task.runtime_mode) == "practical";
  const bool continuous = NormalizeAdmissionMode(room.task.admission_mode) == "continuous";

  const std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  int64_t mapped_slot = 0;
  if (session_id > 0) {
    pg::Result m = store.pool.Query(
        "SELECT exam_slot_id FROM exam_slot_group_sessions WHERE session_id = $1 LIMIT 1",
        session_id);
    // Stays 0 when the session has no mapping row, which PickSlotForGroup takes as no mapped slot.
    if (!m.empty()) mapped_slot = pg::Int(m[0][0]);
  }
  // Points into slots, which stays unchanged until the function returns. room.slot is a separate
  // copy that is altered later, while picked keeps the listed values.
  const ExamSlot* picked = PickSlotForGroup(slots, group_id, session_id, slot_id, mapped_slot);
  if (picked) {
    room.slot = *picked;
    for (const ExamSlot& s : slots) {
      // Finds the nearest later pending slot whatever the list order: after slot 2, pending slots
      // 5 and 3 give slot 3.
      if (OfGroup(s, group_id) && s.session_status == "pending" && s.slot_no > picked->slot_no &&
          (!room.next_slot || s.slot_no < room.next_slot->slot_no)) {
        room.next_slot = s;
      }
    }
  }

  // The room's seats and grid.
  std::vector<Seat> lab_seats;
  if (room.group.lab_id) {
    try {
      const Lab lab = GetLab(store, *room.group.lab_id);
      room.layout_rows = lab.layout_rows;
      room.layout_cols = lab.layout_cols;
    } catch (const std::exception& e) {
      SkipStep("read room lab", e, {{"lab_id", *room.group.lab_id}});
    }
    // Read apart from the lab, so losing the layout does not lose the seats. If this read fails
    // too, the numbers are gathered from the other parts further down.
    lab_seats =
        OrEmpty<std::vector<Seat>>([&] { return ListSeatsByLab(store, *room.group.lab_id); });
  }

  // Candidates by ID and by seat number, then the slot's seated check-ins.
  std::map<int64_t, std::string> names_by_id;
  std::map<int64_t, std::string> photos_by_id;
  std::map<std::string, RoomSeatCandidate> by_seat;
  for (const ExamCandidateRecord& c : OrEmpty<std::vector<ExamCandidateRecord>>(
           [&] { return ListExamCandidates(store, exam_task_id, group_id); })) {
    names_by_id[c.id] = c.name;
    if (!c.photo_object_key.empty()) photos_by_id[c.id] = c.photo_object_key;
    // A candidate assigned to another slot must not claim the seat here, as seat numbers repeat
    // from slot to slot. Candidates without a slot count for whichever slot is shown.
    if (!c.seat_no.empty() && (!c.exam_slot_id || !picked || *c.exam_slot_id == picked->id)) {
      by_seat[c.seat_no] = RoomSeatCandidate{c.name, c.student_no, c.id};
    }
  }
  std::map<std::string, ExamCheckin> checkins;
  if (picked) {
    for (ExamCheckin& ci : OrEmpty<std::vector<ExamCheckin>>([&] {
           return ListExamCheckinsPaged(store, exam_task_id, picked->id, group_id, PageReq{}).items;
         })) {
      // try_emplace leaves a candidate planned for the seat in place. It must run before the
      // check-in is moved from on the next statement.
      by_seat.try_emplace(
          ci.seat_no, RoomSeatCandidate{ci.candidate_name, ci.student_no, ci.exam_candidate_id});
      checkins.emplace(ci.seat_no, std::move(ci));
    }
  }

  // The session and its seat rows.
  if (session_id <= 0) {
    // Possible only now that the slot is picked. If nothing is found or the read fails, the ID is
    // 0 and the room is shown without a session, rows or progress.
    session_id = OrEmpty<std::optional<int64_t>>([&] {
                   return ResolveSessionForProctorSlot(store, picked, group_id);
                 }).value_or(0);
  }
  std::map<std::string, SessionDevice> rows;
  std::set<std::string> handed_in_devices;
  std::set<std::string> handed_in_seats;
  std::map<int64_t, std::map<std::string, std::string>> recordings;
  std::map<std::string, AnswerProgress> progress;
  if (session_id > 0) {
    room.session = GetSession(store, session_id);
    const Session& s = *room.session;
    if (room.slot) {
      // The listed slot may not carry this group's session, so the copy takes the ID and status of
      // the one actually loaded.
      room.slot->session_id = s.id;
      room.slot->session_status = s.status;
    }
    std::vector<SessionDevice> list;
    if (room.group.lab_id) {
      // The grid supplies an entry for the room's seats, including those no terminal has used.
      // Before the start they are set to "idle"; afterwards the session's own rows replace the
      // matching entries by seat number.
      list = ListPendingSeatGrid(store, s.id, *room.group.lab_id);
      if (s.status == "pending") {
        for (SessionDevice& d : list) d.status = "idle";
      } else {
        try {
          std::map<std::string, SessionDevice> own;
          for (SessionDevice& d : ListSessionDevices(store, s.id)) own[d.seat_no] = std::move(d);
          for (SessionDevice& d : list) {
            auto it = own.find(d.seat_no);
            if (it != own.end()) d = it->second;
          }
        } catch (const std::exception& e) {
          SkipStep("read session seats", e, {{"session_id", s.id}});
          // the room's seats as they are
        }
      }
    } else {
      list = ListSessionDevices(store, s.id);
    }
    for (SessionDevice& d : list) rows[d.seat_no] = std::move(d);
    for (const Submission& sub :
         OrEmpty<std::vector<Submission>>([&] { return ListSubmissionsBySession(store, s.id); })) {
      if (sub.status != "submitted" && sub.status != "reviewed") continue;
      // Device and seat number are remembered separately because either may be blank; a match on
      // one is enough to mark the seat as handed in.
      if (!sub.device_id.empty()) handed_in_devices.insert(sub.device_id);
      if (!sub.seat_no.empty()) handed_in_seats.insert(sub.seat_no);
    }
    for (const SessionRecording& r : OrEmpty<std::vector<SessionRecording>>(
             [&] { return ListSessionRecordings(store, s.id); })) {
      // Keyed by seat ID, not seat number, so recordings without a seat are passed over. A later
      // entry for the same role replaces the earlier one.
      if (r.seat_id > 0) recordings[r.seat_id][r.role] = r.status;
    }
    for (const SessionExamAnswer& a : OrEmpty<std::vector<SessionExamAnswer>>(
             [&] { return ListSessionExamAnswers(store, s.id); })) {
      progress[a.seat_no] = SeatAnswerProgress(a.answers_json, a.delivered_items_json);
    }
  }

  // The seat numbers: the room's, else every number the rows, check-ins and candidates name.
  std::map<std::string, const Seat*> seat_by_no;
  std::vector<std::string> numbers;
  for (const Seat& seat : lab_seats) {
    // These pointers hold because lab_seats is not changed after this point.
    seat_by_no[seat.seat_no] = &seat;
    numbers.push_back(seat.seat_no);
  }
  if (lab_seats.empty()) {
    std::set<std::string> all;
    for (const auto& [no, r] : rows) all.insert(no);
    for (const auto& [no, c] : checkins) all.insert(no);
    for (const auto& [no, c] : by_seat) all.insert(no);
    // A row or check-in without a seat number would otherwise produce a nameless seat.
    all.erase("");
    numbers.assign(all.begin(), all.end());
  }

  const Session* session = room.session ? &*room.session : nullptr;
  room.phase = ProctorPhase(room.slot ? &*room.slot : nullptr, session);
  ProctorRoomSummary& sum = room.summary;
  sum.total_seats = static_cast<int>(numbers.size());
  // One reading of the clock serves the summary and the seats, so their times agree with each
  // other.
  const Clock::time_point now = Clock::now();
  if (session) {
    sum.session_id = session->id;
    sum.status = session->status;
    sum.duration_minutes = session->duration_minutes;
    sum.remaining_seconds = session->RemainingSeconds(now);
  }

  for (const std::string& no : numbers) {
    ProctorRoomSeat seat;
    seat.row.seat_no = no;
    seat.row.status = "idle";
    if (auto it = seat_by_no.find(no); it != seat_by_no.end()) {
      seat.has_seat = true;
      seat.row.seat_id = it->second->id;
      seat.layout_row = it->second->layout_row;
      seat.layout_col = it->second->layout_col;
    }
    if (auto it = rows.find(no); it != rows.end()) {
      // The row replaces the whole struct, so the room's own seat ID is saved and put back. This
      // keeps seat_id in step with has_seat.
      const std::optional<int64_t> seat_id = seat.row.seat_id;
      seat.row = it->second;
      seat.row.seat_id = seat_id;
      seat.row.seat_no = no;
      if (seat.row.verified_candidate_id) {
        seat.verified = true;
        if (auto n = names_by_id.find(*seat.row.verified_candidate_id); n != names_by_id.end()) {
          seat.verified_candidate_name = n->second;
        }
        // Counted even when the candidate's name was not found, since the verification itself
        // stands.
        ++sum.verified;
      }
      seat.submitted =
          (!seat.row.device_id.empty() && handed_in_devices.count(seat.row.device_id) > 0) ||
          seat.row.status == "submitted";
    } else if (session) {
      seat.row.session_id = session->id;
    }
    // Also covers seats that have no row, for which the device test above never ran.
    if (!seat.submitted && handed_in_seats.count(no)) seat.submitted = true;
    if (auto it = checkins.find(no); it != checkins.end()) {
      seat.checked_in = true;
      seat.checked_in_at = it->second.checked_in_at;
      seat.checkin_id = it->second.id;
      seat.exam_candidate_id = it->second.exam_candidate_id;
      // The check-in fills in first and the planned candidate only completes what is blank. If
      // candidate 11 was planned but 12 checked in here, the seat shows 12.
      if (seat.student_name.empty()) seat.student_name = it->second.candidate_name;
      if (seat.student_no.empty()) seat.student_no = it->second.student_no;
    }
    if (auto it = by_seat.find(no); it != by_seat.end()) {
      if (seat.student_name.empty()) seat.student_name = it->second.name;
      if (seat.student_no.empty()) seat.student_no = it->second.student_no;
      if (!seat.exam_candidate_id && it->second.id > 0) seat.exam_candidate_id = it->second.id;
    }
    // Must follow both sources above, because either may supply the candidate ID.
    if (seat.exam_candidate_id) {
      if (auto it = photos_by_id.find(*seat.exam_candidate_id); it != photos_by_id.end()) {
        seat.photo_object_key = it->second;
      }
    }
    if (auto it = progress.find(no); it != progress.end()) {
      seat.answered_count = it->second.answered;
      seat.total_count = it->second.total;
    }
    if (session) {
      // A seat with its own start time runs on its own clock. Started 10 minutes ago, it shows 600
      // elapsed seconds; a start in the future is held at 0.
      if ((continuous || seat.row.exam_personal_timing) && seat.row.exam_started_at) {
        seat.exam_elapsed_seconds = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(now - *seat.row.exam_started_at)
                   .count());
        seat.remaining_seconds = seat.submitted
                                     ? 0
                                     : SeatExamRemainingSeconds(session->duration_minutes,
                                                                session->exam_extended_minutes,
                                                                *seat.row.exam_started_at, now);
      } else if (session->started_at &&
                 (session->status == "running" || session->status == "finished") &&
                 (seat.checked_in || !seat.student_name.empty() || !seat.row.device_id.empty())) {
        const Clock::time_point end = session->ended_at.value_or(now);
        seat.exam_elapsed_seconds = std::max<int64_t>(
            0,
            std::chrono::duration_cast<std::chrono::seconds>(end - *session->started_at).count());
        if (session->status == "running" && !seat.submitted) {
          seat.remaining_seconds = session->RemainingSeconds(now);
        }
      }
    }
    seat.occupancy =
        DeriveProctorOccupancy(seat.checked_in, false, seat.submitted,
                               session ? session->status : "", seat.row.status, room.practical);
    if (seat.row.seat_id) {
      if (auto it = recordings.find(*seat.row.seat_id); it != recordings.end()) {
        SeatRecordingStatus rec = DeriveSeatRecordingStatus(it->second);
        // Both counters read the status before it is moved into the seat below.
        if (rec.status == "failed") ++sum.recording_failed;
        if (rec.status == "recording" || rec.status == "partial") ++sum.recording_active;
        seat.recording_status = std::move(rec.status);
        seat.recording_roles = std::move(rec.roles);
      }
    }
    room.seats.push_back(std::move(seat));
  }

  if (room.slot)
    room.voided_sessions = ListVoidedSessionsForSlotGroup(store, room.slot->id, group_id);
  if (session) room.session_voided = IsVoidedExamSession(store, session->id);
  // Voiding overrides the phase worked out earlier, so the summary's copy and the label must be
  // taken after this line.
  if (room.session_voided) room.phase = "voided";
  sum.phase = room.phase;
  room.phase_label = ProctorPhaseLabel(room.phase);
  CountProctorRoomSeats(room);
  return room;
}

std::vector<ProctorVenueOption> ListProctorVenuesForSlot(Store& store, int64_t exam_task_id,
                                                         int64_t slot_id, int64_t user_id,
                                                         std::string_view role) {
  const std::vector<ExamGroup> groups = ListExamGroups(store, exam_task_id);
  std::optional<ExamSlot> slot;
  if (slot_id > 0) {
    slot = GetExamSlot(store, slot_id);
    // Checked before the slot is used, since GetExamSlot is called with the slot ID alone.
    if (slot->exam_task_id != exam_task_id) throw ProctorVenueRefused("slot mismatch");
  }
  const bool everyone = role == "admin" || role == "exam_staff";
  std::map<int64_t, std::string> my_roles;
  // Admin and exam_staff need no assignment, so the read is skipped and their proctor_role stays
  // empty.
  if (!everyone) {
    for (const ExamGroupProctor& p : ListExamProctors(store, exam_task_id)) {
      if (p.user_id == user_id) my_roles[p.exam_group_id] = p.role;
    }
  }
  std::map<int64_t, int64_t> seated;
  if (slot) {
    // One grouped query covers the groups together instead of one query for each. If it fails, the
    // counts stay at 0 and the rooms are still listed.
    pg::Result counts = OrEmpty<pg::Result>([&] {
      return store.pool.Query(
          "SELECT exam_group_id, COUNT(*) FROM exam_checkins"
          " WHERE exam_slot_id = $1 AND status = 'seated' GROUP BY exam_group_id",
          slot_id);
    });
    for (const pg::Row& r : counts) {
      if (!r[0].is_null()) seated[pg::Int(r[0])] = pg::Int(r[1]);
    }
  }
  std::vector<ProctorVenueOption> out;
  for (const ExamGroup& g : groups) {
    if (!g.lab_id) continue;
    // With a venue-pool slot, groups 1, 2 and 3 are offered if they have rooms; with a slot of
    // group 2, only group 2 is.
    if (slot && !slot->venue_pool && g.id != slot->exam_group_id) continue;
    ProctorVenueOption o{
        .exam_group_id = g.id, .group_name = g.name, .lab_id = g.lab_id, .lab_name = g.lab_name};
    auto mine = my_roles.find(g.id);
    // A room the user may not open stays in the list with allowed false, so callers must check the
    // flag.
    o.allowed = everyone || mine != my_roles.end();
    if (mine != my_roles.end()) o.proctor_role = mine->second;
    if (slot) {
      try {
        if (std::optional<int64_t> sid = ResolveSessionForProctorSlot(store, &*slot, g.id);
            sid && *sid > 0) {
          o.session_id = sid;
          // If only the status read fails, the option keeps its session ID with a blank status. A
          // failure to resolve the session is caught below and affects this room alone.
          o.session_status = OrEmpty<std::string>([&] { return GetSession(store, *sid).status; });
        }
      } catch (const std::exception& e) {
        SkipStep("read venue session", e, {{"exam_group_id", g.id}});
        // the option without its session
      }
      if (auto it = seated.find(g.id); it != seated.end()) o.checkin_count = it->second;
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace orvella::repository
