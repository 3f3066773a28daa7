#include "internal/repository/devicesession/device_session.h"

#include <exception>
#include <set>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The session of a seated check-in "ci": the one the mapping row of its slot and room group
// names, else the one its slot records.
constexpr char kCheckinSessionJoins[] =
    " JOIN exam_groups g ON g.id = ci.exam_group_id"
    " LEFT JOIN exam_slot_group_sessions m"
    "   ON m.exam_slot_id = ci.exam_slot_id AND m.exam_group_id = ci.exam_group_id"
    " LEFT JOIN exam_slots sl ON sl.id = ci.exam_slot_id"
    " JOIN sessions sess ON sess.id = COALESCE(m.session_id, sl.session_id)";

constexpr char kLiveCheckinWhere[] =
    " WHERE ci.status = 'seated' AND ci.seat_no = $2 AND g.lab_id = $1"
    " AND sess.session_type = 'exam' AND sess.status IN ('pending', 'running')";

// Runs `f`; any failure becomes NotFound.
template <class F>
auto OrNotFound(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const NotFound&) {
    throw;
  } catch (const std::exception&) {
    throw NotFound();
  }
}

std::string MaskRunes(const std::vector<std::string>& runes, size_t keep_front, size_t keep_back) {
  std::string out;
  for (size_t i = 0; i < runes.size(); ++i) {
    out += (i < keep_front || i + keep_back >= runes.size()) ? runes[i] : "*";
  }
  return out;
}

std::vector<std::string> Runes(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    text::DecodedRune r = text::DecodeRune(s);
    out.emplace_back(s.substr(0, r.width));
    s.remove_prefix(r.width);
  }
  return out;
}

const std::string& VerifiedExamBindSql() {
  static const std::string kSql =
      "SELECT " + SessionDeviceColumns() +
      ", s.status FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " WHERE sd.device_id = $1 AND s.session_type = 'exam'"
      " AND s.status IN ('running', 'pending') AND sd.verified_candidate_id IS NOT NULL"
      " AND COALESCE(sd.status, '') <> 'submitted'"
      " ORDER BY (s.status = 'running') DESC, s.id DESC LIMIT 1";
  return kSql;
}

// The verified binding of step 1 from its statement's rows. Throws NotFound.
DeviceSessionBind VerifiedExamBind(Store& store, const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  DeviceSessionBind out;
  out.device = ScanSessionDevice(rows[0]);
  out.pending = rows[0][kSessionDeviceColumnCount].as<std::string>() == kSessionPending;
  out.session = GetSession(store, out.device.session_id);
  return out;
}

const std::string& SeatCheckinSql() {
  static const std::string kSql =
      std::string("SELECT sess.id FROM exam_checkins ci") + kCheckinSessionJoins +
      kLiveCheckinWhere +
      " ORDER BY (sess.status = 'running') DESC, ci.checked_in_at DESC NULLS LAST, ci.id DESC"
      " LIMIT 1";
  return kSql;
}

// Steps 3.2 and 3.3 for a seated terminal, once step 1 and the check-in found nothing.
DeviceSessionBind RunningOrWaitingRound(Store& store, const ClientDevice& dev,
                                        const std::optional<SessionWithDevice>& running) {
  if (running && (running->session.session_type != kSessionExam ||
                  ExamSessionTaskIsLive(store, running->session.id))) {
    return {running->session, running->device, false};
  }
  Session s = OrNotFound([&] { return GetPendingExamSessionForLab(store, *dev.lab_id); });
  SessionDevice row;
  try {
    row = EnsureSessionDeviceForExam(store, s.id, dev.device_id, dev.seat_id, dev.seat_no);
  } catch (const std::exception& e) {
    SkipStep("store exam seat row", e, {{"session_id", s.id}, {"device_id", dev.device_id}});
    row.session_id = s.id;  // not stored: stands in for this request
    row.device_id = dev.device_id;
    row.seat_id = dev.seat_id;
    row.seat_no = dev.seat_no;
    row.status = kSeatIdle;
  }
  return {std::move(s), std::move(row), true};
}

bool Seated(const ClientDevice& dev) { return dev.seat_id && dev.lab_id && !dev.seat_no.empty(); }

}  // namespace

DeviceSessionBind GetVerifiedExamBindForDevice(Store& store, std::string_view device_id) {
  return VerifiedExamBind(store, store.pool.Query(VerifiedExamBindSql(), device_id));
}

Session ResolveExamSessionBySeatCheckin(Store& store, int64_t lab_id, std::string_view seat_no) {
  pg::Result rows = store.pool.Query(SeatCheckinSql(), lab_id, seat_no);
  if (rows.empty()) throw NotFound();
  return GetSession(store, rows[0][0].as<int64_t>());
}

