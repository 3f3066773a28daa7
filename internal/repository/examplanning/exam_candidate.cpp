/*
 * Keeps the candidates of an exam task: creates, changes, deletes, lists and imports them, and
 * ties them to student identities. Create, change and delete each run in one transaction that
 * locks the task row and reads its status first, so the status they act on holds until commit. The
 * duplicate, slot and seat checks take a CandidateExec, which lets the same SQL run on the pool or
 * inside a transaction. Texts are trimmed before they are checked or stored, and the identity link
 * comes after the write because it reads the stored row back. The class import sits on top and
 * calls the single create once per student.
 */
#include "internal/repository/examplanning/exam_candidate.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/internal.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Gates create, delete, import and the full change. A status such as "scheduled" gives false,
// which sends UpdateExamCandidate to the narrower slot and seat change.
bool TaskTakesCandidates(const std::string& status) {
  return status == "draft" || status == "grouping";
}

// The sixteen stored texts of a trimmed row in column order (student_no ... photo_object_key),
// the subject as its canonical code.
void AddStoredTexts(pg::Args& a, const ExamCandidateImportRow& row, const std::string& subject) {
  // The order must match the column lists of both statements that use it: $3 to $18 in the INSERT
  // and $5 to $20 in the UPDATE. Every value is a string, so the compiler does not notice two
  // swapped fields.
  for (const std::string* v :
       {&row.student_no, &row.name, &row.grade, &row.class_name, &row.seat_no, &subject,
        &row.exam_site_name, &row.home_school_name, &row.id_card_no, &row.registration_no,
        &row.admission_ticket_no, &row.student_record_no, &row.gender, &row.ethnicity, &row.remark,
        &row.photo_object_key}) {
    a.Add(*v);
  }
}

// Appends a message while fewer than the maximum are kept.
void Note(ImportFromOrgClassResult& result, std::string message) {
  // Messages beyond the limit are dropped while the caller still counts the failure, so `failed`
  // can be larger than the number of errors.
  if (result.errors.size() < kMaxImportMessages) result.errors.push_back(std::move(message));
}

// Runs one statement with its bound values: on the pool, or inside the caller's transaction.
using CandidateExec = std::function<pg::Result(const std::string& sql, const pg::Args& args)>;

// The store is captured by reference and must outlive the returned function. Each call is a query
// of its own on the pool, so nothing locked or read by one call is held for the next.
CandidateExec CandidatesOnPool(Store& store) {
  return [&store](const std::string& sql, const pg::Args& args) {
    return store.pool.Query(sql, args);
  };
}

// Valid only while the transaction is open, since the lambda keeps a reference to it.
CandidateExec CandidatesInTx(pg::Tx& tx) {
  return [&tx](const std::string& sql, const pg::Args& args) {
    return tx.exec_params(sql, args.Bind());
  };
}

// The fold adds the values from left to right, so the first argument becomes $1, the second $2 and
// so on.
template <typename... A>
pg::Args CandidateArgs(const A&... values) {
  pg::Args args;
  (args.Add(values), ...);
  return args;
}

// Both sides of the comparison are normalised: callers pass the result of NormalizeIDCardNo, and
// the SQL applies kCandidateCardNorm to the stored number. The two rules have to agree, or the
// same number typed in two ways would pass as two numbers.
void AssertUnique(const CandidateExec& exec, int64_t exam_task_id, const std::string& norm,
                  int64_t exclude_candidate_id) {
  // Any number of candidates may lack a card number; without this return the second one would be
  // refused as a duplicate of the first.
  if (norm.empty()) return;
  pg::Result r = exec(fmt::format("SELECT COUNT(*) FROM exam_candidates c"
                                  " WHERE c.exam_task_id = $1 AND c.id <> $2 AND {} = $3",
                                  examplanning::kCandidateCardNorm),
                      CandidateArgs(exam_task_id, exclude_candidate_id, norm));
  if (r[0][0].as<int64_t>() > 0) throw IDCardNoExistsInTask();
}

using ResolveIdentities =
    std::function<std::vector<int64_t>(const std::vector<StudentIdentityProfile>&)>;

