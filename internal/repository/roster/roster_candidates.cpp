/*
 * Turns the active students of a roster class into candidates of an exam task, and builds the
 * labelled list from which a class is picked. The import does its shared reads and checks first,
 * then takes the students one by one: compare with the keys already in the task, choose a group,
 * create. Each create runs in its own transaction and checks the task and group again there, since
 * either may have changed after the early checks. The key sets read at the start grow with each
 * candidate written, so later students are compared with earlier ones too.
 */
#include "internal/repository/roster/roster_candidates.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Asked twice on the import path: once before any student is read, and again for each candidate
// under a row lock in CreateExamCandidate.
bool TaskTakesCandidates(const std::string& status) {
  return status == "draft" || status == "grouping";
}

// Works through pointers so that the caller's row itself is changed. A text field added to the row
// struct has to be listed here too, or it is stored with its outer blanks.
void TrimRow(ExamCandidateImportRow& r) {
  for (std::string* f : {&r.student_no, &r.name, &r.grade, &r.class_name, &r.group_name, &r.seat_no,
                         &r.exam_site_name, &r.home_school_name, &r.id_card_no, &r.registration_no,
                         &r.admission_ticket_no, &r.student_record_no, &r.gender, &r.ethnicity,
                         &r.exam_subject, &r.remark, &r.photo_object_key}) {
    *f = text::TrimSpace(*f);
  }
}

// Appends a message while fewer than the maximum are kept.
void Note(ImportFromOrgClassResult& result, std::string message) {
  // Callers raise `failed` themselves, so after 60 failures `failed` is 60 while `errors` holds
  // the first 50 messages.
  if (result.errors.size() < kMaxImportMessages) result.errors.push_back(std::move(message));
}

}  // namespace

std::vector<OrgClassOption> ListOrgClassOptions(Store& store) {
  // The student count is a subquery rather than a join, so a class without active students still
  // appears, with a count of 0. Columns are read by position below.
  pg::Result rows = store.pool.Query(
      "SELECT oc.id, c.name, m.name, oc.name, oc.grade, "
      "(SELECT count(*) FROM org_students os WHERE os.org_class_id = oc.id AND os.is_active) "
      "FROM org_classes oc JOIN majors m ON m.id = oc.major_id "
      "JOIN colleges c ON c.id = m.college_id "
      "ORDER BY c.sort_order, c.id, m.sort_order, m.id, oc.sort_order, oc.id");
  std::vector<OrgClassOption> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    OrgClassOption o;
    o.id = r[0].as<int64_t>();
    o.college_name = r[1].as<std::string>();
    o.major_name = r[2].as<std::string>();
    o.class_name = r[3].as<std::string>();
    o.grade = r[4].as<std::string>();
    o.student_count = r[5].as<int64_t>();
    // Trimming serves the label alone; o.grade keeps the stored text. Grade " 2024 " with class
    // "A" ends the label in "2024 A", while a blank grade leaves just "A" with no stray space.
    const std::string grade = text::TrimSpace(o.grade);
    const std::string class_part = grade.empty() ? o.class_name : grade + " " + o.class_name;
    o.label = o.college_name + " / " + o.major_name + " / " + class_part;
    out.push_back(std::move(o));
  }
  return out;
}

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing. It needs the
// error caught by reference, because a copy into std::exception would lose the derived type.
bool ErrorsIsDuplicate(const std::exception& e) {
  return dynamic_cast<const ExamStudentNoExists*>(&e) != nullptr ||
         dynamic_cast<const IDCardNoExistsInTask*>(&e) != nullptr;
}

