/*
 * Stores and reads exam tasks and their groups, decides when they may change, and matches free
 * text to a task by name. Reads go through shared column lists whose readers pick columns by
 * position, so a SELECT and its reader have to change together. Updates and deletes report
 * NotFound when no row was affected, and creates and updates return the record as read back from
 * the database. Side lookups whose failure should not stop the caller, such as the default
 * question bank or the site name, hand the error to SkipStep and carry on with a fallback.
 */
#include "internal/repository/examplanning/exam_task.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/examplanning/internal.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using examplanning::MicrosOf;
using examplanning::TimeParam;

// Used for deleting a task and for changing its groups. UpdateExamTask is stricter and names the
// two statuses it accepts, so a status outside these four would block edits of the task but not of
// its groups.
bool Guarded(const std::string& status) { return status == "active" || status == "finished"; }

// Columns 0 to 24, in the order FillTaskList reads them. kTaskFullColumns continues at 25, so a
// column added here shifts every index in FillTaskFull too. The counts are cast to int because
// count(*) yields a 64-bit value and the reader takes an int.
const std::string& TaskListColumns() {
  static const std::string cols =
      "t.id, t.name, t.subject, t.grade_level, t.experiment_id, COALESCE(e.name, ''),"
      " t.duration_minutes, t.status, t.remark, " +
      pg::Micros("t.plan_start_at") + ", " + pg::Micros("t.plan_end_at") +
      ", t.identity_auth_mode, t.organizer, t.exam_type, t.created_by, t.source,"
      " t.upper_exam_task_id, t.upper_publication_id, t.question_bank_id, " +
      pg::Micros("t.created_at") + ", " + pg::Micros("t.updated_at") +
      ", (SELECT count(*) FROM exam_groups g WHERE g.exam_task_id = t.id)::int,"
      " (SELECT count(*) FROM exam_slots s WHERE s.exam_task_id = t.id)::int,"
      " (SELECT count(*) FROM exam_slots s WHERE s.exam_task_id = t.id"
      "   AND s.session_id IS NOT NULL)::int,"
      " (SELECT count(*) FROM exam_candidates c WHERE c.exam_task_id = t.id)::int";
  return cols;
}

// Columns 25 to 37, appended to the list columns, hence the leading comma. COALESCE gives rows
// with NULL settings a usable value, because the reader takes these as plain values; bundle_id
// goes without since it is read as an optional. The grading fallbacks (post_exam, 5, 30, double)
// equal those UpdateExamTaskGradingConfig writes and should stay in step with them.
constexpr char kTaskFullColumns[] =
    ", COALESCE(t.grading_mode, 'post_exam'), COALESCE(t.grading_score_threshold, 5),"
    " COALESCE(t.grading_claim_timeout_minutes, 30), COALESCE(t.grading_review_policy, 'double'),"
    " COALESCE(t.ai_grading_enabled, true), COALESCE(t.omr_enabled, false),"
    " COALESCE(t.runtime_mode, 'experimental'), COALESCE(t.recording_enabled, true),"
    " COALESCE(t.require_answer_card_upload, false), t.bundle_id,"
    " COALESCE(t.admission_mode, 'preplanned'), COALESCE(t.admission_mode_locked, false),"
    " COALESCE(t.schedule_policy_json, '{}'::jsonb)::text";

// The left join keeps tasks without an experiment; their experiment name is read as ''. The
// aliases t and e are what the column lists and the callers' WHERE clauses refer to.
constexpr char kTaskFrom[] = " FROM exam_tasks t LEFT JOIN experiments e ON e.id = t.experiment_id";

