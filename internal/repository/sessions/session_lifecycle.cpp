/*
 * Creates, starts, ends and lists sessions. New input goes through CheckSessionInput, which only
 * reads, and then InsertSession, so a refused request writes nothing. Starts and ends are UPDATEs
 * whose WHERE names the status they expect, and the count of changed rows tells which of two
 * racing callers came first. The session's terminal rows in session_devices change in the same
 * transaction as its status, so a failure leaves neither half done.
 */
#include "internal/repository/sessions/session_lifecycle.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/sessions/hand_in.h"
#include "pkg/subjects/subjects.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The joins that give a session its four names (as GetSession has them).
constexpr char kLifecycleJoins[] =
    " JOIN labs l ON l.id = s.lab_id"
    " LEFT JOIN experiments e ON e.id = s.experiment_id"
    " LEFT JOIN users u ON u.id = s.teacher_user_id"
    " LEFT JOIN lesson_plans lp ON lp.id = s.lesson_plan_id";

// Callers may send 0 or a negative id for "none"; both become an empty optional here, which is
// stored as NULL.
std::optional<int64_t> Positive(const std::optional<int64_t>& v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

}  // namespace

// The bank with the highest id is taken. An aggregate without GROUP BY returns one row even when
// nothing matches, so an experiment without banks shows up as a NULL, which OptInt turns into
// none.
std::optional<int64_t> FindDefaultQuestionBankForExperiment(Store& store, int64_t experiment_id) {
  pg::Result rows = store.pool.Query("SELECT max(id) FROM question_banks WHERE experiment_id = $1",
                                     experiment_id);
  if (rows.empty()) return std::nullopt;
  return pg::OptInt(rows[0][0]);
}

// The status test sits in the DELETE itself, so a session started a moment earlier is not removed.
// False covers both an unknown session and one that is no longer pending.
bool DeletePendingSession(Store& store, int64_t session_id) {
  return store.pool.Exec("DELETE FROM sessions WHERE id = $1 AND status = 'pending'", session_id) >
         0;
}

// Works on a copy of the input, normalising it and throwing at the first rule that fails. It runs
// outside any transaction, so what it read may have changed by the time the row is inserted. The
// result is what InsertSession expects, which checks nothing again.
CheckedSessionInput CheckSessionInput(Store& store, const CreateSessionInput& in) {
  CheckedSessionInput out{.in = in};
  out.in.runtime_mode = subjects::NormalizeRuntimeMode(in.runtime_mode);
  // The default has to be set before the type is tested, or an empty type would be refused as
  // invalid.
  if (out.in.session_type.empty()) out.in.session_type = kSessionLesson;
  const std::string& type = out.in.session_type;
  if (type != kSessionLesson && type != kSessionExam) {
    throw InvalidSessionInput(kErrInvalidSessionType);
  }
  // Normalised before the test below, so a lesson sent with experiment id 0 is refused like one
  // with no experiment.
  out.in.experiment_id = Positive(in.experiment_id);
  const std::optional<int64_t>& experiment = out.in.experiment_id;
  if (type == kSessionLesson && !experiment) {
    throw InvalidSessionInput(kErrLessonRequiresExperiment);
  }
  if (type == kSessionExam && in.duration_minutes <= 0) {
    throw InvalidSessionInput(kErrExamRequiresDuration);
  }
  out.in.question_bank_id = Positive(in.question_bank_id);
  std::optional<int64_t>& bank = out.in.question_bank_id;
  // An exam may come without an experiment; it then skips the status check and gets no default
  // question bank.
  if (experiment) {
    pg::Result rows = store.pool.Query("SELECT status FROM experiments WHERE id = $1", *experiment);
    if (rows.empty()) throw NotFound();
    if (rows[0][0].as<std::string>() != "enabled") {
      throw InvalidSessionInput(kErrExperimentMustBeEnabled);
    }
    // The default is looked up for exams alone; a lesson without a bank stays without one.
    if (type == kSessionExam && !bank) {
      try {
        bank = FindDefaultQuestionBankForExperiment(store, *experiment);
      } catch (const pg::PoolBusy&) {
        // This handler must stand before the one for std::exception, as handlers are tried in
        // order. A busy pool thus fails the creation instead of quietly producing an exam without
        // its bank.
        throw;
      } catch (const std::exception& e) {
        SkipStep("find default question bank", e, {{"experiment_id", *experiment}});
        bank = std::nullopt;  // creation goes on without a bank
      }
    }
  }
  if (store.pool.Query("SELECT 1 FROM labs WHERE id = $1", in.lab_id).empty()) throw NotFound();

  out.in.lesson_plan_id = Positive(in.lesson_plan_id);
  out.in.teacher_user_id = Positive(in.teacher_user_id);
  if (out.in.lesson_plan_id) {
    try {
      pg::Result rows = store.pool.Query(
          "SELECT length(COALESCE(sections_json::text, '')) FROM lesson_plans WHERE id = $1",
          *out.in.lesson_plan_id);
      // An empty JSON array or object is two characters long as text, and a NULL counts as 0, so a
      // longer text is taken to hold sections and the session begins at section 1.
      if (!rows.empty() && rows[0][0].as<int64_t>() > 2) out.section_order = 1;
    } catch (const pg::PoolBusy&) {
      throw;
    } catch (const std::exception& e) {
      SkipStep("read lesson plan sections", e, {{"lesson_plan_id", *out.in.lesson_plan_id}});
      out.section_order = 0;  // an unreadable plan is still stored, without a section
    }
  }
  return out;
}