ExamCandidateKeys ExamCandidateKeysInTask(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT student_no, id_card_no FROM exam_candidates WHERE exam_task_id = $1", exam_task_id);
  ExamCandidateKeys keys;
  for (const auto& r : rows) {
    // Blank keys are left out, so that candidates without a number or card never count as
    // duplicates of one another. Cards are normalised here because CreateExamCandidate stores them
    // merely trimmed.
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
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (!TaskTakesCandidates(task.status)) throw ExamTaskNotEditable();

  // The returned class is dropped; what matters here is that a throw ends the run before anything
  // is written.
  GetOrgClass(store, org_class_id);
  const OrgClassContext cls = GetOrgClassContext(store, org_class_id);

  std::vector<OrgStudent> students;
  for (auto& s : ListOrgStudents(store, org_class_id)) {
    if (s.is_active) students.push_back(std::move(s));
  }

  std::map<std::string, int64_t> by_name;
  std::map<std::string, int64_t> by_key;
  // Groups arrive by sort_order, then id, and a later one overwrites an earlier one with the same
  // name or key. If groups 4 and 9 both have the key "2024|A" and 9 is listed last, candidates go
  // to 9.
  for (const ExamGroup& g : ListExamGroups(store, exam_task_id)) {
    by_name[g.name] = g.id;
    const std::string key = ExamGroupKey(g.grade, g.class_name);
    // "|" means that both grade and class name are blank; such a group must not attract every
    // class that is blank in both.
    if (key != "|") by_key[key] = g.id;
  }

  ExamCandidateKeys keys = ExamCandidateKeysInTask(store, exam_task_id);
  const std::string site = DefaultExamSiteName(store);
  const std::string subject = text::TrimSpace(exam_subject);

  // Checked once up front: a wrong group ends the run with one error, where the check inside
  // CreateExamCandidate would turn it into a failure for each student.
  if (target_group_id) {
    const ExamGroup g = GetExamGroup(store, *target_group_id);
    if (g.exam_task_id != exam_task_id) throw ExamGroupNotInTask();
  }

  ImportFromOrgClassResult result;
  int line = 0;
  // Each pass raises exactly one of imported, skipped and failed, so together they add up to the
  // number of active students.
  for (const OrgStudent& s : students) {
    // Counts active students, skipped ones included; inactive students were filtered out earlier
    // and take no number.
    ++line;
    const std::string no = text::TrimSpace(s.student_no);
    const std::string card = NormalizeIDCardNo(s.id_card_no);
    // One matching key is enough. Without skip_existing nothing is skipped here, and a duplicate
    // goes on to the create, where its error counts as a failure.
    if (skip_existing && ((!no.empty() && keys.student_nos.count(no) > 0) ||
                          (!card.empty() && keys.id_cards.count(card) > 0))) {
      ++result.skipped;
      continue;
    }

    ExamCandidateImportRow row;
    // The student number also serves as the record number. The ID card goes in as the roster holds
    // it; the normalised form is just for comparing.
    row.student_no = no;
    row.student_record_no = no;
    row.name = s.name;
    row.id_card_no = s.id_card_no;
    row.gender = s.gender;
    row.remark = s.remark;
    row.grade = cls.class_grade;
    row.class_name = cls.class_name;
    row.exam_subject = subject;
    row.exam_site_name = site;

    std::optional<int64_t> group = target_group_id;
    // row.group_name is left empty, so the match goes by grade and class name. Those come from the
    // class, so all its students get the same answer, which may be no group.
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
      CreateExamCandidate(store, exam_task_id, group, row);
    } catch (const std::exception& e) {
      // Catches duplicates that the key sets did not show, such as a candidate added by another
      // session after they were read.
      if (skip_existing && ErrorsIsDuplicate(e)) {
        ++result.skipped;
      } else {
        ++result.failed;
        Note(result, s.name + " (" + no + "): " + e.what());
      }
      continue;
    }
    // Added only after a successful create. A second student with the same number is then skipped
    // when skip_existing is set, while a failed student does not block a later one.
    if (!no.empty()) keys.student_nos.insert(no);
    if (!card.empty()) keys.id_cards.insert(card);
    ++result.imported;
  }
  return result;
}

// ---- Candidate store operations

ExamTask GetExamTask(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query("SELECT id, name, status FROM exam_tasks WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return ExamTask{rows[0][0].as<int64_t>(), rows[0][1].as<std::string>(),
                  rows[0][2].as<std::string>()};
}

