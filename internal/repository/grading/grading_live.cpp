#include "internal/repository/grading/grading_live.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_proctor_room.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/grading_rounds.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

bool Escalates(const std::string& role) { return role == "arbitrator" || role == "chief"; }

bool Finalized(const GradingQueueItem& it) { return it.grading_status == kGradingFinalized; }

GradingConfig LiveConfig(Store& store, int64_t exam_task_id) {
  try {
    return GetExamTaskGradingConfig(store, exam_task_id);
  } catch (const NotFound&) {
    return GradingConfig{};
  }
}

std::optional<Session> FindSession(Store& store, int64_t session_id) {
  try {
    return GetSession(store, session_id);
  } catch (const NotFound&) {
    return std::nullopt;
  }
}

bool TakesPart(const std::string& status) {
  return status == "running" || status == "finished" || status == "pending";
}

// The seat rows of a slot's session: the room's seat grid (each seat with a terminal row in a
// started session showing that row) for a pending or the current session of a group with a
// room; else the session's terminal rows.
std::vector<SessionDevice> SeatRows(Store& store, const Session& session,
                                    const std::optional<int64_t>& lab_id, bool active) {
  if (!lab_id || !(session.status == "pending" || active)) {
    return ListSessionDevices(store, session.id);
  }
  std::vector<SessionDevice> grid = ListPendingSeatGrid(store, session.id, *lab_id);
  if (session.status == "pending") return grid;
  const std::vector<SessionDevice> rows = ListSessionDevices(store, session.id);
  for (SessionDevice& g : grid) {
    auto same_seat = [&](const SessionDevice& r) {
      if (g.seat_id && r.seat_id) return *g.seat_id == *r.seat_id;
      return r.seat_no == g.seat_no;
    };
    if (auto row = std::find_if(rows.begin(), rows.end(), same_seat); row != rows.end()) g = *row;
  }
  return grid;
}

// The submissions of a session by seat number, as GetOrCreateSubmissionBySeat would find them
// (real terminals before placeholders, then the lowest ID): one statement for the whole room.
struct SeatSubmission {
  int64_t id = 0;
  std::string device_id;
};
std::unordered_map<std::string, SeatSubmission> SessionSeatSubmissions(Store& store,
                                                                       int64_t session_id) {
  std::unordered_map<std::string, SeatSubmission> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT DISTINCT ON (seat_no) seat_no, id, device_id FROM submissions"
                        " WHERE session_id = $1 AND seat_no <> ''"
                        " ORDER BY seat_no, (device_id LIKE 'live-seat:%'), id",
                        session_id)) {
    out.emplace(pg::Text(r[0]), SeatSubmission{pg::Int(r[1]), pg::Text(r[2])});
  }
  return out;
}

// The seat's submission: the one already read, unless the row's terminal should take over a
// placeholder; else found or made for the row's terminal (the seat's placeholder without one).
// 0 for a seat without a number.
int64_t SeatSubmissionID(Store& store, int64_t session_id, const SessionDevice& row,
                         const std::unordered_map<std::string, SeatSubmission>& known) {
  const std::string seat = text::TrimSpace(row.seat_no);
  if (seat.empty()) return 0;
  const std::string device = text::TrimSpace(row.device_id);
  if (auto found = known.find(seat); found != known.end()) {
    const bool take_over = !device.empty() && IsSeatPlaceholderDeviceID(found->second.device_id) &&
                           found->second.device_id != device;
    if (!take_over) return found->second.id;
  }
  return GetOrCreateSubmissionBySeat(store, session_id, seat, device).id;
}