// Links the candidates that `where` picks (a condition over "c" whose values are `args`): reads
// their profiles, resolves their identities (`resolve`: on the pool or in the transaction) and
// stores each in its candidate, NULL for an unusable number. Three statements whatever the number
// of candidates; returns how many were picked.
size_t Link(const CandidateExec& exec, const std::string& where, const pg::Args& args,
            const ResolveIdentities& resolve) {
  // The column constant brings its own SELECT keyword, which is why the format string starts with
  // the placeholder. `where` becomes part of the SQL text, so values belong in `args` and not in
  // the condition itself.
  pg::Result r = exec(fmt::format("{}, c.id FROM exam_candidates c WHERE {} ORDER BY c.id",
                                  examplanning::kCandidateProfileColumns, where),
                      args);
  // Zero is not an error at this level: the single link turns it into NotFound, while the link of
  // a whole task accepts a task without candidates.
  if (r.empty()) return 0;
  std::vector<StudentIdentityProfile> profiles;
  std::vector<int64_t> ids;
  for (const pg::Row& row : r) {
    profiles.push_back(examplanning::CandidateProfile(row));
    // The ID stands directly after the nine profile columns, 0 to 8, that CandidateProfile reads.
    // A profile column added to the constant moves this index too.
    ids.push_back(pg::Int(row[9]));
  }
  // The identities must come back one per profile and in the same order, because the update pairs
  // the two arrays by position. With ids {7, 9} and identities {31, 0}, candidate 7 gets identity
  // 31 and candidate 9 gets NULL through NULLIF.
  const std::vector<int64_t> identities = resolve(profiles);
  exec(
      "UPDATE exam_candidates c SET student_identity_id = NULLIF(u.identity, 0),"
      " updated_at = now() FROM unnest($1::bigint[], $2::bigint[]) AS u(id, identity)"
      " WHERE c.id = u.id",
      CandidateArgs(pg::IntArrayLiteral(ids), pg::IntArrayLiteral(identities)));
  return r.size();
}

ResolveIdentities IdentitiesOnPool(Store& store) {
  return [&store](const std::vector<StudentIdentityProfile>& p) {
    return ResolveOrCreateStudentIdentities(store, p);
  };
}

// Passes the caller's transaction on, so that the identity work sees the candidate row written
// earlier in it and shares its commit or rollback.
ResolveIdentities IdentitiesInTx(pg::Tx& tx) {
  return [&tx](const std::vector<StudentIdentityProfile>& p) {
    return ResolveOrCreateStudentIdentities(tx, p);
  };
}

}  // namespace

namespace examplanning {

// Reads by position, so the order here is bound to the select list in kCandidateProfileColumns.
StudentIdentityProfile CandidateProfile(const pg::Row& r) {
  StudentIdentityProfile p;
  p.id_card_no = pg::Text(r[0]);
  p.name = pg::Text(r[1]);
  p.home_school_name = pg::Text(r[2]);
  p.student_record_no = pg::Text(r[3]);
  p.registration_no = pg::Text(r[4]);
  p.grade = pg::Text(r[5]);
  p.class_name = pg::Text(r[6]);
  p.gender = pg::Text(r[7]);
  p.photo_object_key = pg::Text(r[8]);
  return p;
}

}  // namespace examplanning

void AssertUniqueIDCardInExamTask(Store& store, int64_t exam_task_id, const std::string& norm,
                                  int64_t exclude_candidate_id) {
  AssertUnique(CandidatesOnPool(store), exam_task_id, norm, exclude_candidate_id);
}

void AssertUniqueIDCardInExamTask(pg::Tx& tx, int64_t exam_task_id, const std::string& norm,
                                  int64_t exclude_candidate_id) {
  AssertUnique(CandidatesInTx(tx), exam_task_id, norm, exclude_candidate_id);
}

void LinkExamCandidateToIdentity(Store& store, int64_t exam_candidate_id) {
  if (Link(CandidatesOnPool(store), "c.id = $1", CandidateArgs(exam_candidate_id),
           IdentitiesOnPool(store)) == 0) {
    throw NotFound();
  }
}

void LinkExamCandidateToIdentity(pg::Tx& tx, int64_t exam_candidate_id) {
  if (Link(CandidatesInTx(tx), "c.id = $1", CandidateArgs(exam_candidate_id), IdentitiesInTx(tx)) ==
      0) {
    throw NotFound();
  }
}

// The number of linked candidates is ignored, so an empty task passes quietly, unlike the link of
// a single candidate.
void LinkExamTaskCandidatesToIdentities(pg::Tx& tx, int64_t exam_task_id) {
  Link(CandidatesInTx(tx), "c.exam_task_id = $1", CandidateArgs(exam_task_id), IdentitiesInTx(tx));
}

// The pointer form of dynamic_cast yields null for other types instead of throwing, so any
// exception can be passed. The class import uses the answer to tell a skipped student from a
// failed one.
bool ErrorsIsDuplicate(const std::exception& e) {
  return dynamic_cast<const ExamStudentNoExists*>(&e) != nullptr ||
         dynamic_cast<const IDCardNoExistsInTask*>(&e) != nullptr;
}

// Empty values are left out of both sets; otherwise one candidate without a number would make
// every later one without a number look like a duplicate.
ExamCandidateKeys ExamCandidateKeysInTask(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT student_no, id_card_no FROM exam_candidates WHERE exam_task_id = $1", exam_task_id);
  ExamCandidateKeys keys;
  for (const auto& r : rows) {
    std::string no = text::TrimSpace(r[0].as<std::string>());
    if (!no.empty()) keys.student_nos.insert(std::move(no));
    std::string card = NormalizeIDCardNo(r[1].as<std::string>());
    if (!card.empty()) keys.id_cards.insert(std::move(card));
  }
  return keys;
}

