/*
 * Changes candidates of a task whose status is "scheduled" or "active": one entry point inserts a
 * late candidate, the other overwrites the identity texts of an existing one. Both read the task
 * status first, then check the trimmed input, and write only after each check has passed. The late
 * addition inserts with one statement and then recounts its group. The correction compares stored
 * and submitted texts by position in a fixed column list, and writes the row together with its
 * before/after record in one transaction.
 */
#include "internal/repository/examplanning/exam_candidate_change.h"

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/internal.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The import accepts only "draft" and "grouping", so no status admits both an import and these
// changes.
bool TaskTakesExamDayChanges(const std::string& status) {
  return status == "scheduled" || status == "active";
}

// The correctable columns, in the order of ExamCandidateCorrectionInput.
constexpr std::array<const char*, 14> kCorrectable = {
    "student_no",       "name",       "grade",           "class_name",          "exam_site_name",
    "home_school_name", "id_card_no", "registration_no", "admission_ticket_no", "student_record_no",
    "gender",           "ethnicity",  "remark",          "photo_object_key"};

// Position is the contract: entry i must match kCorrectable[i], the stored column i + 2 and the
// UPDATE parameter $(i + 2). The correction also addresses 0 (student number), 1 (name), 4 (exam
// site) and 6 (ID card) directly, so a reordering must change all of these together.
std::array<std::string, 14> CorrectionValues(const ExamCandidateImportRow& t) {
  return {t.student_no,
          t.name,
          t.grade,
          t.class_name,
          t.exam_site_name,
          t.home_school_name,
          t.id_card_no,
          t.registration_no,
          t.admission_ticket_no,
          t.student_record_no,
          t.gender,
          t.ethnicity,
          t.remark,
          t.photo_object_key};
}

}  // namespace

int64_t AddLateExamCandidate(Store& store, int64_t exam_task_id, int64_t acting_user_id,
                             const LateExamCandidateInput& in) {
  // Both reads are sent before either result is taken. A group ID of 0 or less is therefore still
  // queried, and is refused only after the task's own checks, which keeps task errors first.
  pg::Pending task_read =
      store.pool.Send("SELECT status FROM exam_tasks WHERE id = $1", exam_task_id);
  pg::Pending group_read =
      store.pool.Send("SELECT exam_task_id FROM exam_groups WHERE id = $1", in.exam_group_id);
  pg::Result task = task_read.Get();
  pg::Result group = group_read.Get();
  if (task.empty()) throw NotFound();
  if (!TaskTakesExamDayChanges(task[0][0].as<std::string>())) {
    throw ExamCandidateChangeConflict(kLateAddNotAllowed);
  }
  if (in.exam_group_id <= 0) throw ExamPlanningRefusal("exam_group_id required");
  if (group.empty()) throw NotFound();
  if (group[0][0].as<int64_t>() != exam_task_id) throw ExamGroupNotInTask();

  ExamCandidateImportRow t = in.texts;
  // Works on a copy and must precede the empty checks and the seat lookup, which compare the
  // tidied texts.
  examplanning::TidyCandidateRow(t);
  const std::string reason = text::TrimSpace(in.reason);
  if (t.name.empty()) throw ExamPlanningRefusal("name required");
  if (reason.empty()) throw ExamPlanningRefusal("reason required");
  // An empty seat number skips the lookup, so several candidates of a group may be without one.
  if (!t.seat_no.empty() &&
      !store.pool
           .Query("SELECT 1 FROM exam_candidates WHERE exam_group_id = $1 AND seat_no = $2 LIMIT 1",
                  in.exam_group_id, t.seat_no)
           .empty()) {
    throw ExamSeatNoAssigned();
  }
  const std::string site = DefaultExamSiteName(store);

  int64_t id = 0;
  try {
    // The order of the Add calls is the placeholder order: $1 task, $2 group, $3 to $15 the texts
    // from student number to ethnicity, $16 the reason, $17 the user. The remark is a literal ''
    // in the SQL and takes no parameter.
    pg::Args a;
    a.Add(exam_task_id);
    a.Add(in.exam_group_id);
    for (const std::string* v : std::initializer_list<const std::string*>{
             &t.student_no, &t.name, &t.grade, &t.class_name, &t.seat_no, &site,
             &t.home_school_name, &t.id_card_no, &t.registration_no, &t.admission_ticket_no,
             &t.student_record_no, &t.gender, &t.ethnicity, &reason}) {
      a.Add(*v);
    }
    // A user ID of 0 or less is stored as NULL.
    a.Add(acting_user_id > 0 ? std::optional<int64_t>(acting_user_id) : std::nullopt);
    id = store.pool
             .Query(
                 "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name,"
                 " grade, class_name, seat_no, exam_site_name, home_school_name, id_card_no,"
                 " registration_no, admission_ticket_no, student_record_no, gender, ethnicity,"
                 " remark, late_added, late_add_reason, late_added_by) VALUES ($1, $2, $3, $4,"
                 " $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, '', true, $16, $17)"
                 " RETURNING id",
                 a)[0][0]
             .as<int64_t>();
  } catch (const std::exception& e) {
    // No query looks for the student number beforehand; a duplicate shows up only as this
    // violation.
    if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
    throw;
  }
  // Counts the rows again instead of adding one, so the result does not depend on the previous
  // count. It has to follow the insert to include the new candidate.
  store.pool.Exec(
      "UPDATE exam_groups SET student_count = (SELECT COUNT(*) FROM exam_candidates"
      " WHERE exam_group_id = $1), updated_at = now() WHERE id = $1",
      in.exam_group_id);
  return id;
}