// Has no condition on the status, so it also works on a session already finished, whose ended_at
// is kept. The marker is appended once: with the marker "[void]", the title "Optics" becomes
// "Optics [void]", and a second call finds the marker and leaves the title alone. It changes the
// session's row and no terminal rows.
void FinishVoidedSession(pg::Tx& tx, int64_t session_id, std::string_view marker) {
  pg::Exec(tx,
           "UPDATE sessions SET status = 'finished', ended_at = COALESCE(ended_at, now()),"
           " updated_at = now(), title = CASE WHEN strpos(COALESCE(title, ''), $2) > 0 THEN title"
           " ELSE COALESCE(title, '') || ' ' || $2 END WHERE id = $1",
           session_id, std::string(marker));
}

int64_t InsertSession(pg::Tx& tx, const CheckedSessionInput& checked) {
  const CreateSessionInput& in = checked.in;
  return pg::Exec(tx,
                  "INSERT INTO sessions (title, experiment_id, lab_id, grade, class_name,"
                  " teacher_user_id, session_type, duration_minutes, question_bank_id,"
                  " lesson_plan_id, lesson_plan_section_order, runtime_mode, recording_enabled,"
                  " status)"
                  " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, 'pending')"
                  " RETURNING id",
                  in.title, in.experiment_id, in.lab_id, in.grade, in.class_name,
                  in.teacher_user_id, in.session_type, in.duration_minutes, in.question_bank_id,
                  in.lesson_plan_id, checked.section_order, in.runtime_mode,
                  in.recording_enabled)[0][0]
      .as<int64_t>();
}

// The row is read back after the commit, so the reply holds the joined names and the values the
// database filled in.
Session CreateSession(Store& store, const CreateSessionInput& in) {
  const CheckedSessionInput checked = CheckSessionInput(store, in);
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) { return InsertSession(tx, checked); });
  return GetSession(store, id);
}