// The list columns into `t` (a list fills its records in place).
void FillTaskList(ExamTask& t, const pg::Row& r) {
  t.id = r[0].as<int64_t>();
  t.name = r[1].as<std::string>();
  t.subject = r[2].as<std::string>();
  t.grade_level = r[3].as<std::string>();
  t.experiment_id = pg::OptInt(r[4]);
  t.experiment_name = r[5].as<std::string>();
  t.duration_minutes = r[6].as<int>();
  t.status = r[7].as<std::string>();
  t.remark = r[8].as<std::string>();
  t.plan_start_at = pg::OptTime(r[9]);
  t.plan_end_at = pg::OptTime(r[10]);
  t.identity_auth_mode = r[11].as<std::string>();
  t.organizer = r[12].as<std::string>();
  t.exam_type = r[13].as<std::string>();
  t.created_by = pg::OptInt(r[14]);
  t.source = r[15].as<std::string>();
  t.upper_exam_task_id = pg::OptInt(r[16]);
  t.upper_publication_id = pg::OptInt(r[17]);
  t.question_bank_id = pg::OptInt(r[18]);
  t.created_at = pg::Time(r[19]);
  t.updated_at = pg::Time(r[20]);
  t.group_count = r[21].as<int>();
  t.slot_count = r[22].as<int>();
  // Counts the slots that already have a session, not all slots. DeleteExamTask refuses on this
  // number.
  t.session_count = r[23].as<int>();
  t.candidate_count = r[24].as<int>();
}

void FillTaskFull(ExamTask& t, const pg::Row& r) {
  // Fills columns 0 to 24 first. The row must come from a SELECT with both column lists, since the
  // indexes below go on from 25.
  FillTaskList(t, r);
  t.grading_mode = r[25].as<std::string>();
  t.grading_score_threshold = r[26].as<int>();
  t.grading_claim_timeout_minutes = r[27].as<int>();
  t.grading_review_policy = r[28].as<std::string>();
  t.ai_grading_enabled = r[29].as<bool>();
  t.omr_enabled = r[30].as<bool>();
  t.runtime_mode = r[31].as<std::string>();
  t.recording_enabled = r[32].as<bool>();
  t.require_answer_card_upload = r[33].as<bool>();
  t.bundle_id = pg::OptInt(r[34]);
  t.admission_mode = r[35].as<std::string>();
  t.admission_mode_locked = r[36].as<bool>();
  t.schedule_policy_json = r[37].as<std::string>();
}

ExamTask ReadTaskFull(const pg::Row& r) {
  ExamTask t;
  FillTaskFull(t, r);
  return t;
}

// Columns 0 to 16, matched by position in ReadGroup. The text ends after the join so that callers
// can add their own WHERE and ORDER BY on the aliases g and l.
const std::string& GroupSelect() {
  static const std::string sql =
      "SELECT g.id, g.exam_task_id, g.name, g.grade, g.class_name, g.lab_id, COALESCE(l.name, ''),"
      " g.paper_subject, " +
      pg::Micros("g.plan_start_at") + ", " + pg::Micros("g.plan_end_at") +
      ", g.student_count, g.sort_order, g.remark,"
      " EXISTS (SELECT 1 FROM exam_slots s WHERE s.exam_group_id = g.id),"
      " (SELECT count(*) FROM exam_candidates c WHERE c.exam_group_id = g.id)::int, " +
      pg::Micros("g.created_at") + ", " + pg::Micros("g.updated_at") +
      " FROM exam_groups g LEFT JOIN labs l ON l.id = g.lab_id";
  return sql;
}

ExamGroup ReadGroup(const pg::Row& r) {
  ExamGroup g;
  g.id = r[0].as<int64_t>();
  g.exam_task_id = r[1].as<int64_t>();
  g.name = r[2].as<std::string>();
  g.grade = r[3].as<std::string>();
  g.class_name = r[4].as<std::string>();
  g.lab_id = pg::OptInt(r[5]);
  g.lab_name = r[6].as<std::string>();
  g.paper_subject = r[7].as<std::string>();
  g.plan_start_at = pg::OptTime(r[8]);
  g.plan_end_at = pg::OptTime(r[9]);
  g.student_count = r[10].as<int>();
  g.sort_order = r[11].as<int>();
  g.remark = r[12].as<std::string>();
  // True for a slot with or without a session; GroupHasSessions answers the narrower question.
  g.has_slot = r[13].as<bool>();
  // Counted from the candidates on record, while student_count above is the planned number entered
  // for the group. The two may differ.
  g.candidate_count = r[14].as<int>();
  g.created_at = pg::Time(r[15]);
  g.updated_at = pg::Time(r[16]);
  return g;
}

