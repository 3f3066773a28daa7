#include "internal/repository/examplanning/exam_candidate_import.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/internal.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Thrown out of the import's transaction to roll it back while keeping its result.
struct ImportRolledBack {
  ExamImportResult result;
};

// The task's room groups by name and by grade and class key (the later group wins a key).
struct GroupIndex {
  std::map<std::string, int64_t> by_name;
  std::map<std::string, int64_t> by_key;
};

GroupIndex IndexGroups(Store& store, int64_t exam_task_id) {
  GroupIndex index;
  for (const ExamGroup& g : ListExamGroups(store, exam_task_id)) {
    index.by_name[g.name] = g.id;
    const std::string key = ExamGroupKey(g.grade, g.class_name);
    if (key != "|") index.by_key[key] = g.id;
  }
  return index;
}

ExamCandidateImportRow Trimmed(const ExamCandidateImportRow& in) {
  ExamCandidateImportRow r = in;
  examplanning::TidyCandidateRow(r);
  return r;
}

StudentIdentityProfile ProfileOf(const ExamCandidateImportRow& r) {
  StudentIdentityProfile p;
  p.id_card_no = r.id_card_no;
  p.name = r.name;
  p.home_school_name = r.home_school_name;
  p.student_record_no = r.student_record_no;
  p.registration_no = r.registration_no;
  p.grade = r.grade;
  p.class_name = r.class_name;
  p.gender = r.gender;
  p.photo_object_key = r.photo_object_key;
  return p;
}

// A row refused by the import's rules; what() is its message.
class RowRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kInsertCandidate =
    "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_identity_id, student_no,"
    " name, grade, class_name, seat_no, exam_subject, exam_site_name, home_school_name,"
    " id_card_no, registration_no, admission_ticket_no, student_record_no, gender, ethnicity,"
    " remark, photo_object_key) VALUES ($1, $2, NULLIF($3::bigint, 0), $4, $5, $6, $7, $8, $9,"
    " $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)"
    " ON CONFLICT (exam_task_id, student_no) WHERE student_no <> '' DO NOTHING RETURNING id";

// Writes one row in the import's transaction, or refuses it (RowRefused) without a statement.
// `keys` holds the task's student numbers and normalised ID-card numbers, the row's added on
// success.
void ImportRow(pg::Tx& tx, int64_t exam_task_id, const GroupIndex& groups,
               const std::string& default_site, ExamCandidateKeys& keys,
               const ExamCandidateImportRow& input) {
  ExamCandidateImportRow row = Trimmed(input);
  std::optional<int64_t> group;
  try {
    group = ResolveCandidateGroup(groups.by_name, groups.by_key, row);
  } catch (const ExamPlanningRefusal& e) {
    throw RowRefused(e.text());
  }
  if (row.exam_site_name.empty()) row.exam_site_name = default_site;
  if (row.name.empty()) throw RowRefused("name required");
  // A number a spreadsheet wrote in its number format ("1.1010120080101E+017") is no number.
  if (!row.id_card_no.empty() && !text::IsIDCardNo(row.id_card_no)) {
    throw RowRefused(kInvalidIDCardNo);
  }
  const std::string card = NormalizeIDCardNo(row.id_card_no);
  if (!card.empty() && keys.id_cards.count(card) > 0) {
    throw RowRefused(IDCardNoExistsInTask().what());
  }
  if (!row.student_no.empty() && keys.student_nos.count(row.student_no) > 0) {
    throw RowRefused(ExamStudentNoExists().what());
  }

  const int64_t identity = card.empty() ? 0 : ResolveOrCreateStudentIdentity(tx, ProfileOf(row));
  const std::string subject = subjects::NormalizeCode(row.exam_subject);
  pg::Args a;
  a.Add(exam_task_id);
  a.Add(group);
  a.Add(identity);
  for (const std::string* v : std::initializer_list<const std::string*>{
           &row.student_no, &row.name, &row.grade, &row.class_name, &row.seat_no, &subject,
           &row.exam_site_name, &row.home_school_name, &row.id_card_no, &row.registration_no,
           &row.admission_ticket_no, &row.student_record_no, &row.gender, &row.ethnicity,
           &row.remark, &row.photo_object_key}) {
    a.Add(*v);
  }
  // A number taken since the keys were read is refused by the unique index, without an error
  // that would end the transaction.
  if (tx.exec_params(kInsertCandidate, a.Bind()).empty()) {
    throw RowRefused(ExamStudentNoExists().what());
  }
  if (!row.student_no.empty()) keys.student_nos.insert(row.student_no);
  if (!card.empty()) keys.id_cards.insert(card);
}

