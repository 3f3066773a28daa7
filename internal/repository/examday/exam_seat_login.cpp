/*
 * Finds the exam session a candidate at a seat terminal enters, checks the candidate against the
 * seat, and seats the candidate where the terminal may do that. ResolveSeatExamLogin starts from a
 * room and looks for the session, while VerifyExamCandidateLogin starts from a known session and
 * returns its findings as a SeatLoginCheck. AdmitExamCandidateAtTerminal consumes that check and
 * is the one function here that writes, so it has to run after the verification. Both login paths
 * branch on the task's normalized admission mode: the terminal modes can do without an earlier
 * check-in, the others refuse without one.
 */
#include "internal/repository/examday/exam_seat_login.h"

#include <optional>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/examday/exam_proctor_verify.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_terminal_seat.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

bool AdmitsAtTerminal(std::string_view mode) {
  return mode == "walkin_start" || mode == "continuous";
}

// Whether the candidate holds a seated check-in on the seat number in any slot.
bool CandidateSeatedOnNumber(Store& store, int64_t candidate_id, const std::string& seat_no) {
  return pg::Bool(
      store.pool.QueryRow("SELECT EXISTS (SELECT 1 FROM exam_checkins WHERE exam_candidate_id = $1"
                          " AND status = 'seated' AND seat_no = $2)",
                          candidate_id, seat_no)[0]);
}

}  // namespace

SeatExamLoginResult ResolveSeatExamLogin(Store& store, int64_t lab_id, std::string_view seat_no,
                                         std::string_view student_no, std::string_view name) {
  const std::string seat = text::TrimSpace(seat_no);
  const std::string no = text::TrimSpace(student_no);
  const std::string nm = text::TrimSpace(name);
  // Ends before any query: a candidate row stored with an empty number or name could otherwise
  // match empty input.
  if (no.empty() || nm.empty()) throw InvalidCandidateCredentials();

  // 1. A seated check-in in this room whose slot and group serve a live exam session.
  pg::Result seated = store.pool.Query(
      "SELECT c.id, s.id FROM exam_candidates c"
      " JOIN exam_tasks t ON t.id = c.exam_task_id AND t.status IN ('scheduled', 'active')"
      " JOIN exam_checkins ci ON ci.exam_candidate_id = c.id AND ci.status = 'seated'"
      " JOIN exam_slots sl ON sl.id = ci.exam_slot_id"
      " JOIN exam_groups g ON g.id = ci.exam_group_id AND g.lab_id = $1"
      " JOIN LATERAL (SELECT COALESCE((SELECT m.session_id FROM exam_slot_group_sessions m"
      "   WHERE m.exam_slot_id = sl.id AND m.exam_group_id = g.id ORDER BY m.id LIMIT 1),"
      "   sl.session_id) AS sid) x ON true"
      " JOIN sessions s ON s.id = x.sid AND s.session_type = 'exam'"
      "   AND s.status IN ('pending', 'running')"
      " WHERE c.student_no = $3 AND c.name = $4 AND ($2 = '' OR ci.seat_no = $2)"
      " ORDER BY (s.status = 'running') DESC, ci.checked_in_at DESC NULLS LAST, ci.id DESC"
      " LIMIT 1",
      lab_id, seat, no, nm);
  // The room is taken from the check-in's group. A session mapped to the slot and group, lowest
  // mapping ID first, takes precedence over the slot's own session_id, which is the fallback. An
  // empty seat switches the seat filter off.
  if (!seated.empty()) {
    SeatExamLoginResult out;
    out.candidate = GetExamCandidateRecord(store, seated[0][0].as<int64_t>());
    out.session = GetSession(store, seated[0][1].as<int64_t>());
    // Read from the session just loaded rather than from the row the query ranked, so the flag
    // agrees with the session returned.
    out.pending = out.session.status == kSessionPending;
    return out;
  }

  // 2. The candidate alone, with the task's admission mode.
  pg::Result alone = store.pool.Query(
      "SELECT c.id, COALESCE(t.admission_mode, '') FROM exam_candidates c"
      " JOIN exam_tasks t ON t.id = c.exam_task_id AND t.status IN ('scheduled', 'active')"
      " WHERE c.student_no = $1 AND c.name = $2 ORDER BY t.id DESC, c.id DESC LIMIT 1",
      no, nm);
  // A candidate whose task is neither scheduled nor active also ends here, with the same error as
  // a mistyped name.
  if (alone.empty()) throw InvalidCandidateCredentials();
  const int64_t candidate_id = alone[0][0].as<int64_t>();
  const std::string mode = NormalizeAdmissionMode(alone[0][1].as<std::string>());

  // 3. Walk-in and continuous admission log into the room's live exam session.
  if (AdmitsAtTerminal(mode)) {
    SeatExamLoginResult out;
    // Only a missing session is turned into a refusal with a text for the candidate; other errors
    // pass through unchanged.
    try {
      out.session = ResolveLiveExamSessionForLab(store, lab_id);
    } catch (const NotFound&) {
      throw SeatLoginRefused(kSeatLoginNoLiveSession);
    }
    out.candidate = GetExamCandidateRecord(store, candidate_id);
    out.pending = out.session.status == kSessionPending;
    return out;
  }

  // 4. Check-in admission without a check-in here.
  if (!seat.empty()) {
    // The login fails whatever this read finds; it only picks the refusal, which is why its
    // failure can be skipped. At seat 12, a candidate seated on 7 is told this is not the seat,
    // while one seated on 12 in another room is told to check in first.
    bool elsewhere = false;
    try {
      elsewhere = pg::Bool(store.pool.QueryRow(
          "SELECT EXISTS (SELECT 1 FROM exam_checkins WHERE exam_candidate_id = $1"
          " AND status = 'seated' AND seat_no <> $2)",
          candidate_id, seat)[0]);
    } catch (const pg::Failure& e) {
      SkipStep("read seated check-in elsewhere", e, {{"exam_candidate_id", candidate_id}});
      // a failed read counts as no such check-in
    }
    if (elsewhere) throw SeatLoginRefused(kSeatLoginNotThisSeat);
  }
  throw CandidateCheckinRequired();
}