// A room's seat limit on a group's planned student count: none without a room or seats.
void CheckRoomSeats(Store& store, const ExamGroupInput& in) {
  // A group may be planned before its room is chosen.
  if (!in.lab_id) return;
  const Lab lab = GetLab(store, *in.lab_id);
  // A seat count of 0 sets no limit. With 40 seats, 40 students pass and 41 are refused, and the
  // text names the 40.
  if (lab.seat_count > 0 && in.student_count > lab.seat_count) {
    throw ExamPlanningRefusal("人数不能超过实验室座位数（" + std::to_string(lab.seat_count) + "）");
  }
}

// Whether a slot of the group has its session; a failed check counts as none.
bool GroupHasSessions(Store& store, int64_t group_id) {
  try {
    return store.pool
        .QueryRow(
            "SELECT EXISTS (SELECT 1 FROM exam_slots WHERE exam_group_id = $1"
            " AND session_id IS NOT NULL)",
            group_id)[0]
        .as<bool>();
  } catch (const std::exception& e) {
    SkipStep("read group sessions", e, {{"exam_group_id", group_id}});
    return false;
  }
}

// Whether a name separator starts at byte i of s; its length in len.
bool SeparatorAt(const std::string& s, size_t i, size_t& len) {
  // Each of these marks takes three bytes in UTF-8, so they are compared as byte strings and
  // cannot join the single-character test below. The ASCII comma and full stop are not separators,
  // so "v1.2" stays in one piece.
  static const char* const kWide[] = {"：", "？", "，", "。"};
  // Needs i below the size of s. The length is set only when the answer is true.
  const char c = s[i];
  if (c == ' ' || c == '"' || c == '\'' || c == ':' || c == '?') {
    len = 1;
    return true;
  }
  for (const char* w : kWide) {
    const size_t n = std::char_traits<char>::length(w);
    // compare stops at the end of s, so a mark cut off there does not match.
    if (s.compare(i, n, w) == 0) {
      len = n;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace examplanning {

// Has no WHERE, so the caller adds one. Rows selected with it are meant for ReadExamTaskFull,
// which relies on the same column order.
const std::string& ExamTaskFullSelect() {
  static const std::string sql = "SELECT " + TaskListColumns() + kTaskFullColumns + kTaskFrom;
  return sql;
}

// Opens the reader to other code of this namespace while the column handling itself stays private
// above.
ExamTask ReadExamTaskFull(const pg::Row& r) { return ReadTaskFull(r); }

}  // namespace examplanning

ExamTask GetExamTask(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + TaskListColumns() + kTaskFullColumns + kTaskFrom + " WHERE t.id = $1", id);
  // Other functions here use this read as their check that the task exists.
  if (rows.empty()) throw NotFound();
  return ReadTaskFull(rows[0]);
}

std::vector<ExamTask> ListExamTasks(Store& store, const std::string& status) {
  // An empty status selects all tasks. The descending ID puts the newest first, which also settles
  // ties in FindExamTaskIDByQuestionHint.
  pg::Result rows = store.pool.Query(examplanning::ExamTaskFullSelect() +
                                         " WHERE ($1 = '' OR t.status = $1) ORDER BY t.id DESC",
                                     status);
  // The records are created up front and filled in place, which avoids building and moving each
  // large record.
  std::vector<ExamTask> out(rows.size());
  for (size_t i = 0; i < out.size(); ++i) FillTaskFull(out[i], rows[i]);
  return out;
}

ExamTask CreateExamTask(Store& store, const std::string& name, const std::string& subject,
                        const std::string& grade_level, const ExamTaskCreateInput& in) {
  std::optional<int64_t> bank = in.question_bank_id;
  // A bank given by the caller wins. The default is looked up only when there is an experiment to
  // look it up for.
  if (!bank && in.experiment_id) {
    try {
      bank = FindDefaultQuestionBankForExperiment(store, *in.experiment_id);
    } catch (const std::exception& e) {
      SkipStep("find default question bank", e, {{"experiment_id", *in.experiment_id}});
      // The task is still created, just without a question bank.
      bank.reset();
    }
  }
  // TimeParam(8) and TimeParam(9) stand for parameters 8 and 9, which MicrosOf supplies in the
  // same places below; a new column must keep both lists aligned. Empty texts and a duration of 0
  // or less take the defaults, so 0 minutes is stored as 45. The status is not named and comes
  // from the column's default.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO exam_tasks (name, subject, grade_level, experiment_id,"
              " question_bank_id, duration_minutes, remark, plan_start_at, plan_end_at,"
              " identity_auth_mode, organizer, exam_type, runtime_mode, recording_enabled,"
              " require_answer_card_upload, created_by) VALUES ($1, $2, $3, $4, $5, $6, $7, " +
                  TimeParam(8) + ", " + TimeParam(9) +
                  ", $10, $11, $12, $13, $14, $15, $16) RETURNING id",
              name, subject, grade_level, in.experiment_id, bank,
              in.duration_minutes > 0 ? in.duration_minutes : 45, in.remark,
              MicrosOf(in.plan_start_at), MicrosOf(in.plan_end_at),
              in.identity_auth_mode.empty() ? std::string("none") : in.identity_auth_mode,
              in.organizer, in.exam_type.empty() ? std::string("experimental") : in.exam_type,
              in.runtime_mode.empty() ? std::string("computer") : in.runtime_mode,
              in.recording_enabled, in.require_answer_card_upload, in.created_by)[0]
          .as<int64_t>();
  return GetExamTask(store, id);
}

ExamTask UpdateExamTask(Store& store, int64_t id, const std::string& name,
                        const std::string& subject, bool recording_enabled,
                        const ExamTaskUpdateInput& in) {
  const ExamTask cur = GetExamTask(store, id);
  // "draft" and "grouping" are the open statuses. The check comes before the write, so a refused
  // call changes nothing.
  if (cur.status != "draft" && cur.status != "grouping") throw ExamTaskNotEditable();
  // Two kinds of field meet here. An empty identity mode, exam type or runtime mode, a missing
  // question bank and a duration below 1 keep the stored value: 0 over a stored 60 leaves 60. The
  // others, such as remark, organizer, experiment and plan times, are overwritten with whatever
  // the input holds. A new experiment does not bring its default question bank along, as it would
  // on creation.
  const uint64_t changed = store.pool.Exec(
      "UPDATE exam_tasks SET name = $2, subject = $3, grade_level = $4, remark = $5,"
      " identity_auth_mode = $6, organizer = $7, exam_type = $8, runtime_mode = $9,"
      " recording_enabled = $10, require_answer_card_upload = $11, experiment_id = $12,"
      " question_bank_id = $13, duration_minutes = $14, plan_start_at = " +
          TimeParam(15) + ", plan_end_at = " + TimeParam(16) + ", updated_at = now() WHERE id = $1",
      id, name, subject, in.grade_level, in.remark,
      in.identity_auth_mode.empty() ? cur.identity_auth_mode : in.identity_auth_mode, in.organizer,
      in.exam_type.empty() ? cur.exam_type : in.exam_type,
      in.runtime_mode.empty() ? cur.runtime_mode : in.runtime_mode, recording_enabled,
      in.require_answer_card_upload, in.experiment_id,
      in.question_bank_id ? in.question_bank_id : cur.question_bank_id,
      in.duration_minutes >= 1 ? in.duration_minutes : cur.duration_minutes,
      MicrosOf(in.plan_start_at), MicrosOf(in.plan_end_at));
  // Reached when the task disappeared after the read above.
  if (changed == 0) throw NotFound();
  return GetExamTask(store, id);
}

ExamTask UpdateExamTaskGradingConfig(Store& store, int64_t id, const std::string& grading_mode,
                                     int score_threshold, int claim_timeout_minutes,
                                     std::optional<bool> ai_grading_enabled,
                                     const std::string& review_policy,
                                     std::optional<bool> omr_enabled) {
  // The empty value means the default mode and not "leave as is", so a caller that wants to keep
  // "live" has to send it again.
  const std::string mode = grading_mode.empty() ? "post_exam" : grading_mode;
  if (mode != "post_exam" && mode != "live") throw ExamPlanningRefusal("invalid grading_mode");
  const std::string policy = review_policy.empty() ? "double" : review_policy;
  if (policy != "single" && policy != "double") {
    throw ExamPlanningRefusal("invalid grading_review_policy");
  }
  // The two switches are optional: a missing one arrives as NULL and COALESCE keeps the stored
  // value, with the cast giving the NULL its type. The numbers work differently: below 1 they
  // become 5 and 30 instead of keeping what is stored. No status is checked, so the settings can
  // also change while the task is active.
  const uint64_t changed = store.pool.Exec(
      "UPDATE exam_tasks SET grading_mode = $2, grading_score_threshold = $3,"
      " grading_claim_timeout_minutes = $4, grading_review_policy = $5,"
      " ai_grading_enabled = COALESCE($6::boolean, ai_grading_enabled),"
      " omr_enabled = COALESCE($7::boolean, omr_enabled), updated_at = now() WHERE id = $1",
      id, mode, score_threshold >= 1 ? score_threshold : 5,
      claim_timeout_minutes >= 1 ? claim_timeout_minutes : 30, policy, ai_grading_enabled,
      omr_enabled);
  // The task was not read beforehand, so the number of changed rows is what reveals a missing one.
  if (changed == 0) throw NotFound();
  return GetExamTask(store, id);
}

void DeleteExamTask(Store& store, int64_t id) {
  const ExamTask t = GetExamTask(store, id);
  // Sessions block the deletion in an open status too. The count comes with the same read as the
  // status, so no further query is needed.
  if (Guarded(t.status) || t.session_count > 0) throw ExamTaskNotEditable();
  if (store.pool.Exec("DELETE FROM exam_tasks WHERE id = $1", id) == 0) throw NotFound();
}

// Cuts the question at the separators and keeps trimmed pieces of at least 8 bytes. The measure is
// bytes, not characters: in "高一物理：期中" the first piece has 12 bytes and stays, the second has 6 and
// is dropped. Three Chinese characters (9 bytes) are enough, while ASCII text needs eight letters.
std::vector<std::string> ExtractExamNameTokens(const std::string& question) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string t = text::TrimSpace(piece);
    if (t.size() >= 8) out.push_back(std::move(t));
    // Cleared whether or not the piece was kept, so a short one does not run into the next.
    piece.clear();
  };
  // Moves on by the separator's length or by one byte. Copying a longer character byte by byte is
  // harmless: in valid UTF-8 a separator cannot match in the middle of another character.
  for (size_t i = 0; i < question.size();) {
    size_t len = 0;
    if (SeparatorAt(question, i, len)) {
      flush();
      i += len;
    } else {
      piece += question[i++];
    }
  }
  // The last piece has no separator behind it and would be lost without this call.
  flush();
  return out;
}