SessionListPage ListSessionsPaged(Store& store, std::string_view status,
                                  std::string_view session_type, int page, int page_size) {
  // Add returns the number of the placeholder it fills, so the numbers follow the order of the
  // calls. With both filters set, status is $1, the type $2, the limit $3 and the offset $4; with
  // neither, the limit is $1.
  pg::Args args;
  std::string where = " WHERE true";
  if (!status.empty()) where += " AND s.status = $" + std::to_string(args.Add(status));
  if (!session_type.empty()) {
    where += " AND s.session_type = $" + std::to_string(args.Add(session_type));
  }
  const std::string from =
      " FROM sessions s JOIN labs l ON l.id = s.lab_id"
      " JOIN experiments e ON e.id = s.experiment_id"
      " LEFT JOIN users u ON u.id = s.teacher_user_id"
      " LEFT JOIN lesson_plans lp ON lp.id = s.lesson_plan_id" +
      where;

  SessionListPage out;
  // The count must run before the limit and offset are added to `args`, since its text has no
  // placeholders for them.
  out.total = store.pool.QueryRow("SELECT count(*)" + from, args)[0].as<int64_t>();

  const PageReq req = Normalize({page, page_size});
  std::string sql =
      "SELECT s.id, s.session_type, s.status, s.title, s.experiment_id, e.name, s.lab_id, l.name,"
      " s.grade, s.class_name, s.teacher_user_id, COALESCE(u.display_name, ''), " +
      pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") +
      ", s.duration_minutes, s.lesson_plan_id, COALESCE(lp.name, ''), " +
      pg::Micros("s.created_at") + ", " + pg::Micros("s.updated_at") + from + " ORDER BY s.id DESC";
  if (!req.Unpaged()) {
    const int limit = args.Add(req.page_size);
    const int offset = args.Add(PageOffset(req));
    sql += " LIMIT $" + std::to_string(limit) + " OFFSET $" + std::to_string(offset);
  }
  pg::Result rows = store.pool.Query(sql, args);
  out.items.reserve(rows.size());
  for (const auto& r : rows) {
    Session s;
    s.id = r[0].as<int64_t>();
    s.session_type = r[1].as<std::string>();
    s.status = r[2].as<std::string>();
    s.title = r[3].as<std::string>();
    s.experiment_id = pg::OptInt(r[4]);
    s.experiment_name = r[5].as<std::string>();
    s.lab_id = r[6].as<int64_t>();
    s.lab_name = r[7].as<std::string>();
    s.grade = r[8].as<std::string>();
    s.class_name = r[9].as<std::string>();
    s.teacher_user_id = pg::OptInt(r[10]);
    s.teacher_name = r[11].as<std::string>();
    s.started_at = pg::OptTime(r[12]);
    s.ended_at = pg::OptTime(r[13]);
    s.duration_minutes = r[14].as<int>();
    s.lesson_plan_id = pg::OptInt(r[15]);
    s.lesson_plan_name = r[16].as<std::string>();
    s.created_at = pg::Time(r[17]);
    s.updated_at = pg::Time(r[18]);
    // The fields a list item does not carry keep their zero values.
    s.runtime_mode.clear();
    s.recording_enabled = false;
    s.ai_assistant_enabled = false;
    out.items.push_back(std::move(s));
  }
  const PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

// The joins supply the table aliases used with SessionColumns, and ScanSession reads the columns
// back. Ordering by id means that a start refused because of this list names the lowest running
// id.
std::vector<Session> ListRunningSessionsByLab(Store& store, int64_t lab_id) {
  static const std::string kSql = "SELECT " + SessionColumns() + " FROM sessions s" +
                                  kLifecycleJoins +
                                  " WHERE s.lab_id = $1 AND s.status = 'running' ORDER BY s.id";
  pg::Result rows = store.pool.Query(kSql, lab_id);
  std::vector<Session> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanSession(r));
  return out;
}