Session ResolveLiveExamSessionForLab(Store& store, int64_t lab_id) {
  // Built once, on the first call. The left joins keep a session whose scope yields no task, and
  // the t.id IS NULL test lets it through. Running outranks a higher ID: running session 5 wins
  // over pending session 9.
  static const std::string kSql =
      "SELECT s.id FROM sessions s LEFT JOIN LATERAL " + ExamScopeSQL("s.id") +
      " sc ON true LEFT JOIN exam_tasks t ON t.id = sc.task_id"
      " WHERE s.lab_id = $1 AND s.session_type = 'exam' AND s.status IN ('running', 'pending')"
      " AND (t.id IS NULL OR t.status IN ('scheduled', 'active'))"
      " ORDER BY (s.status = 'running') DESC, s.id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, lab_id);
  if (rows.empty()) throw NotFound();
  return GetSession(store, rows[0][0].as<int64_t>());
}

// The session is mapped to its slot by ExamScopeSQL and the check-in must be in that slot. Without
// a slot the answer is false, because a null slot ID equals nothing.
bool CandidateHasCheckinOnSessionSeat(Store& store, int64_t session_id, int64_t candidate_id,
                                      std::string_view seat_no) {
  static const std::string kSql =
      "WITH scope AS " + ExamScopeSQL("$1") +
      " SELECT EXISTS (SELECT 1 FROM exam_checkins ci, scope WHERE ci.exam_slot_id = scope.slot_id"
      " AND ci.exam_candidate_id = $2 AND ci.status = 'seated' AND ($3 = '' OR ci.seat_no = $3))";
  return pg::Bool(store.pool.QueryRow(kSql, session_id, candidate_id, text::TrimSpace(seat_no))[0]);
}