// Round-1 work of the viewer's seats: each open round-1 item he holds nothing of, with no open
// alert and a place left, gets his pending "grader" assignment.
void EnsureLiveSeatAssignments(Store& store, int64_t exam_task_id, int64_t viewer,
                               const GradingConfig& config,
                               const std::vector<GradingQueueItem>& items) {
  if (viewer <= 0) return;
  const int places = config.Single() ? 1 : 2;
  for (const GradingQueueItem& it : items) {
    const bool status_ok =
        it.status == "uploading" || it.status == "submitted" || it.status == "reviewed";
    if (Finalized(it) || it.alert_count > 0 || !status_ok || it.my_assignment) continue;
    if (std::max(it.grading_round, 1) != 1 || it.places_taken >= places) continue;
    try {
      AssignLiveSeatRound1(store, exam_task_id, it.submission_id, viewer, places);
    } catch (const pg::UniqueViolation&) {
      // Another build of the same viewer took the place first.
    }
  }
}

}  // namespace

LiveActiveSlot GetActiveSlotForLiveGrading(Store& store, const std::vector<ExamSlot>& slots,
                                           int64_t exam_group_id) {
  LiveActiveSlot active;
  active.slot = PickActiveSlotForGroup(slots, exam_group_id);
  if (!active.slot || !active.slot->session_id) return active;
  if (std::optional<Session> s = FindSession(store, *active.slot->session_id)) {
    active.session_id = s->id;
    active.running = active.slot->session_status == "running" && s->status == "running";
  }
  return active;
}

std::string SlotSeatCandidateName(const std::vector<ExamCandidateRecord>& candidates,
                                  int64_t slot_id, const std::string& seat_no) {
  std::string name;
  for (const ExamCandidateRecord& c : candidates) {
    if (c.seat_no.empty() || c.seat_no != seat_no) continue;
    if (c.exam_slot_id && *c.exam_slot_id != slot_id) continue;
    name = c.name;
  }
  return name;
}

LiveGradingRoom BuildLiveGradingRoom(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                     int64_t viewer, const std::string& viewer_role,
                                     const std::string& identity_mode) {
  LiveGradingRoom room;
  const GradingConfig config = LiveConfig(store, exam_task_id);
  if (viewer > 0)
    room.watched_seats = ListGradingSeatWatch(store, exam_task_id, exam_group_id, viewer);
  const std::set<std::string> watched(room.watched_seats.begin(), room.watched_seats.end());

  const ExamGroup group = GetExamGroup(store, exam_group_id);
  const std::vector<ExamSlot> slots = ListExamSlots(store, exam_task_id);
  const LiveActiveSlot active = GetActiveSlotForLiveGrading(store, slots, exam_group_id);
  if (active.session_id) {
    room.active_session_id = active.session_id;
    room.active_slot_no = active.slot->slot_no;
    room.live_session_running = active.running;
  }
  const std::vector<ExamCandidateRecord> candidates =
      ListExamCandidates(store, exam_task_id, exam_group_id);

  // The submissions of gradable seats the viewer grades, in the order met; `live_seat` marks
  // those found at a seat (the others come from escalation).
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> live_seat;
  for (const ExamSlot& slot : slots) {
    if (slot.exam_group_id != exam_group_id && !slot.venue_pool) continue;
    if (!slot.session_id || !TakesPart(slot.session_status)) continue;
    const std::optional<Session> session = FindSession(store, *slot.session_id);
    if (!session || !TakesPart(session->status)) continue;
    const bool is_active = active.session_id && *active.session_id == session->id;
    const bool started = session->status == "running" || session->status == "finished";
    std::unordered_map<std::string, SeatSubmission> known;
    if (started) known = SessionSeatSubmissions(store, session->id);
    for (const SessionDevice& row : SeatRows(store, *session, group.lab_id, is_active)) {
      const std::string name = SlotSeatCandidateName(candidates, slot.id, row.seat_no);
      const bool gradable = started && !name.empty();
      int64_t submission = 0;
      if (gradable) submission = SeatSubmissionID(store, session->id, row, known);
      if (is_active) {
        room.available_seats.push_back(LiveSeatOption{
            .seat_no = row.seat_no,
            .student_name = name,
            .device_status = row.status,
            .verified = identity_mode == "none" || row.verified_candidate_id.has_value(),
            .gradable = gradable && active.running,
            .submission_id = submission,
            .session_id = session->id,
            .seat_id = row.seat_id});
      }
      if (!gradable || submission == 0) continue;
      if (watched.count(row.seat_no) == 0 && !watched.empty() && !Escalates(viewer_role)) {
        continue;
      }
      if (live_seat.insert(submission).second) ids.push_back(submission);
    }
  }

  GradingQueueQuery q{.exam_task_id = exam_task_id,
                      .exam_group_id = exam_group_id,
                      .viewer_id = viewer,
                      .live = true};
  std::vector<int64_t> keep;
  if (Escalates(viewer_role)) {
    std::unordered_set<int64_t> seen(ids.begin(), ids.end());
    for (const GradingQueueItem& it : ListGradingQueueItems(store, q, config)) {
      if (it.grading_round >= 2 && !Finalized(it)) {
        live_seat.erase(it.submission_id);
        if (seen.insert(it.submission_id).second) ids.push_back(it.submission_id);
      }
    }
    if (!ids.empty()) {
      q.submission_ids = ids;
      for (const GradingQueueItem& it : ListGradingQueueItems(store, q, config)) {
        if (it.grading_round >= 2 || Finalized(it)) keep.push_back(it.submission_id);
      }
    }
  } else if (!watched.empty() && !ids.empty()) {
    q.submission_ids = ids;
    std::vector<GradingQueueItem> mine;
    for (GradingQueueItem& it : ListGradingQueueItems(store, q, config)) {
      if (watched.count(it.seat_no) > 0 && it.grading_round < 2) mine.push_back(std::move(it));
    }
    EnsureLiveSeatAssignments(store, exam_task_id, viewer, config, mine);
    for (const GradingQueueItem& it : mine) keep.push_back(it.submission_id);
  }
  if (keep.empty()) return room;

  // The kept items read again, with the viewer's assignments as they now stand.
  q.submission_ids = keep;
  room.items = ListGradingQueueItems(store, q, config);
  for (GradingQueueItem& it : room.items) {
    if (live_seat.count(it.submission_id) > 0 && it.status == "uploading") {
      it.md5_verified = true;
    }
    it.reviewer_name.clear();
    it.score_editable = it.my_assignment && (it.my_assignment->status == kAssignmentPending ||
                                             it.my_assignment->status == kAssignmentSubmitted);
  }
  std::stable_sort(room.items.begin(), room.items.end(),
                   [](const GradingQueueItem& a, const GradingQueueItem& b) {
                     if (a.slot_no != b.slot_no) return a.slot_no < b.slot_no;
                     return a.seat_no < b.seat_no;
                   });
  return room;
}