// Tries whole names first: the longest task name contained in the question wins. If none is
// contained, the question's pieces are compared with the names. Returns 0 when nothing matches.
// Case and outer spaces are ignored on both sides.
int64_t FindExamTaskIDByQuestionHint(Store& store, const std::string& question) {
  const std::vector<ExamTask> tasks = ListExamTasks(store, "");
  std::vector<std::string> names;
  names.reserve(tasks.size());
  // Entry i belongs to tasks[i]; both loops below depend on that.
  for (const ExamTask& t : tasks) names.push_back(text::ToLower(text::TrimSpace(t.name)));

  int64_t best = 0;
  size_t best_len = 0;
  const std::string q = text::ToLower(text::TrimSpace(question));
  for (size_t i = 0; i < tasks.size(); ++i) {
    const std::string& n = names[i];
    // With tasks "Physics" and "Physics Final", the question "when is physics final" contains both
    // names, and the longer one, 13 bytes against 7, is taken. Names of equal length keep the
    // first found, the task with the higher ID. An empty name would be found in any question, so
    // it is skipped.
    if (!n.empty() && q.find(n) != std::string::npos && n.size() > best_len) {
      best = tasks[i].id;
      best_len = n.size();
    }
  }
  if (best != 0) return best;
  // Still at best 0 and length 0. The question "is chemistry ready" gives the piece "chemistry",
  // which is part of the name "Chemistry Resit" although the full name is not in the question. The
  // best length carries over from piece to piece, so the longest name matched by any of them wins,
  // not the match of the first piece.
  for (const std::string& raw : ExtractExamNameTokens(question)) {
    const std::string tok = text::ToLower(raw);
    for (size_t i = 0; i < tasks.size(); ++i) {
      const std::string& n = names[i];
      if (n.empty() || n.size() <= best_len) continue;
      if (n.find(tok) != std::string::npos || tok.find(n) != std::string::npos) {
        best = tasks[i].id;
        best_len = n.size();
      }
    }
  }
  return best;
}