ImportFromOrgClassResult ImportExamCandidatesFromOrgClass(Store& store, int64_t exam_task_id,
                                                          int64_t org_class_id,
                                                          std::optional<int64_t> target_group_id,
                                                          const std::string& exam_subject,
                                                          bool skip_existing) {
  // This check stops the run before anything is written. CreateExamCandidate repeats it under a
  // lock for each student, because the status can change while the import is running.
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (!TaskTakesCandidates(task.status)) throw ExamTaskNotEditable();

  // Called only for its refusal of an unknown class; the returned class is not used.
  GetOrgClass(store, org_class_id);
  const OrgClassContext cls = GetOrgClassContext(store, org_class_id);

  std::vector<OrgStudent> students;
  for (auto& s : ListOrgStudents(store, org_class_id)) {
    // Inactive students drop out here, so they appear in none of the three counts and do not
    // advance the line number in the messages.
    if (s.is_active) students.push_back(std::move(s));
  }

  std::map<std::string, int64_t> by_name;
  std::map<std::string, int64_t> by_key;
  for (const ExamGroup& g : ListExamGroups(store, exam_task_id)) {
    // When two groups share a name, or below a grade and class key, the one listed later replaces
    // the earlier in the map.
    by_name[g.name] = g.id;
    const std::string key = ExamGroupKey(g.grade, g.class_name);
    // The key "|" carries neither grade nor class. Such a group can only be reached by its name or
    // as the target group.
    if (key != "|") by_key[key] = g.id;
  }

  // Read once for the whole run and then kept up to date in the loop, which saves a query per
  // student.
  ExamCandidateKeys keys = ExamCandidateKeysInTask(store, exam_task_id);
  const std::string site = DefaultExamSiteName(store);
  const std::string subject = text::TrimSpace(exam_subject);

  // Checked once up front, so a wrong group ends the run before the first insert instead of
  // failing every student in turn.
  if (target_group_id) {
    const ExamGroup g = GetExamGroup(store, *target_group_id);
    if (g.exam_task_id != exam_task_id) throw ExamGroupNotInTask();
  }

  ImportFromOrgClassResult result;
  int line = 0;
  for (const OrgStudent& s : students) {
    ++line;
    const std::string no = text::TrimSpace(s.student_no);
    const std::string card = NormalizeIDCardNo(s.id_card_no);
    // Either key is enough to skip, and an empty key matches nothing. Without skip_existing the
    // student goes on to the create, whose duplicate refusal is then counted as failed.
    if (skip_existing && ((!no.empty() && keys.student_nos.count(no) > 0) ||
                          (!card.empty() && keys.id_cards.count(card) > 0))) {
      ++result.skipped;
      continue;
    }

    ExamCandidateImportRow row;
    row.student_no = no;
    // The roster number fills both the student number and the student record number of the
    // candidate.
    row.student_record_no = no;
    row.name = s.name;
    row.id_card_no = s.id_card_no;
    row.gender = s.gender;
    row.remark = s.remark;
    row.grade = cls.class_grade;
    row.class_name = cls.class_name;
    row.exam_subject = subject;
    row.exam_site_name = site;

    // A target group overrides the lookup for every student. Without one, the row has no group
    // name, so ResolveCandidateGroup goes by the class's grade and name, and a class without a
    // matching group gives candidates without a group.
    std::optional<int64_t> group = target_group_id;
    if (!group) {
      try {
        group = ResolveCandidateGroup(by_name, by_key, row);
      } catch (const std::exception& e) {
        ++result.failed;
        Note(result, "line " + std::to_string(line) + ": " + e.what());
        continue;
      }
    }

    try {
      // Commits on its own, so a refusal here undoes this student only and the loop can go on.
      CreateExamCandidate(store, exam_task_id, group, row);
    } catch (const Refusal& e) {
      // Reached when a duplicate was not in the key sets, for example because another request
      // added it after they were read.
      if (skip_existing && ErrorsIsDuplicate(e)) {
        ++result.skipped;
      } else {
        ++result.failed;
        Note(result, s.name + " (" + no + "): " + e.what());
      }
      continue;
    } catch (const pg::SqlError& e) {
      // The row's statement failed: the note says so, the log says why; a database that is gone
      // ends the import.
      if (pg::IsConnectionLost(e)) throw;
      log::Warn("class import row not saved",
                {{"exam_task_id", exam_task_id}, {"error", pg::ErrorMessage(e)}});
      ++result.failed;
      Note(result, s.name + " (" + no + "): save failed");
      continue;
    }
    // Keys are recorded only after a successful create, so a failed student does not block a later
    // one with the same number. If two students both carry "1001" and skip_existing is set, the
    // first is imported and the second skipped without a database call.
    if (!no.empty()) keys.student_nos.insert(no);
    if (!card.empty()) keys.id_cards.insert(card);
    ++result.imported;
  }
  return result;
}