namespace {

// ReadGroup takes these columns by position, so the order here and there must change together.
const char* const kGroupColumns = "id, exam_task_id, name, grade, class_name, sort_order";

ExamGroup ReadGroup(const pg::Row& r) {
  return ExamGroup{r[0].as<int64_t>(),     r[1].as<int64_t>(),     r[2].as<std::string>(),
                   r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<int>()};
}

}  // namespace

ExamGroup GetExamGroup(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      std::string("SELECT ") + kGroupColumns + " FROM exam_groups WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return ReadGroup(rows[0]);
}

std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(std::string("SELECT ") + kGroupColumns +
                                           " FROM exam_groups WHERE exam_task_id = $1 "
                                           "ORDER BY sort_order, id",
                                       exam_task_id);
  std::vector<ExamGroup> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadGroup(r));
  return out;
}

// Grade " 2024 " and class "A" give "2024|A"; a blank grade gives "|A", which still counts as a
// key. Only "|" stands for nothing to match.
std::string ExamGroupKey(const std::string& grade, const std::string& class_name) {
  return text::TrimSpace(grade) + "|" + text::TrimSpace(class_name);
}

// A group name, when present, decides alone: an unknown one throws and does not fall back to the
// key. An unknown key is no error and leaves the candidate without a group.
std::optional<int64_t> ResolveCandidateGroup(const std::map<std::string, int64_t>& by_name,
                                             const std::map<std::string, int64_t>& by_key,
                                             const ExamCandidateImportRow& row) {
  const std::string name = text::TrimSpace(row.group_name);
  if (!name.empty()) {
    auto it = by_name.find(name);
    if (it == by_name.end()) throw std::runtime_error("unknown group " + text::Quote(name));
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
  TrimRow(row);
  // Read before the transaction starts. The import passes a site already looked up, so this query
  // is repeated per student only if that site was blank.
  if (row.exam_site_name.empty()) row.exam_site_name = DefaultExamSiteName(store);
  std::string subject = subjects::NormalizeCode(row.exam_subject);

  // The checks, the insert and the identity link commit together.
  return store.pool.WithTx([&](pg::Work& tx) {
    // FOR SHARE makes a concurrent status update wait until this transaction ends, so the status
    // checked below still holds at commit. Other creates may hold the same lock at once.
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
    if (row.name.empty()) throw std::runtime_error("name required");
    AssertUniqueIDCardInExamTask(tx, exam_task_id, NormalizeIDCardNo(row.id_card_no), 0);

    int64_t id = 0;
    try {
      // The order must follow the column list: task and group are $1 and $2, then sixteen texts
      // fill $3 to $18. The normalised `subject` takes the place of row.exam_subject as $8, and
      // group_name is not stored.
      pg::Args a;
      a.Add(exam_task_id);
      a.Add(group_id);
      for (const std::string* v :
           {&row.student_no, &row.name, &row.grade, &row.class_name, &row.seat_no, &subject,
            &row.exam_site_name, &row.home_school_name, &row.id_card_no, &row.registration_no,
            &row.admission_ticket_no, &row.student_record_no, &row.gender, &row.ethnicity,
            &row.remark, &row.photo_object_key}) {
        a.Add(*v);
      }
      id = tx.exec_params(
                 "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name, "
                 "grade, class_name, seat_no, exam_subject, exam_site_name, home_school_name, "
                 "id_card_no, registration_no, admission_ticket_no, student_record_no, gender, "
                 "ethnicity, remark, photo_object_key) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                 "$9, $10, $11, $12, $13, $14, $15, $16, $17, $18) RETURNING id",
                 a.Bind())[0][0]
               .as<int64_t>();
    } catch (const std::exception& e) {
      // No query looks for the student number beforehand; a unique violation on the insert is
      // reported as a used number. The error has to leave the transaction, as PostgreSQL refuses
      // further statements after a failed one.
      if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
      throw;
    }
    LinkExamCandidateToIdentity(tx, id);
    return id;
  });
}

}  // namespace orvella::repository