std::string DefaultExamSiteName(Store& store) {
  try {
    const std::optional<std::string> name = FindConfig(store, "site_name");
    // A missing setting and a failed read both end as "", so the caller cannot tell them apart.
    return name ? text::TrimSpace(*name) : std::string();
  } catch (const std::exception& e) {
    SkipStep("read site name", e);
    return "";
  }
}

std::shared_ptr<SentConfig> SendDefaultExamSiteName(Store& store) {
  // First half of the site name read in two steps; the result goes to ReadDefaultExamSiteName,
  // which trims the value and applies the fallback. An error raised while sending is not caught
  // here, unlike one raised while reading.
  return SendConfigJoined(store, "site_name");
}

std::string ReadDefaultExamSiteName(SentConfig& sent) {
  // Keeps the same result rules as DefaultExamSiteName; a change to one belongs in the other.
  try {
    const std::optional<std::string> name = ReadConfigIfStored(sent);
    return name ? text::TrimSpace(*name) : std::string();
  } catch (const std::exception& e) {
    SkipStep("read site name", e);
    return "";
  }
}

ExamGroup GetExamGroup(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(GroupSelect() + " WHERE g.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ReadGroup(rows[0]);
}

std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id) {
  // Groups with the same sort order follow their ID, which keeps the list stable. The task itself
  // is not looked up, so an unknown ID gives an empty list and no NotFound.
  pg::Result rows = store.pool.Query(
      GroupSelect() + " WHERE g.exam_task_id = $1 ORDER BY g.sort_order, g.id", exam_task_id);
  std::vector<ExamGroup> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadGroup(r));
  return out;
}