std::optional<int64_t> ResolveCandidateGroup(const std::map<std::string, int64_t>& by_name,
                                             const std::map<std::string, int64_t>& by_key,
                                             const ExamCandidateImportRow& row) {
  // Only the row's side is trimmed and the lookup is exact, so a map key with spaces around it
  // would not be found. A name that is given decides alone: there is no fallback to the grade and
  // class key.
  const std::string name = text::TrimSpace(row.group_name);
  if (!name.empty()) {
    auto it = by_name.find(name);
    if (it == by_name.end()) throw ExamPlanningRefusal("unknown group " + text::Quote(name));
    return it->second;
  }
  const std::string key = ExamGroupKey(row.grade, row.class_name);
  if (key == "|") return std::nullopt;
  auto it = by_key.find(key);
  if (it == by_key.end()) return std::nullopt;
  return it->second;
}

int64_t CreateExamCandidate(Store& store, int64_t exam_task_id, std::optional<int64_t> group_id,
                            const ExamCandidateImportRow& input) {
  ExamCandidateImportRow row = input;
  // Has to come before the checks below: a name of blanks only becomes empty here and is then
  // refused, and a site of blanks takes the default.
  examplanning::TidyCandidateRow(row);
  if (row.exam_site_name.empty()) row.exam_site_name = DefaultExamSiteName(store);
  std::string subject = subjects::NormalizeCode(row.exam_subject);

  // The checks, the insert and the identity link commit together.
  return store.pool.WithTx([&](pg::Work& tx) {
    // The share lock keeps the task's status from changing until commit, yet lets several creates
    // in the same task run side by side.
    pg::Result task =
        tx.exec_params("SELECT status FROM exam_tasks WHERE id = $1 FOR SHARE", exam_task_id);
    if (task.empty()) throw NotFound();
    if (!TaskTakesCandidates(task[0][0].as<std::string>())) throw ExamTaskNotEditable();
    if (group_id) {
      pg::Result g =
          tx.exec_params("SELECT exam_task_id FROM exam_groups WHERE id = $1", *group_id);
      if (g.empty()) throw NotFound();
      if (g[0][0].as<int64_t>() != exam_task_id) throw ExamGroupNotInTask();
    }
    if (row.name.empty()) throw ExamPlanningRefusal("name required");
    // The new row has no ID yet, so 0 is passed to exclude no candidate.
    AssertUniqueIDCardInExamTask(tx, exam_task_id, NormalizeIDCardNo(row.id_card_no), 0);

    int64_t id = 0;
    try {
      pg::Args a;
      a.Add(exam_task_id);
      a.Add(group_id);
      AddStoredTexts(a, row, subject);
      id = tx.exec_params(
                 "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name, "
                 "grade, class_name, seat_no, exam_subject, exam_site_name, home_school_name, "
                 "id_card_no, registration_no, admission_ticket_no, student_record_no, gender, "
                 "ethnicity, remark, photo_object_key) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                 "$9, $10, $11, $12, $13, $14, $15, $16, $17, $18) RETURNING id",
                 a.Bind())[0][0]
               .as<int64_t>();
    } catch (const std::exception& e) {
      // Every unique violation of the insert is reported as a used student number, so a further
      // unique constraint on the table would surface under the same refusal. PostgreSQL has
      // aborted the transaction by then, so the exception must leave the lambda and no more
      // statements may run.
      if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
      throw;
    }
    // Must follow the insert, since the link selects the row by its ID; inside the same
    // transaction the uncommitted row is visible.
    LinkExamCandidateToIdentity(tx, id);
    return id;
  });
}

}  // namespace orvella::repository

// ---- The candidate record, changes and seats