bool ExamSessionTaskIsLive(Store& store, int64_t session_id) {
  try {
    const std::string status = GetExamTaskForSession(store, session_id).status;
    return status == "scheduled" || status == "active";
  } catch (const std::exception& e) {
    SkipStep("read exam task of session", e, {{"session_id", session_id}});
    return false;
  }
}

int64_t ResolveActiveExamTaskIDForLab(Store& store, int64_t lab_id) {
  pg::Result rows = store.pool.Query(
      "SELECT max(t.id) FROM exam_tasks t WHERE t.status IN ('scheduled', 'active')"
      " AND EXISTS (SELECT 1 FROM exam_groups g WHERE g.exam_task_id = t.id AND g.lab_id = $1)",
      lab_id);
  if (rows.empty() || rows[0][0].is_null()) throw NotFound();
  return rows[0][0].as<int64_t>();
}

Session GetPendingExamSessionForLab(Store& store, int64_t lab_id) {
  // The live task and the room's pending exam sessions with the task and slot of each by the
  // session rule, in one statement.
  static const std::string kSql =
      "WITH task AS (SELECT max(t.id) AS id FROM exam_tasks t"
      "   WHERE t.status IN ('scheduled', 'active') AND EXISTS (SELECT 1 FROM exam_groups g"
      "   WHERE g.exam_task_id = t.id AND g.lab_id = $1)),"
      " cand AS (SELECT s.id, sc.task_id, sl.slot_no"
      "   FROM sessions s"
      "   LEFT JOIN LATERAL " +
      ExamScopeSQL("s.id") +
      " sc ON true"
      "   LEFT JOIN exam_slots sl ON sl.id = sc.slot_id"
      "   WHERE s.lab_id = $1 AND s.session_type = 'exam' AND s.status = 'pending')"
      " SELECT cand.id FROM cand, task"
      " ORDER BY (task.id IS NOT NULL AND cand.task_id = task.id) DESC,"
      "   CASE WHEN cand.task_id = task.id THEN cand.slot_no END ASC NULLS LAST, cand.id"
      " LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, lab_id);
  if (rows.empty()) throw NotFound();
  return GetSession(store, rows[0][0].as<int64_t>());
}

DeviceSessionBind GetDeviceSessionContext(Store& store, std::string_view device_id) {
  // 1. A verified exam binding.
  try {
    return GetVerifiedExamBindForDevice(store, device_id);
  } catch (const NotFound&) {
    // none: the next rule decides
  }

  // 2. The terminal; an unknown or unreadable one belongs to no session.
  const ClientDevice dev = OrNotFound([&] { return GetDeviceByDeviceID(store, device_id); });
  const bool seated = Seated(dev);

  if (!seated) {
    // 4. Without a seat: the running session, whatever its type.
    SessionWithDevice active =
        OrNotFound([&] { return GetActiveSessionForDevice(store, device_id); });
    return {std::move(active.session), std::move(active.device), false};
  }

  // 3.1 A seated check-in at the seat.
  try {
    Session s = ResolveExamSessionBySeatCheckin(store, *dev.lab_id, dev.seat_no);
    SessionDevice row =
        EnsureSessionDeviceForExam(store, s.id, device_id, dev.seat_id, dev.seat_no);
    const bool pending = s.status == kSessionPending;
    return {std::move(s), std::move(row), pending};
  } catch (const NotFound&) {
    // none: the next rule decides
  }

  // 3.2 The running session, unless it is an exam whose task is over; 3.3 the room's waiting
  // exam round.
  std::optional<SessionWithDevice> running;
  try {
    running = GetActiveSessionForDevice(store, device_id);
  } catch (const NotFound&) {
    // none: the next rule decides
  }
  return RunningOrWaitingRound(store, dev, running);
}