ExamGroup CreateExamGroup(Store& store, int64_t exam_task_id, const ExamGroupInput& in) {
  // Read for two reasons: a missing task ends here as NotFound, and the status decides both the
  // guard and the later move to "grouping".
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (Guarded(task.status)) throw ExamTaskNotEditable();
  CheckRoomSeats(store, in);
  // A negative student count is stored as 0; the room check before it has let it through as below
  // the limit.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO exam_groups (exam_task_id, name, grade, class_name, lab_id,"
              " paper_subject, plan_start_at, plan_end_at, student_count, sort_order, remark)"
              " VALUES ($1, $2, $3, $4, $5, $6, " +
                  TimeParam(7) + ", " + TimeParam(8) + ", $9, $10, $11) RETURNING id",
              exam_task_id, in.name, in.grade, in.class_name, in.lab_id, in.paper_subject,
              MicrosOf(in.plan_start_at), MicrosOf(in.plan_end_at), std::max(in.student_count, 0),
              in.sort_order, in.remark)[0]
          .as<int64_t>();
  // The first group takes a draft to "grouping". The condition on 'draft' is repeated in the
  // statement so that a status changed since the read above is not overwritten. The group is
  // already inserted at this point, and a failure here does not undo it.
  if (task.status == "draft") {
    try {
      store.pool.Exec(
          "UPDATE exam_tasks SET status = 'grouping', updated_at = now()"
          " WHERE id = $1 AND status = 'draft'",
          exam_task_id);
    } catch (const std::exception& e) {
      SkipStep("move exam task to grouping", e, {{"exam_task_id", exam_task_id}});
      // the group stands without the move
    }
  }
  return GetExamGroup(store, id);
}