namespace orvella::repository {
namespace {

// The select list of a candidate record over "c" and its joins, read by ScanCandidateRecord.
const std::string& CandidateRecordSelect() {
  // Built once and shared by the list and the single read. The columns are matched to
  // ScanCandidateRecord by position alone, so a new column must go into both at the same place.
  // COALESCE covers the names and numbers that a left join leaves NULL; the slot's start stays
  // NULL and is read as none.
  static const std::string kSql =
      "SELECT c.student_identity_id, c.id, c.exam_task_id, c.exam_group_id, COALESCE(g.name, ''),"
      " c.exam_slot_id, COALESCE(s.slot_no, 0), COALESCE(s.title, ''), " +
      pg::Micros("s.scheduled_start_at") +
      ", c.student_no, c.name, c.grade, c.class_name, c.seat_no, c.draw_order, c.exam_subject,"
      " c.question_bank_id, COALESCE(qb.name, ''), COALESCE(qb.paper_no, ''), c.exam_site_name,"
      " c.home_school_name, c.id_card_no, c.registration_no, c.admission_ticket_no,"
      " c.student_record_no, c.gender, c.ethnicity, c.remark, c.photo_object_key, c.late_added,"
      " c.late_add_reason, c.late_added_by, c.field_corrected, c.last_correct_reason,"
      " c.last_corrected_by, " +
      pg::Micros("c.last_corrected_at") + ", " + pg::Micros("c.created_at") + ", " +
      pg::Micros("c.updated_at") +
      " FROM exam_candidates c"
      " LEFT JOIN exam_groups g ON g.id = c.exam_group_id"
      " LEFT JOIN exam_slots s ON s.id = c.exam_slot_id"
      " LEFT JOIN question_banks qb ON qb.id = c.question_bank_id";
  return kSql;
}

ExamCandidateRecord ScanCandidateRecord(const pg::Row& r) {
  ExamCandidateRecord c;
  // Each read advances the index, so the statements must stay in select order. The first nine
  // columns take 0 to 8, and the loop over the student texts then reads 9 to 13.
  int i = 0;
  c.student_identity_id = pg::OptInt(r[i++]);
  c.id = pg::Int(r[i++]);
  c.exam_task_id = pg::Int(r[i++]);
  c.exam_group_id = pg::OptInt(r[i++]);
  c.group_name = pg::Text(r[i++]);
  c.exam_slot_id = pg::OptInt(r[i++]);
  c.exam_slot_no = static_cast<int>(pg::Int(r[i++]));
  c.exam_slot_title = pg::Text(r[i++]);
  c.slot_scheduled_start_at = pg::OptTime(r[i++]);
  for (std::string* f : {&c.student_no, &c.name, &c.grade, &c.class_name, &c.seat_no}) {
    *f = pg::Text(r[i++]);
  }
  c.draw_order = static_cast<int>(pg::Int(r[i++]));
  c.exam_subject = pg::Text(r[i++]);
  c.question_bank_id = pg::OptInt(r[i++]);
  // These twelve texts fill the columns 17 to 28, and late_added follows at 29.
  for (std::string* f :
       {&c.question_bank_name, &c.paper_no, &c.exam_site_name, &c.home_school_name, &c.id_card_no,
        &c.registration_no, &c.admission_ticket_no, &c.student_record_no, &c.gender, &c.ethnicity,
        &c.remark, &c.photo_object_key}) {
    *f = pg::Text(r[i++]);
  }
  c.late_added = pg::Bool(r[i++]);
  c.late_add_reason = pg::Text(r[i++]);
  c.late_added_by = pg::OptInt(r[i++]);
  c.field_corrected = pg::Bool(r[i++]);
  c.last_correct_reason = pg::Text(r[i++]);
  c.last_corrected_by = pg::OptInt(r[i++]);
  c.last_corrected_at = pg::OptTime(r[i++]);
  c.created_at = pg::Time(r[i++]);
  c.updated_at = pg::Time(r[i++]);
  return c;
}

// The slot checks of a candidate change: the slot is one of the task's, and the group's when a
// group is given.
void CheckCandidateSlot(const CandidateExec& exec, int64_t exam_task_id, int64_t slot_id,
                        std::optional<int64_t> group_id) {
  pg::Result r = exec("SELECT exam_task_id, exam_group_id FROM exam_slots WHERE id = $1",
                      CandidateArgs(slot_id));
  if (r.empty() || pg::Int(r[0][0]) != exam_task_id) {
    throw ExamPlanningRefusal("slot not found in task");
  }
  // A candidate without a group may take any slot of the task, since there is no group to compare
  // with.
  if (group_id && pg::Int(r[0][1]) != *group_id) throw ExamSlotNotInCandidateGroup();
}

bool SeatTaken(const CandidateExec& exec, std::optional<int64_t> group_id,
               std::optional<int64_t> slot_id, const std::string& seat_no, int64_t candidate_id) {
  // The asked number is brought to the form in which TidyCandidateRow stores seats, so that the
  // plain equality in the SQL can match.
  const std::string seat = examplanning::CandidateSeatNo(seat_no);
  if (seat.empty()) return false;
  // With a slot the group plays no part; without one, only candidates that have no slot either are
  // compared. Seat "5" held in a slot therefore does not block seat "5" among the group's
  // candidates still waiting for a slot. With neither slot nor group, the comparison with NULL
  // matches no row and the seat counts as free.
  pg::Result r = slot_id
                     ? exec(
                           "SELECT EXISTS (SELECT 1 FROM exam_candidates WHERE exam_slot_id = $1"
                           " AND seat_no = $2 AND id <> $3)",
                           CandidateArgs(*slot_id, seat, candidate_id))
                     : exec(
                           "SELECT EXISTS (SELECT 1 FROM exam_candidates WHERE exam_group_id = $1"
                           " AND exam_slot_id IS NULL AND seat_no = $2 AND id <> $3)",
                           CandidateArgs(group_id, seat, candidate_id));
  return pg::Bool(r[0][0]);
}

// The candidate a change starts from, locked, with its task's status.
struct CandidateState {
  int64_t exam_task_id = 0;
  std::optional<int64_t> group_id;
  std::optional<int64_t> slot_id;
  std::string seat_no;
  std::string status;
};

// The candidate is locked for update, so two changes of it run one after the other, and the task
// is locked for share, so its status holds until commit. Call it first in the transaction: the
// later checks rely on the values it returns.
CandidateState LockCandidate(pg::Tx& tx, int64_t id) {
  pg::Result r = tx.exec_params(
      "SELECT c.exam_task_id, c.exam_group_id, c.exam_slot_id, c.seat_no, t.status"
      " FROM exam_candidates c JOIN exam_tasks t ON t.id = c.exam_task_id"
      " WHERE c.id = $1 FOR UPDATE OF c FOR SHARE OF t",
      id);
  if (r.empty()) throw NotFound();
  // The braces fill the struct in the order its members are declared, so members and select list
  // have to be changed together.
  return {pg::Int(r[0][0]), pg::OptInt(r[0][1]), pg::OptInt(r[0][2]), pg::Text(r[0][3]),
          pg::Text(r[0][4])};
}

// The change of every field in a task still being planned.
void UpdateCandidateFully(pg::Tx& tx, int64_t id, const CandidateState& cur,
                          const ExamCandidateUpdateInput& in, const std::string& default_site) {
  const CandidateExec exec = CandidatesInTx(tx);
  // An input without a group means keep, so this path can move a candidate to another group but
  // cannot take it out of one.
  const std::optional<int64_t> group = in.exam_group_id ? in.exam_group_id : cur.group_id;
  if (group) {
    pg::Result g = tx.exec_params("SELECT exam_task_id FROM exam_groups WHERE id = $1", *group);
    if (g.empty()) throw NotFound();
    if (pg::Int(g[0][0]) != cur.exam_task_id) throw ExamGroupNotInTask();
  }

  ExamCandidateImportRow row = in.texts;
  row.group_name.clear();
  examplanning::TidyCandidateRow(row);
  if (row.exam_site_name.empty()) row.exam_site_name = default_site;
  if (row.name.empty()) throw ExamPlanningRefusal("name required");
  // Finds a used number before the update is tried. A number taken by a concurrent change after
  // this query is still caught below as a unique violation.
  if (!row.student_no.empty() &&
      pg::Bool(tx.exec_params("SELECT EXISTS (SELECT 1 FROM exam_candidates WHERE"
                              " exam_task_id = $1 AND student_no = $2 AND id <> $3)",
                              cur.exam_task_id, row.student_no, id)[0][0])) {
    throw ExamStudentNoExists();
  }
  // The same number rule as a create, the candidate itself left out.
  AssertUniqueIDCardInExamTask(tx, cur.exam_task_id, NormalizeIDCardNo(row.id_card_no), id);

  std::optional<int64_t> slot = cur.slot_id;
  // With set_exam_slot but neither clear_exam_slot nor an ID, the slot becomes none.
  // RescheduleCandidate treats the same input as keeping the current slot.
  if (in.set_exam_slot) slot = in.clear_exam_slot ? std::nullopt : in.exam_slot_id;
  // The slot has to be settled first because it decides the seat scope. A kept slot is checked as
  // well, since the group may have changed under it.
  if (!row.seat_no.empty() && group) {
    if (slot) CheckCandidateSlot(exec, cur.exam_task_id, *slot, group);
    if (SeatTaken(exec, group, slot, row.seat_no, id)) throw ExamSeatNoAssigned();
  }
  // Covers a newly set slot when the row has no seat number or the candidate no group, the cases
  // the block above passes over.
  if (in.set_exam_slot && slot) CheckCandidateSlot(exec, cur.exam_task_id, *slot, group);

  pg::Args a;
  a.Add(id);
  a.Add(group);
  // While this flag is false the CASE keeps the stored slot and the value bound next is ignored.
  a.Add(in.set_exam_slot);
  a.Add(slot);
  AddStoredTexts(a, row, subjects::NormalizeCode(row.exam_subject));
  try {
    pg::Result r = tx.exec_params(
        "UPDATE exam_candidates SET exam_group_id = $2,"
        " exam_slot_id = CASE WHEN $3::boolean THEN $4::bigint ELSE exam_slot_id END,"
        " student_no = $5, name = $6, grade = $7, class_name = $8, seat_no = $9,"
        " exam_subject = $10, exam_site_name = $11, home_school_name = $12, id_card_no = $13,"
        " registration_no = $14, admission_ticket_no = $15, student_record_no = $16,"
        " gender = $17, ethnicity = $18, remark = $19, photo_object_key = $20,"
        " updated_at = now() WHERE id = $1",
        a.Bind());
    if (r.affected_rows() == 0) throw NotFound();
  } catch (const std::exception& e) {
    if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
    throw;
  }
  // The name, card number or other profile texts may have changed, and the link reads them from
  // the table, so it must run after the update.
  LinkExamCandidateToIdentity(tx, id);
}

// A scheduled task's change: the slot and the seat only.
void RescheduleCandidate(pg::Tx& tx, int64_t id, const CandidateState& cur,
                         const ExamCandidateUpdateInput& in) {
  // A request that changes only the seat number is refused as well; the seat can be changed only
  // along with set_exam_slot.
  if (!in.set_exam_slot) throw ExamTaskNotEditable();
  const CandidateExec exec = CandidatesInTx(tx);
  // The candidate keeps its group, so the checks use it; the request's group only stands in for
  // a candidate that has none.
  const std::optional<int64_t> group = cur.group_id ? cur.group_id : in.exam_group_id;
  if (!group) throw ExamPlanningRefusal("group required");
  std::string seat = examplanning::CandidateSeatNo(in.texts.seat_no);
  // An empty seat keeps the current one, so a seat cannot be cleared here. A candidate in seat
  // "12" moved to another slot without a seat text is checked for "12" in the new slot.
  if (seat.empty()) seat = cur.seat_no;
  std::optional<int64_t> slot = cur.slot_id;
  // Clearing wins over an ID given in the same request; with neither, the current slot stays and
  // is checked again below.
  if (in.clear_exam_slot) {
    slot.reset();
  } else if (in.exam_slot_id) {
    slot = in.exam_slot_id;
  }
  if (slot) CheckCandidateSlot(exec, cur.exam_task_id, *slot, group);
  if (SeatTaken(exec, group, slot, seat, id)) throw ExamSeatNoAssigned();
  // The group is not written, even when the request's group was used for the checks.
  pg::Result r = tx.exec_params(
      "UPDATE exam_candidates SET exam_slot_id = $2, seat_no = $3, updated_at = now()"
      " WHERE id = $1",
      id, slot, seat);
  if (r.affected_rows() == 0) throw NotFound();
}

}  // namespace

PageOf<ExamCandidateRecord> ListExamCandidatesPaged(Store& store, int64_t exam_task_id,
                                                    int64_t exam_group_id, PageReq page,
                                                    const std::string& search) {
  // The conditions refer only to the alias "c", which lets the count below use them without the
  // joins of the record query.
  std::string where = " WHERE c.exam_task_id = $1";
  pg::Args a;
  a.Add(exam_task_id);
  // Add returns the number of the value just added, which keeps the placeholders right whichever
  // filters are present: the search text is $3 with a group filter and $2 without one.
  if (exam_group_id > 0) where += " AND c.exam_group_id = $" + std::to_string(a.Add(exam_group_id));
  const std::string q = text::TrimSpace(search);
  if (!q.empty()) {
    const std::string p = "$" + std::to_string(a.Add("%" + q + "%"));
    where += " AND (c.name ILIKE " + p + " OR c.home_school_name ILIKE " + p +
             " OR c.admission_ticket_no ILIKE " + p + " OR c.student_no ILIKE " + p + ")";
  }
  const PageReq req = Normalize(page);
  // The candidate ID at the end makes the order complete, so rows with equal seats and student
  // numbers do not change places between pages.
  std::string sql = CandidateRecordSelect() + where +
                    " ORDER BY COALESCE(g.sort_order, 999), g.id, c.seat_no, c.student_no, c.id";
  // The limits are written into the text as plain integers and not bound, so that both statements
  // can share the same argument list.
  if (!req.Unpaged()) {
    sql += " LIMIT " + std::to_string(req.page_size) + " OFFSET " + std::to_string(PageOffset(req));
  }
  // The count and the page share one round trip.
  pg::Pending count = store.pool.Send("SELECT COUNT(*) FROM exam_candidates c" + where, a);
  pg::Pending rows = store.pool.Send(sql, a);
  PageOf<ExamCandidateRecord> out;
  const int64_t total = pg::Int(count.Get()[0][0]);
  for (const auto& r : rows.Get()) out.items.push_back(ScanCandidateRecord(r));
  const PageReq shown = ReportedPage(req, out.items.size());
  out.total = total;
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

std::vector<ExamCandidateRecord> ListExamCandidates(Store& store, int64_t exam_task_id,
                                                    int64_t exam_group_id) {
  return ListExamCandidatesPaged(store, exam_task_id, exam_group_id, PageReq{}, "").items;
}

ExamCandidateRecord GetExamCandidateRecord(Store& store, int64_t id) {
  pg::Result r = store.pool.Query(CandidateRecordSelect() + " WHERE c.id = $1", id);
  if (r.empty()) throw NotFound();
  return ScanCandidateRecord(r[0]);
}

ExamCandidateRecord UpdateExamCandidate(Store& store, int64_t id,
                                        const ExamCandidateUpdateInput& in) {
  // Read before the transaction starts, so everything inside it goes through the transaction
  // alone.
  const std::string default_site = DefaultExamSiteName(store);
  store.pool.WithTx([&](pg::Work& tx) {
    const CandidateState cur = LockCandidate(tx, id);
    // Whatever is neither refused here nor open to candidates falls through to
    // RescheduleCandidate, so a newly introduced status would be treated like "scheduled".
    if (cur.status == "active" || cur.status == "finished") throw ExamTaskNotEditable();
    if (TaskTakesCandidates(cur.status)) {
      UpdateCandidateFully(tx, id, cur, in, default_site);
    } else {
      RescheduleCandidate(tx, id, cur, in);
    }
  });
  // Read after the commit, outside the lock, so it can already show a later change, or throw
  // NotFound if the candidate was deleted in between.
  return GetExamCandidateRecord(store, id);
}

void DeleteExamCandidate(Store& store, int64_t id) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Takes the same locks as a change, so the task cannot leave its open status between this
    // check and the delete.
    const CandidateState cur = LockCandidate(tx, id);
    if (!TaskTakesCandidates(cur.status)) throw ExamTaskNotEditable();
    if (tx.exec_params("DELETE FROM exam_candidates WHERE id = $1", id).affected_rows() == 0) {
      throw NotFound();
    }
  });
}