DeviceSessionBind GetDeviceSessionContext(Store& store, const ClientDevice& dev,
                                          RunningSessionRead* running_out) {
  const bool seated = Seated(dev);
  // Every read that does not depend on another goes out now, together, with one sync point: the
  // last one's. A read that fails skips those behind it; each of them then fails the resolution
  // as its own failure would.
  pg::Pending verified = store.pool.SendJoined(VerifiedExamBindSql(), dev.device_id);
  std::optional<pg::Pending> checkin;
  if (seated) checkin = store.pool.SendJoined(SeatCheckinSql(), *dev.lab_id, dev.seat_no);
  std::shared_ptr<SentActiveSession> active = SendActiveSessionForDevice(store, dev.device_id);

  // The running session as read, for the caller whatever the resolution finds.
  RunningSessionRead running;
  auto read_running = [&] {
    try {
      running.row = ReadActiveSessionForDevice(*active);
      running.read = true;
    } catch (const NotFound&) {
      running.read = true;
    } catch (const std::exception&) {
      running.failure = std::current_exception();
    }
    if (running_out != nullptr) *running_out = running;
  };
  read_running();

  // 1. A verified exam binding. Most terminals have none: no rows is the usual answer, not a
  // failure.
  const pg::Result verified_rows = verified.Get();
  if (!verified_rows.empty()) {
    try {
      return VerifiedExamBind(store, verified_rows);
    } catch (const NotFound&) {
      // its session is gone: the next rule decides
    }
  }
  if (!seated) {
    // 4. Without a seat: the running session, whatever its type.
    if (!running.read || !running.row) throw NotFound();
    return {running.row->session, running.row->device, false};
  }
  // 3.1 A seated check-in at the seat.
  pg::Result rows = checkin->Get();
  if (!rows.empty()) {
    Session s = GetSession(store, rows[0][0].as<int64_t>());
    SessionDevice row =
        EnsureSessionDeviceForExam(store, s.id, dev.device_id, dev.seat_id, dev.seat_no);
    const bool pending = s.status == kSessionPending;
    return {std::move(s), std::move(row), pending};
  }
  // 3.2, 3.3.
  if (running.failure) std::rethrow_exception(running.failure);
  return RunningOrWaitingRound(store, dev, running.row);
}

std::vector<SeatExamSlotPreview> ListSeatLiveExamSlots(Store& store, int64_t lab_id,
                                                       std::string_view seat_no) {
  std::vector<SeatExamSlotPreview> out;
  const std::string no = text::TrimSpace(seat_no);
  if (no.empty()) return out;
  static const std::string kSql =
      std::string(
          "SELECT sess.id, sl.id, sl.slot_no, sl.title, sess.status, COALESCE(c.name, ''),"
          " COALESCE(c.student_no, '') FROM exam_checkins ci") +
      kCheckinSessionJoins +
      " JOIN exam_tasks t ON t.id = sl.exam_task_id"
      " LEFT JOIN exam_candidates c ON c.id = ci.exam_candidate_id" +
      kLiveCheckinWhere +
      " AND t.status IN ('scheduled', 'active')"
      " ORDER BY (sess.status = 'running') DESC, sl.slot_no, ci.checked_in_at DESC NULLS LAST,"
      "   ci.id DESC LIMIT 40";
  pg::Result rows = store.pool.Query(kSql, lab_id, no);
  std::set<int64_t> seen;
  for (const auto& r : rows) {
    if (out.size() >= 8) break;
    const int64_t session_id = r[0].as<int64_t>();
    if (!seen.insert(session_id).second) continue;
    SeatExamSlotPreview p;
    p.session_id = session_id;
    p.slot_id = r[1].as<int64_t>();
    p.slot_no = r[2].as<int>();
    p.slot_title = r[3].as<std::string>();
    p.session_status = r[4].as<std::string>();
    p.phase_label = p.session_status == kSessionPending ? "等待开考" : "考试中";
    p.candidate_name = MaskPersonName(r[5].as<std::string>());
    p.student_no = MaskStudentNo(r[6].as<std::string>());
    out.push_back(std::move(p));
  }
  return out;
}

int GetExamSlotNoForSession(Store& store, int64_t session_id) {
  try {
    static const std::string kSql = "SELECT COALESCE((SELECT sl.slot_no FROM " +
                                    ExamScopeSQL("$1") +
                                    " sc JOIN exam_slots sl ON sl.id = sc.slot_id), 0)";
    pg::Result rows = store.pool.Query(kSql, session_id);
    return rows.empty() ? 0 : rows[0][0].as<int>();
  } catch (const std::exception& e) {
    SkipStep("read slot number", e, {{"session_id", session_id}});
    return 0;
  }
}

std::string MaskPersonName(std::string_view name) {
  const std::vector<std::string> r = Runes(text::TrimSpace(name));
  if (r.empty()) return "";
  if (r.size() == 1) return "*";
  if (r.size() == 2) return r[0] + "*";
  return MaskRunes(r, 1, 1);
}

std::string MaskStudentNo(std::string_view student_no) {
  const std::vector<std::string> r = Runes(text::TrimSpace(student_no));
  if (r.size() <= 4) return std::string(r.size(), '*');
  if (r.size() <= 8) return MaskRunes(r, 1, 1);
  return MaskRunes(r, 3, 3);
}

}  // namespace orvella::repository