ExamGroup UpdateExamGroup(Store& store, int64_t id, const ExamGroupInput& in) {
  const ExamGroup cur = GetExamGroup(store, id);
  if (Guarded(GetExamTask(store, cur.exam_task_id).status)) throw ExamTaskNotEditable();
  // has_slot came with the group, so a group without slots is spared the second query. Slots that
  // have no session yet do not block the change.
  if (cur.has_slot && GroupHasSessions(store, id)) {
    throw ExamPlanningRefusal("group already has sessions");
  }
  // Checks the new room against the new student count; the stored values play no part.
  CheckRoomSeats(store, in);
  // Writes each listed field as given, with no fallback to the stored value as in UpdateExamTask,
  // so the caller has to send the complete group. The task ID is not among the fields: a group
  // stays in its task.
  const uint64_t changed = store.pool.Exec(
      "UPDATE exam_groups SET name = $2, grade = $3, class_name = $4, lab_id = $5,"
      " paper_subject = $6, plan_start_at = " +
          TimeParam(7) + ", plan_end_at = " + TimeParam(8) +
          ", student_count = $9, sort_order = $10, remark = $11, updated_at = now()"
          " WHERE id = $1",
      id, in.name, in.grade, in.class_name, in.lab_id, in.paper_subject, MicrosOf(in.plan_start_at),
      MicrosOf(in.plan_end_at), std::max(in.student_count, 0), in.sort_order, in.remark);
  if (changed == 0) throw NotFound();
  return GetExamGroup(store, id);
}

void DeleteExamGroup(Store& store, int64_t id) {
  const ExamGroup cur = GetExamGroup(store, id);
  if (Guarded(GetExamTask(store, cur.exam_task_id).status)) throw ExamTaskNotEditable();
  // Slots without a session do not cause this refusal.
  if (GroupHasSessions(store, id)) throw ExamPlanningRefusal("group has created sessions");
  if (store.pool.Exec("DELETE FROM exam_groups WHERE id = $1", id) == 0) throw NotFound();
}

std::string ExamGroupKey(const std::string& grade, const std::string& class_name) {
  // " 高一 " and "3班" give "高一|3班". The bar keeps the two parts apart, so "1" with "23" differs from
  // "12" with "3", and two empty parts give "|", not an empty key.
  return text::TrimSpace(grade) + "|" + text::TrimSpace(class_name);
}

TolerantStatement DetachExamTaskDispatchers() {
  // Returned for the caller to run, not run here. It covers all tasks at once, and the condition
  // leaves rows without a dispatcher untouched.
  return {"UPDATE exam_tasks SET dispatched_by = NULL WHERE dispatched_by IS NOT NULL", ""};
}

TolerantStatement DetachExamTaskDispatchSenders() {
  // The same for the dispatch records, which carry a sender of their own apart from the one on the
  // task.
  return {"UPDATE exam_task_dispatches SET dispatched_by = NULL WHERE dispatched_by IS NOT NULL",
          ""};
}

// Has no condition: running it empties the table for all tasks.
TolerantStatement DeleteExamTaskDispatches() { return {"DELETE FROM exam_task_dispatches", ""}; }

}  // namespace orvella::repository