void UpdateExamCandidatePhotoKey(Store& store, int64_t exam_task_id, std::string_view student_no,
                                 std::string_view name, std::string_view photo_object_key) {
  // Only the arguments are trimmed; the stored number and name are compared as they stand.
  // PostgreSQL counts matched rows, so sending the same key again still succeeds.
  const uint64_t changed = store.pool.Exec(
      "UPDATE exam_candidates SET photo_object_key = $4, updated_at = now()"
      " WHERE exam_task_id = $1 AND student_no = $2 AND name = $3",
      exam_task_id, text::TrimSpace(student_no), text::TrimSpace(name),
      text::TrimSpace(photo_object_key));
  if (changed == 0) throw NotFound();
}

ExamSlot GetExamSlotForTask(Store& store, int64_t exam_task_id, int64_t slot_id) {
  try {
    ExamSlot slot = GetExamSlot(store, slot_id);
    if (slot.exam_task_id == exam_task_id) return slot;
  } catch (const NotFound&) {
    // refused below like a slot of another task
  }
  throw ExamPlanningRefusal("slot not found in task");
}

// Runs on the pool without a lock, so the answer is a check in advance; UpdateExamCandidate makes
// the same check again inside its transaction.
void ValidateCandidateSlotForUpdate(Store& store, int64_t exam_task_id, int64_t slot_id,
                                    std::optional<int64_t> group_id) {
  CheckCandidateSlot(CandidatesOnPool(store), exam_task_id, slot_id, group_id);
}