// Starts a pending session and, with `force`, finishes the others running in the room. Everything
// is decided twice: first without a lock for a cheap refusal, then again under the room's lock,
// where the answer counts. Terminal rows left from before are reused: the upsert sets them running
// again and keeps the old seat number when the new one is empty, so a stored "05" is not
// overwritten by "". Returns the session and the ids it replaced.
StartSessionResult StartSessionWithOptions(Store& store, int64_t session_id, bool force) {
  const Session s = GetSession(store, session_id);
  if (s.status != kSessionPending) throw InvalidSessionStatus();
  // The check before any transaction: a refused start writes nothing and takes no lock.
  for (const Session& r : ListRunningSessionsByLab(store, s.lab_id)) {
    // The session itself can be listed if another start got in since the read above. That is no
    // conflict with a different session; the guarded UPDATE below refuses it.
    if (r.id == session_id) continue;
    if (!force) throw SessionRunningConflict(r.id);
    // With force this list has no further use, as the sessions to replace are read again under the
    // lock.
    break;
  }

  // An exception thrown in here rolls the whole transaction back, so the sessions to be replaced
  // keep running if this one cannot start.
  std::vector<int64_t> replaced = store.pool.WithTx([&](pg::Work& tx) {
    // The room's row lock serialises the starts of one room; the running sessions are read
    // again under it.
    if (pg::Exec(tx, "SELECT id FROM labs WHERE id = $1 FOR UPDATE", s.lab_id).empty()) {
      throw NotFound();
    }
    pg::Result running =
        pg::Exec(tx,
                 "SELECT id, session_type FROM sessions WHERE lab_id = $1 AND status = 'running'"
                 " AND id <> $2 ORDER BY id",
                 s.lab_id, session_id);
    std::vector<int64_t> ids;
    std::vector<int64_t> exam_ids;
    for (const auto& r : running) {
      // Reached when another session started between the first check and the lock.
      if (!force) throw SessionRunningConflict(r[0].as<int64_t>());
      ids.push_back(r[0].as<int64_t>());
      // Exams are gathered separately because their submissions need finishing as well; a lesson
      // needs just the two updates below.
      if (r[1].as<std::string>() == kSessionExam) exam_ids.push_back(ids.back());
    }
    if (!ids.empty()) {
      std::vector<std::string> texts;
      texts.reserve(ids.size());
      for (int64_t id : ids) texts.push_back(std::to_string(id));
      const std::string all = pg::ArrayLiteral(texts);
      pg::Exec(tx,
               "UPDATE sessions SET status = 'finished', ended_at = now(), updated_at = now()"
               " WHERE id = ANY($1::bigint[]) AND status = 'running'",
               all);
      pg::Exec(tx,
               "UPDATE session_devices SET status = 'idle', updated_at = now()"
               " WHERE session_id = ANY($1::bigint[]) AND status = 'running'",
               all);
      // A replaced exam ends as an exam end does: its submissions still uploading are
      // finished (reviewed and voided ones keep their status) and its seats are submitted.
      ForceFinishAllSubmissions(tx, exam_ids);
    }
    // The status is tested again because the first read took no lock. When no row changes, the
    // throw also undoes the finishing of the other sessions above.
    if (pg::Exec(tx,
                 "UPDATE sessions SET status = 'running', started_at = now(), updated_at = now()"
                 " WHERE id = $1 AND status = 'pending'",
                 session_id)
            .affected_rows() == 0) {
      throw InvalidSessionStatus();  // another start of this session came first
    }
    // One running row per active terminal seated in the room, in one statement.
    pg::Exec(tx,
             "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
             " SELECT $1, d.device_id, st.id, st.seat_no, 'running'"
             " FROM seats st JOIN client_devices d ON d.seat_id = st.id AND d.status = 'active'"
             " WHERE st.lab_id = $2"
             " ORDER BY st.seat_no, d.device_id"
             " ON CONFLICT (session_id, device_id) DO UPDATE SET status = 'running',"
             " seat_id = COALESCE(EXCLUDED.seat_id, session_devices.seat_id),"
             " seat_no = COALESCE(NULLIF(EXCLUDED.seat_no, ''), session_devices.seat_no),"
             " updated_at = now()",
             session_id, s.lab_id);
    return ids;
  });

  try {
    // Braced initialisers are evaluated left to right, so the list is moved only after GetSession
    // has succeeded. If the read throws, `replaced` is still whole for the handler.
    return {GetSession(store, session_id), std::move(replaced)};
  } catch (const std::exception& e) {
    // The start is already committed here, so a plain read error would look like a start that
    // never happened. This exception carries the session's id and the replaced ones, so the caller
    // still learns what changed.
    throw StartedSessionUnreadable(session_id, std::move(replaced), e.what());
  }
}

namespace {

// The end in one transaction: `finish` (an UPDATE of the session's row that sets it finished, $1
// the session) and, when it changed the row, the session's running terminal rows back to idle.
// False when the row did not qualify.
template <typename... Args>
bool FinishSessionRow(Store& store, const std::string& finish, int64_t session_id,
                      const Args&... args) {
  // `finish` must carry its own status condition, as that decides which caller ends the session. A
  // second end waits for the first one's row lock, then matches no row and leaves the terminal
  // rows alone. Extra arguments are numbered from $2.
  return store.pool.WithTx([&](pg::Work& tx) {
    if (pg::Exec(tx, finish, session_id, args...).affected_rows() == 0) return false;
    pg::Exec(tx,
             "UPDATE session_devices SET status = 'idle', updated_at = now()"
             " WHERE session_id = $1 AND status = 'running'",
             session_id);
    return true;
  });
}

}  // namespace