// Imports the rows into one task inside `tx` under a share lock of the task row (see
// ImportExamCandidates); the task's groups, site name and keys are read before, each once.
ExamImportResult ImportIntoTask(Store& store, pg::Work& tx, int64_t exam_task_id,
                                const std::vector<ExamCandidateImportRow>& rows, bool replace) {
  const GroupIndex groups = IndexGroups(store, exam_task_id);
  const std::string default_site = DefaultExamSiteName(store);
  // A replacement starts from an empty task.
  ExamCandidateKeys keys =
      replace ? ExamCandidateKeys{} : ExamCandidateKeysInTask(store, exam_task_id);
  pg::Result task =
      tx.exec_params("SELECT status FROM exam_tasks WHERE id = $1 FOR SHARE", exam_task_id);
  if (task.empty()) throw NotFound();
  const std::string status = task[0][0].as<std::string>();
  if (status != "draft" && status != "grouping") throw ExamTaskNotEditable();
  if (replace) tx.exec_params("DELETE FROM exam_candidates WHERE exam_task_id = $1", exam_task_id);

  ExamImportResult result;
  for (const ExamCandidateImportRow& row : rows) {
    try {
      ImportRow(tx, exam_task_id, groups, default_site, keys, row);
      ++result.imported;
    } catch (const RowRefused& e) {
      ++result.failed;
      if (result.errors.size() < kMaxImportMessages) {
        result.errors.push_back("line " + std::to_string(row.line) + ": " + e.what());
      }
    }
  }
  return result;
}

// Whether a replacement keeps its work: every row imported.
bool ReplacementTaken(const ExamImportResult& r) { return r.imported > 0 && r.failed == 0; }

}  // namespace

ExamImportResult ImportExamCandidates(Store& store, int64_t exam_task_id,
                                      const std::vector<ExamCandidateImportRow>& rows,
                                      bool replace) {
  try {
    return store.pool.WithTx([&](pg::Work& tx) {
      ExamImportResult result = ImportIntoTask(store, tx, exam_task_id, rows, replace);
      if (replace && !ReplacementTaken(result)) {
        result.imported = 0;
        throw ImportRolledBack{std::move(result)};
      }
      return result;
    });
  } catch (ImportRolledBack& kept) {
    return std::move(kept.result);
  }
}

ExamImportResult ImportExamCandidatesToBundle(Store& store, int64_t bundle_id,
                                              const std::vector<ExamCandidateImportRow>& rows,
                                              bool replace) {
  pg::Result tasks = store.pool.Query(
      "SELECT id, name FROM exam_tasks WHERE bundle_id = $1 ORDER BY subject, id", bundle_id);
  ExamImportResult total;
  if (tasks.empty()) {
    total.errors.push_back("联考包内暂无考务任务");
    return total;
  }
  std::exception_ptr stopped;  // the refusal of the task that could not take the rows
  try {
    store.pool.WithTx([&](pg::Work& tx) {
      for (const auto& t : tasks) {
        ExamImportResult r;
        // A task that cannot take the rows stops the run; the tasks before it stay.
        try {
          r = ImportIntoTask(store, tx, pg::Int(t[0]), rows, replace);
        } catch (const NotFound&) {
          stopped = std::current_exception();
          break;
        } catch (const ExamTaskNotEditable&) {
          stopped = std::current_exception();
          break;
        }
        const std::string name = pg::Text(t[1]);
        total.imported += r.imported;
        total.failed += r.failed;
        for (std::string& e : r.errors) total.errors.push_back(name + ": " + std::move(e));
      }
      if (replace && !ReplacementTaken(total)) {
        total.imported = 0;
        throw ImportRolledBack{std::move(total)};
      }
    });
  } catch (ImportRolledBack& kept) {
    total = std::move(kept.result);
  }
  if (stopped) std::rethrow_exception(stopped);
  return total;
}

}  // namespace orvella::repository