bool AssignLiveSeatRound1(Store& store, int64_t exam_task_id, int64_t submission_id,
                          int64_t user_id, int places) {
  return store.pool.WithTx([&](pg::Work& tx) {
    const SubmissionGradingState st = LockSubmissionForGrading(tx, submission_id);
    if (st.grading_status == kGradingFinalized || std::max(st.grading_round, 1) != 1) {
      return false;
    }
    if (HoldsRoundAssignment(tx, submission_id, 1, user_id)) return false;
    if (CountRoundPlaces(tx, submission_id, 1) >= places) return false;
    InsertGradingAssignment(tx, exam_task_id, submission_id, 1, "grader", user_id);
    if (st.grading_round < 1) OpenGradingRound(tx, submission_id, 1);
    return true;
  });
}

int64_t CountUnfinishedLiveGradingForSession(Store& store, int64_t session_id) {
  return store.pool
      .QueryRow(
          "SELECT count(*) FROM grading_assignments ga"
          " JOIN submissions b ON b.id = ga.submission_id"
          " JOIN exam_tasks t ON t.id = ga.exam_task_id"
          " WHERE b.session_id = $1 AND ga.role = 'grader'"
          " AND COALESCE(NULLIF(t.grading_mode, ''), 'post_exam') = 'live'"
          " AND (ga.status = 'pending' OR (ga.status = 'submitted'"
          "      AND COALESCE(b.grading_status, '') <> 'finalized'))",
          session_id)[0]
      .as<int64_t>();
}

}  // namespace orvella::repository