// The first status check refuses the plain cases without a transaction; the UPDATE's own condition
// settles a race. Unlike a forced start, this does not call ForceFinishAllSubmissions.
Session EndSession(Store& store, int64_t session_id) {
  const Session s = GetSession(store, session_id);
  if (s.status != kSessionRunning) throw InvalidSessionStatus();
  if (!FinishSessionRow(store,
                        "UPDATE sessions SET status = 'finished', ended_at = now(),"
                        " updated_at = now() WHERE id = $1 AND status = 'running'",
                        session_id)) {
    throw InvalidSessionStatus();  // another end of this session came first
  }
  return GetSession(store, session_id);
}

// All conditions sit in the UPDATE, so a pause or extension committed just before is respected. An
// exam started at 10:00 with 45 minutes and 5 extra is due at 10:50 exactly, as the comparison is
// <=. The cast to bigint comes before the multiplication because 36 minutes are already
// 2,160,000,000 microseconds, more than a 32-bit integer holds.
std::optional<Session> EndSessionIfTimeUp(Store& store, int64_t session_id,
                                          std::chrono::system_clock::time_point now) {
  // In whole microseconds, as the session's start is read: the timer's reading of the end and
  // this one never disagree by a rounding.
  static const std::string kSql =
      "UPDATE sessions SET status = 'finished', ended_at = now(), updated_at = now()"
      " WHERE id = $1 AND status = 'running' AND session_type = 'exam'"
      " AND duration_minutes > 0 AND paused_at IS NULL AND started_at IS NOT NULL"
      " AND " +
      pg::Micros("started_at") +
      "     + (duration_minutes + exam_extended_minutes)::bigint * 60000000 <= $2::bigint";
  // duration_cast drops any finer fraction instead of rounding up, so an exam cannot end a moment
  // early. `now` decides whether time is up, while ended_at takes the database's clock.
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // An empty result means nothing was due: the session is unknown, not a running timed exam,
  // paused, or still has time left.
  if (!FinishSessionRow(store, kSql, session_id, micros)) return std::nullopt;
  return GetSession(store, session_id);
}

// Paused exams are listed too; EndSessionIfTimeUp leaves them running until they are resumed.
std::vector<int64_t> ListRunningTimedExamSessionIDs(Store& store) {
  pg::Result rows = store.pool.Query(
      "SELECT id FROM sessions WHERE session_type = 'exam' AND status = 'running'"
      " AND duration_minutes > 0 ORDER BY id");
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[0].as<int64_t>());
  return out;
}

// The "C" collation compares seat numbers byte by byte, whatever the database's locale: "02" comes
// before "10", but "10" comes before "2". The id settles equal seat numbers.
std::vector<SessionDevice> ListSessionDevices(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + SessionDeviceColumns() +
                                  " FROM session_devices sd WHERE sd.session_id = $1"
                                  " ORDER BY sd.seat_no COLLATE \"C\", sd.id";
  pg::Result rows = store.pool.Query(kSql, session_id);
  std::vector<SessionDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanSessionDevice(r));
  return out;
}

// Builds the grid from the room's seats and active terminals without storing anything, so the
// entries have no row id. The 'active' test belongs in the join condition: in the WHERE it would
// drop seats without a terminal, which are listed here with an empty device_id. A seat with two
// active terminals gives two entries.
std::vector<SessionDevice> ListPendingSeatGrid(Store& store, int64_t session_id, int64_t lab_id) {
  pg::Result rows = store.pool.Query(
      "SELECT st.id, st.seat_no, COALESCE(d.device_id, '') FROM seats st"
      " LEFT JOIN client_devices d ON d.seat_id = st.id AND d.status = 'active'"
      " WHERE st.lab_id = $1 ORDER BY st.seat_no COLLATE \"C\", st.id, d.device_id",
      lab_id);
  std::vector<SessionDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SessionDevice d;
    d.session_id = session_id;
    d.seat_id = r[0].as<int64_t>();
    d.seat_no = r[1].as<std::string>();
    d.device_id = r[2].as<std::string>();
    d.status = kSeatIdle;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace orvella::repository
