#include "internal/repository/examplanning/exam_candidate.h"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/internal.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/student_identities.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

bool TaskTakesCandidates(const std::string& status) {
  return status == "draft" || status == "grouping";
}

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
  if (result.errors.size() < kMaxImportMessages) result.errors.push_back(std::move(message));
}

// Runs one statement with its bound values: on the pool, or inside the caller's transaction.
using CandidateExec = std::function<pg::Result(const std::string& sql, const pg::Args& args)>;

CandidateExec CandidatesOnPool(Store& store) {
  return [&store](const std::string& sql, const pg::Args& args) {
    return store.pool.Query(sql, args);
  };
}

CandidateExec CandidatesInTx(pg::Tx& tx) {
  return [&tx](const std::string& sql, const pg::Args& args) {
    return tx.exec_params(sql, args.Bind());
  };
}

template <typename... A>
pg::Args CandidateArgs(const A&... values) {
  pg::Args args;
  (args.Add(values), ...);
  return args;
}

void AssertUnique(const CandidateExec& exec, int64_t exam_task_id, const std::string& norm,
                  int64_t exclude_candidate_id) {
  if (norm.empty()) return;
  pg::Result r = exec(fmt::format("SELECT COUNT(*) FROM exam_candidates c"
                                    " WHERE c.exam_task_id = $1 AND c.id <> $2 AND {} = $3",
                                    examplanning::kCandidateCardNorm),
                        CandidateArgs(exam_task_id, exclude_candidate_id, norm));
  if (r[0][0].as<int64_t>() > 0) throw IDCardNoExistsInTask();
}

// Reads the candidate's profile, resolves its identity (`resolve`: on the pool or in the
// transaction) and stores the link.
void Link(const CandidateExec& exec, int64_t exam_candidate_id,
          const std::function<int64_t(const StudentIdentityProfile&)>& resolve) {
  pg::Result r = exec(fmt::format("{} FROM exam_candidates c WHERE c.id = $1",
                                    examplanning::kCandidateProfileColumns),
                        CandidateArgs(exam_candidate_id));
  if (r.empty()) throw NotFound();
  const int64_t identity_id = resolve(examplanning::CandidateProfile(r[0]));
  exec(
      "UPDATE exam_candidates SET student_identity_id = NULLIF($2::bigint, 0), updated_at = now()"
      " WHERE id = $1",
      CandidateArgs(exam_candidate_id, identity_id));
}

}  // namespace

namespace examplanning {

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

void AssertUniqueIDCardInExamTask(pg::Tx& tx, int64_t exam_task_id,
                                  const std::string& norm, int64_t exclude_candidate_id) {
  AssertUnique(CandidatesInTx(tx), exam_task_id, norm, exclude_candidate_id);
}

void LinkExamCandidateToIdentity(Store& store, int64_t exam_candidate_id) {
  Link(CandidatesOnPool(store), exam_candidate_id, [&store](const StudentIdentityProfile& p) {
    return ResolveOrCreateStudentIdentity(store, p);
  });
}

void LinkExamCandidateToIdentity(pg::Tx& tx, int64_t exam_candidate_id) {
  Link(CandidatesInTx(tx), exam_candidate_id, [&tx](const StudentIdentityProfile& p) {
    return ResolveOrCreateStudentIdentity(tx, p);
  });
}

bool ErrorsIsDuplicate(const std::exception& e) {
  return dynamic_cast<const ExamStudentNoExists*>(&e) != nullptr ||
         dynamic_cast<const IDCardNoExistsInTask*>(&e) != nullptr;
}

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
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (!TaskTakesCandidates(task.status)) throw ExamTaskNotEditable();

  GetOrgClass(store, org_class_id);
  const OrgClassContext cls = GetOrgClassContext(store, org_class_id);

  std::vector<OrgStudent> students;
  for (auto& s : ListOrgStudents(store, org_class_id)) {
    if (s.is_active) students.push_back(std::move(s));
  }

  std::map<std::string, int64_t> by_name;
  std::map<std::string, int64_t> by_key;
  for (const ExamGroup& g : ListExamGroups(store, exam_task_id)) {
    by_name[g.name] = g.id;
    const std::string key = ExamGroupKey(g.grade, g.class_name);
    if (key != "|") by_key[key] = g.id;
  }

  ExamCandidateKeys keys = ExamCandidateKeysInTask(store, exam_task_id);
  const std::string site = DefaultExamSiteName(store);
  const std::string subject = text::TrimSpace(exam_subject);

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
    if (skip_existing && ((!no.empty() && keys.student_nos.count(no) > 0) ||
                          (!card.empty() && keys.id_cards.count(card) > 0))) {
      ++result.skipped;
      continue;
    }

    ExamCandidateImportRow row;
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
      if (skip_existing && ErrorsIsDuplicate(e)) {
        ++result.skipped;
      } else {
        ++result.failed;
        Note(result, s.name + " (" + no + "): " + e.what());
      }
      continue;
    }
    if (!no.empty()) keys.student_nos.insert(no);
    if (!card.empty()) keys.id_cards.insert(card);
    ++result.imported;
  }
  return result;
}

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
  if (row.exam_site_name.empty()) row.exam_site_name = DefaultExamSiteName(store);
  std::string subject = subjects::NormalizeCode(row.exam_subject);

  // The checks, the insert and the identity link commit together.
  return store.pool.WithTx([&](pg::Work& tx) {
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
      if (pg::IsUniqueViolation(e)) throw ExamStudentNoExists();
      throw;
    }
    LinkExamCandidateToIdentity(tx, id);
    return id;
  });
}

}  // namespace orvella::repository