int CountCandidatesInSlot(Store& store, int64_t slot_id) {
  return static_cast<int>(pg::Int(store.pool.Query(
      "SELECT COUNT(*) FROM exam_candidates WHERE exam_slot_id = $1", slot_id)[0][0]));
}

// The answer holds only for the moment of the query, as no lock keeps the seat free afterwards.
bool SeatTakenInScheduleScope(Store& store, std::optional<int64_t> group_id,
                              std::optional<int64_t> slot_id, const std::string& seat_no,
                              int64_t candidate_id) {
  return SeatTaken(CandidatesOnPool(store), group_id, slot_id, seat_no, candidate_id);
}

}  // namespace orvella::repository

namespace orvella::repository::examplanning {

// The seat number has its own rule below and is therefore missing from the trimmed list. A text
// field added to the row needs an entry here, or it would be stored with its surrounding blanks.
void TidyCandidateRow(ExamCandidateImportRow& r) {
  for (std::string* f : {&r.student_no, &r.name, &r.grade, &r.class_name, &r.group_name,
                         &r.exam_site_name, &r.home_school_name, &r.id_card_no, &r.registration_no,
                         &r.admission_ticket_no, &r.student_record_no, &r.gender, &r.ethnicity,
                         &r.exam_subject, &r.remark, &r.photo_object_key}) {
    *f = text::TrimSpace(*f);
  }
  r.seat_no = CandidateSeatNo(r.seat_no);
}

// The one place for the seat rule: stored seats and the seats asked for in SeatTaken both pass
// through it, which keeps them comparable.
std::string CandidateSeatNo(std::string_view seat_no) { return text::NormalizeSeatNo(seat_no); }

}  // namespace orvella::repository::examplanning