SeatLoginCheck VerifyExamCandidateLogin(Store& store, int64_t session_id, std::string_view seat_no,
                                        std::string_view student_no, std::string_view name) {
  SeatLoginCheck out;
  // Loaded ahead of the credential test, so a session without an exam context gives NotFound even
  // when number and name are empty.
  out.context = GetExamSessionContext(store, session_id);
  out.seat_no = text::TrimSpace(seat_no);
  const std::string no = text::TrimSpace(student_no);
  const std::string nm = text::TrimSpace(name);
  if (no.empty() || nm.empty()) throw InvalidCandidateCredentials();

  // The group only ranks the matches, so a candidate of another group is still taken when no
  // better one exists. IS NOT DISTINCT FROM treats two nulls as equal, which puts candidates
  // without a group first when the session has none.
  pg::Result picked = store.pool.Query(
      "SELECT id FROM exam_candidates WHERE exam_task_id = $1 AND student_no = $2 AND name = $3"
      " ORDER BY (exam_group_id IS NOT DISTINCT FROM $4::bigint) DESC, id LIMIT 1",
      out.context.task.id, no, nm, out.context.group_id);
  if (picked.empty()) throw InvalidCandidateCredentials();
  out.candidate = GetExamCandidateRecord(store, picked[0][0].as<int64_t>());
  const int64_t cid = out.candidate.id;

  // Seat fit: a candidate planned on another seat must be seated on this one.
  const std::string planned = text::TrimSpace(out.candidate.seat_no);
  // A candidate planned on 7 who logs in at 12 needs a seated check-in on 12 in this session's
  // slot. If either number is empty there is nothing to compare and the test is passed over.
  if (!planned.empty() && !out.seat_no.empty() && planned != out.seat_no &&
      !CandidateHasCheckinOnSessionSeat(store, session_id, cid, out.seat_no)) {
    throw InvalidCandidateCredentials();
  }

  const std::string mode = NormalizeAdmissionMode(out.context.task.admission_mode);
  if (AdmitsAtTerminal(mode)) {
    // An existing active check-in is not doubled, and without a seat number there is no seat to
    // give; either way the login is accepted with the flag left false.
    out.admit_at_terminal = !out.seat_no.empty() && !CandidateHasActiveCheckin(store, cid);
    return out;
  }
  // From here on an earlier check-in is required. The tests run from the exact match to the wider
  // ones, so each refusal can name its own reason.
  if (CandidateHasCheckinOnSessionSeat(store, session_id, cid, out.seat_no)) return out;
  if (!CandidateHasActiveCheckin(store, cid)) throw CandidateCheckinRequired();
  // The slot plays no part in this test, unlike the one above: a check-in on the same seat number
  // in another slot is enough to pass.
  if (!out.seat_no.empty() && !CandidateSeatedOnNumber(store, cid, out.seat_no)) {
    throw SeatLoginRefused(kSeatLoginNotThisSeat);
  }
  return out;
}

void AdmitExamCandidateAtTerminal(Store& store, const SeatLoginCheck& check) {
  if (!check.admit_at_terminal) return;
  store.pool.WithTx([&](pg::Work& tx) {
    // The candidate's row is the lock two logins of one candidate meet at.
    pg::Result seated =
        pg::Exec(tx,
                 "SELECT EXISTS (SELECT 1 FROM exam_checkins WHERE exam_candidate_id = c.id"
                 " AND status = 'seated') FROM exam_candidates c WHERE c.id = $1 FOR UPDATE",
                 check.candidate.id);
    // No row means the candidate no longer exists, and true means a seated check-in is already
    // there; both end the transaction with nothing written.
    if (seated.empty() || pg::Bool(seated[0][0])) return;
    ExamCheckinInput in;
    in.exam_task_id = check.context.task.id;
    in.exam_slot_id = check.context.slot_id;
    in.exam_group_id = check.context.group_id;
    in.exam_candidate_id = check.candidate.id;
    in.seat_no = check.seat_no;
    in.channel = kCheckinChannelSeatTerminal;
    // The check-in goes first because the roster takes its seat number from the inserted row, so
    // both hold the same text. Sharing one transaction, neither stays without the other.
    const InsertedCheckin ins = InsertExamCheckin(tx, in);
    ClaimExamCandidateRosterSeat(tx, check.candidate.id, ins.seat_no, check.context.group_id);
  });
}

bool IsSessionDeviceCandidateVerified(Store& store, std::string_view session_type,
                                      int64_t session_id, const SessionDevice* row) {
  if (session_type != kSessionExam) return true;
  try {
    // Called only to learn whether the context exists; the result is dropped, and NotFound means
    // there is no candidate to verify.
    GetExamSessionContext(store, session_id);
  } catch (const NotFound&) {
    return true;
  }
  // A null row or one with ID 0 counts as unverified, not as an error.
  return row != nullptr && row->id > 0 && row->verified_candidate_id.has_value();
}

}  // namespace orvella::repository