void CorrectExamCandidateFields(Store& store, int64_t exam_candidate_id, int64_t acting_user_id,
                                const ExamCandidateCorrectionInput& in) {
  // Task ID and status take columns 0 and 1, which is why the correctable texts start at column 2.
  std::string select = "SELECT c.exam_task_id, t.status";
  for (const char* col : kCorrectable) select += std::string(", c.") + col;
  pg::Result stored = store.pool.Query(
      select + " FROM exam_candidates c JOIN exam_tasks t ON t.id = c.exam_task_id WHERE c.id = $1",
      exam_candidate_id);
  if (stored.empty()) throw NotFound();
  const int64_t task_id = stored[0][0].as<int64_t>();
  if (!TaskTakesExamDayChanges(stored[0][1].as<std::string>())) {
    throw ExamCandidateChangeConflict(kFieldCorrectNotAllowed);
  }
  const std::string reason = text::TrimSpace(in.reason);
  if (reason.empty()) throw ExamPlanningRefusal("reason required");

  std::array<std::string, 14> next = CorrectionValues(in.texts);
  for (std::string& v : next) v = text::TrimSpace(v);
  // Filled in before the comparison, so clearing a site that already equals the default counts as
  // no change.
  if (next[4].empty()) next[4] = DefaultExamSiteName(store);
  if (next[1].empty()) throw ExamPlanningRefusal("name required");

  nlohmann::ordered_json before = nlohmann::ordered_json::object();
  nlohmann::ordered_json after = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kCorrectable.size(); ++i) {
    const std::string old = pg::Text(stored[0][static_cast<int>(i) + 2]);
    // Only differing fields enter the record: with stored grade "7", a submitted " 7 " was trimmed
    // and is skipped, while "8" gives before "7" and after "8".
    if (old == next[i]) continue;
    before[kCorrectable[i]] = old;
    after[kCorrectable[i]] = next[i];
  }
  if (after.empty()) throw ExamCandidateChangeConflict(kNoIdentityFieldsChanged);

  if (!next[0].empty() &&
      !store.pool
           .Query("SELECT 1 FROM exam_candidates WHERE exam_task_id = $1 AND student_no = $2"
                  " AND id <> $3 LIMIT 1",
                  task_id, next[0], exam_candidate_id)
           .empty()) {
    throw ExamStudentNoExists();
  }
  // The normalised number serves this check only; the UPDATE stores the trimmed text as submitted.
  AssertUniqueIDCardInExamTask(store, task_id, NormalizeIDCardNo(next[6]), exam_candidate_id);

  const nlohmann::ordered_json changes = {{"before", before}, {"after", after}};
  const std::optional<int64_t> user =
      acting_user_id > 0 ? std::optional<int64_t>(acting_user_id) : std::nullopt;
  store.pool.WithTx([&](pg::Work& tx) {
    // $1 is the candidate, $2 to $15 the fourteen texts, $16 the reason and $17 the user.
    // Unchanged texts are written too, so the statement stays fixed.
    pg::Args a;
    a.Add(exam_candidate_id);
    for (const std::string& v : next) a.Add(v);
    a.Add(reason);
    a.Add(user);
    pg::Result updated;
    try {
      updated = tx.exec_params(
          "UPDATE exam_candidates SET student_no = $2, name = $3, grade = $4, class_name = $5,"
          " exam_site_name = $6, home_school_name = $7, id_card_no = $8, registration_no = $9,"
          " admission_ticket_no = $10, student_record_no = $11, gender = $12, ethnicity = $13,"
          " remark = $14, photo_object_key = $15, field_corrected = true,"
          " last_correct_reason = $16, last_corrected_by = $17, last_corrected_at = now(),"
          " updated_at = now() WHERE id = $1 RETURNING id",
          a.Bind());
    } catch (const std::exception& e) {
      // Covers a student number taken between the lookup above and this UPDATE.
      if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
      throw;
    }
    // No returned row means the candidate was deleted since it was read; throwing here keeps a
    // correction record from being written for it.
    if (updated.empty()) throw NotFound();
    tx.exec_params(
        "INSERT INTO exam_candidate_corrections (exam_task_id, exam_candidate_id, corrected_by,"
        " reason, changes_json) VALUES ($1, $2, $3, $4, $5::jsonb)",
        task_id, exam_candidate_id, user, reason, changes.dump());
  });
  // Runs after the commit and on the store, not the transaction, so the corrected texts are
  // already visible to it.
  LinkExamCandidateToIdentity(store, exam_candidate_id);
}

}  // namespace orvella::repository
