/*
 * Keeps an exam task's papers and hands them out to candidates. A replacement checks the request
 * against the banks first and only then rewrites the rows in a transaction. A draw loads the task
 * and its papers on the pool, deriving a row from the task's own bank if there are none, then
 * picks a paper for each candidate in memory and writes the picks in one statement. Refusals
 * travel as ExamPlanningRefusal, and the draw treats them apart from other errors because the
 * picks made before one are still written. Both paths rely on canonical subject codes to match
 * papers with candidates.
 */
#include "internal/repository/examplanning/exam_task_paper.h"

#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_seat_sql.h"
#include "internal/repository/sessions/session.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The states in which papers are frozen; the replacement and both forms of the draw ask here.
bool PapersGuarded(const std::string& status) { return status == "active" || status == "finished"; }

// Gives the IDs as the text of a PostgreSQL array, which the statements cast to bigint[]; this
// lets one parameter carry a list of any length.
std::string IDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return pg::ArrayLiteral(texts);
}

// What a replacement checks of a requested bank.
struct BankCheck {
  std::string status;
  std::string subject;
};

// The requested banks that can be read, by ID; every bank counts as unreadable when the read
// fails.
std::map<int64_t, BankCheck> ReadBanks(Store& store, const std::vector<int64_t>& ids) {
  std::map<int64_t, BankCheck> out;
  try {
    // Repeated or unknown IDs do no harm here: the map simply has no entry for a bank that was not
    // found, and the caller refuses that row.
    pg::Result rows = store.pool.Query(
        "SELECT id, status, subject FROM question_banks WHERE id = ANY($1::bigint[])",
        IDArray(ids));
    for (const auto& r : rows) {
      out[r[0].as<int64_t>()] = BankCheck{r[1].as<std::string>(), r[2].as<std::string>()};
    }
  } catch (const std::exception& e) {
    SkipStep("check paper banks", e);
    out.clear();  // unreadable banks are refused row by row as not found
  }
  return out;
}

// A uniform index in [0, n) from the cryptographic random source; 0 when the source fails.
size_t RandomIndex(size_t n) {
  // Besides saving a draw for a single paper, this keeps n = 0 away from the modulo below.
  if (n < 2) return 0;
  // The largest multiple of n that the maximum allows. For n = 10 the maximum ends in 5, so the
  // last few values from the limit up are drawn again; without that, low remainders would come up
  // slightly more often.
  const uint64_t limit =
      std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % n;
  try {
    for (;;) {
      const std::string bytes = crypto::RandomBytes(sizeof(uint64_t));
      uint64_t x = 0;
      std::memcpy(&x, bytes.data(), sizeof x);
      if (x < limit) return static_cast<size_t>(x % n);
    }
  } catch (const std::runtime_error& e) {
    SkipStep("draw random paper", e);
    return 0;
  }
}

// One candidate as the draw reads it, with the bank its seat plan binds to its seat.
struct DrawCandidate {
  int64_t id = 0;
  std::string name;
  std::string exam_subject;
  std::optional<int64_t> group_id;
  // The paper the candidate already holds; a draw without reshuffle passes over a candidate that
  // has one.
  std::optional<int64_t> bank;
  std::optional<int64_t> seat_plan_bank;
};

std::vector<DrawCandidate> ReadDrawCandidates(pg::Tx& tx, int64_t exam_task_id) {
  // The left joins keep candidates without a group or a seat plan. A candidate without a group
  // sorts as if its group had order 999. The order matters beyond looks: a refusal stops the draw,
  // so it decides which candidates have their papers by then.
  pg::Result rows = pg::Exec(
      tx,
      "SELECT c.id, c.name, c.exam_subject, c.exam_group_id, c.question_bank_id,"
      " sp.question_bank_id FROM exam_candidates c"
      " LEFT JOIN exam_groups g ON g.id = c.exam_group_id"
      " LEFT JOIN exam_group_seat_plans sp ON sp.exam_group_id = c.exam_group_id"
      "   AND c.seat_no <> '' AND sp.seat_no = c.seat_no"
      " WHERE c.exam_task_id = $1"
      " ORDER BY COALESCE(g.sort_order, 999), c.exam_group_id, c.seat_no, c.student_no, c.id",
      exam_task_id);
  std::vector<DrawCandidate> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(DrawCandidate{r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                                pg::OptInt(r[3]), pg::OptInt(r[4]), pg::OptInt(r[5])});
  }
  return out;
}

// A drawn paper to be written.
struct DrawnPaper {
  int64_t candidate_id = 0;
  int64_t bank = 0;
  std::string subject;
};

// Writes the drawn papers, all in one statement.
void WriteDrawnPapers(pg::Tx& tx, const std::vector<DrawnPaper>& drawn) {
  // Happens when the very first candidate drawn is refused.
  if (drawn.empty()) return;
  // Three parallel lists: position i in each belongs to the same candidate, and unnest puts them
  // back together as rows.
  std::vector<int64_t> ids, banks;
  std::vector<std::string> subjects;
  for (const DrawnPaper& d : drawn) {
    ids.push_back(d.candidate_id);
    banks.push_back(d.bank);
    subjects.push_back(d.subject);
  }
  // The subject is stored along with the bank, so a candidate whose exam subject was blank gets
  // the resolved one.
  pg::Exec(tx,
           "UPDATE exam_candidates c SET question_bank_id = u.bank, exam_subject = u.subject,"
           " updated_at = now() FROM unnest($1::bigint[], $2::bigint[], $3::text[])"
           " AS u(id, bank, subject) WHERE c.id = u.id",
           IDArray(ids), IDArray(banks), pg::ArrayLiteral(subjects));
}

// The paper a candidate is given: its seat plan's bank, else one of its subject's; refusals end
// the draw.
DrawnPaper DrawFor(const DrawCandidate& c, const std::string& task_subject,
                   const std::vector<ExamTaskPaper>& papers,
                   const std::map<std::string, std::vector<int64_t>>& by_subject) {
  if (c.group_id && c.seat_plan_bank) {
    const int64_t bank = *c.seat_plan_bank;
    // A planned bank that is among the task's papers brings that paper's subject. One that is not
    // is still given, under the subject found by the candidate's own rule, which may refuse.
    for (const ExamTaskPaper& p : papers) {
      if (p.question_bank_id == bank) return DrawnPaper{c.id, bank, p.paper_subject};
    }
    return DrawnPaper{c.id, bank, CandidatePaperSubject(task_subject, c.name, c.exam_subject)};
  }
  const std::string subject = CandidatePaperSubject(task_subject, c.name, c.exam_subject);
  auto it = by_subject.find(subject);
  if (it == by_subject.end()) throw ExamPlanningRefusal("no papers for subject " + subject);
  // A subject's list is never empty, since its map entry is created by adding a bank, so the index
  // is in range.
  return DrawnPaper{c.id, it->second[RandomIndex(it->second.size())], subject};
}

}  // namespace

std::vector<ExamTaskPaper> ListExamTaskPapers(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT p.id, p.exam_task_id, p.paper_subject, p.question_bank_id, COALESCE(b.name, ''),"
      " COALESCE(b.paper_no, ''), p.sort_order FROM exam_task_papers p"
      " LEFT JOIN question_banks b ON b.id = p.question_bank_id WHERE p.exam_task_id = $1"
      " ORDER BY p.paper_subject, p.sort_order, p.id",
      exam_task_id);
  std::vector<ExamTaskPaper> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(ExamTaskPaper{r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>(),
                                r[3].as<int64_t>(), r[4].as<std::string>(), r[5].as<std::string>(),
                                r[6].as<int>()});
  }
  return out;
}

void SyncExamTaskPapersFromLegacyBank(Store& store, int64_t exam_task_id) {
  // Reads the task, its bank's subject and whether paper rows exist in one go. The bank's subject
  // is null when the task has no bank or the bank's row is gone.
  pg::Result rows = store.pool.Query(
      "SELECT t.subject, t.question_bank_id, b.subject,"
      " EXISTS (SELECT 1 FROM exam_task_papers p WHERE p.exam_task_id = t.id)"
      " FROM exam_tasks t LEFT JOIN question_banks b ON b.id = t.question_bank_id"
      " WHERE t.id = $1",
      exam_task_id);
  if (rows.empty()) throw NotFound();
  const pg::Row r = rows[0];
  if (r[3].as<bool>() || r[1].is_null() || r[2].is_null()) return;
  // The bank's subject comes first, as it describes the paper itself; the task's only fills in
  // when that normalises to nothing.
  std::string code = subjects::NormalizeCode(r[2].as<std::string>());
  if (code.empty()) code = subjects::NormalizeCode(r[0].as<std::string>());
  // "physchem" can't serve as a paper's subject here: CandidatePaperSubject resolves such
  // candidates to "physics" or "chemistry", so a row under "physchem" would never match one.
  if (code.empty() || code == "physchem") return;
  // If another call has added the same bank since the check above, the insert does nothing instead
  // of failing.
  store.pool.Exec(
      "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id, sort_order)"
      " VALUES ($1, $2, $3, 1) ON CONFLICT (exam_task_id, question_bank_id) DO NOTHING",
      exam_task_id, code, r[1].as<int64_t>());
}

// The banks are read once, up front, and the rows then checked in request order, so the message
// concerns the first bad row. Nothing is written here.
CheckedExamTaskPapers CheckExamTaskPapers(Store& store, const std::string& task_subject,
                                          const std::vector<ExamTaskPaperInput>& papers) {
  if (papers.empty()) throw ExamPlanningRefusal("at least one paper required");

  std::vector<int64_t> requested;
  for (const ExamTaskPaperInput& in : papers) requested.push_back(in.question_bank_id);
  const std::map<int64_t, BankCheck> banks = ReadBanks(store, requested);

  CheckedExamTaskPapers out;
  std::set<int64_t> seen;
  for (size_t i = 0; i < papers.size(); ++i) {
    const ExamTaskPaperInput& in = papers[i];
    // Messages count rows from 1.
    const std::string p = std::to_string(i + 1);
    const std::string code = subjects::NormalizeCode(in.paper_subject);
    if (!subjects::PaperSubjectAllowed(task_subject, code)) {
      throw ExamPlanningRefusal("paper subject " + text::Quote(code) +
                                " not allowed for task subject " + text::Quote(task_subject));
    }
    if (in.question_bank_id < 1)
      throw ExamPlanningRefusal("paper " + p + ": question_bank_id required");
    // For banks 5, 7, 5 the third row is refused, provided the first two passed their own checks.
    if (!seen.insert(in.question_bank_id).second) {
      throw ExamPlanningRefusal("duplicate question bank " + std::to_string(in.question_bank_id));
    }
    auto bank = banks.find(in.question_bank_id);
    // Also reached for each requested bank when the read failed, since the map is then empty.
    if (bank == banks.end()) throw ExamPlanningRefusal("paper " + p + ": question bank not found");
    if (bank->second.status != "enabled") {
      throw ExamPlanningRefusal("paper " + p + ": question bank must be enabled");
    }
    if (subjects::NormalizeCode(bank->second.subject) != code) {
      throw ExamPlanningRefusal("paper " + p + ": bank subject mismatch");
    }
    // The three lists grow together, so index i stays one paper across them.
    out.subject_codes.push_back(code);
    out.bank_ids.push_back(in.question_bank_id);
    // Requested orders 0, 5, 0 are stored as 1, 5, 3.
    out.sort_orders.push_back(in.sort_order >= 1 ? in.sort_order : static_cast<int>(i + 1));
  }
  return out;
}

void WriteExamTaskPapers(pg::Tx& tx, int64_t exam_task_id, const CheckedExamTaskPapers& papers) {
  // Must come before the delete: an empty set would otherwise wipe the task's papers and then take
  // the front of an empty list.
  if (papers.bank_ids.empty()) return;
  std::vector<std::string> orders;
  for (int o : papers.sort_orders) orders.push_back(std::to_string(o));
  // The old rows go first, because a bank that stays in the request would collide with its own old
  // row: task and bank are unique together.
  pg::Exec(tx, "DELETE FROM exam_task_papers WHERE exam_task_id = $1", exam_task_id);
  // The ordinality column carries the request's row order through unnest, so the rows are inserted
  // in that order.
  pg::Exec(tx,
           "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id,"
           " sort_order) SELECT $1, u.subject, u.bank, u.sort_order"
           " FROM unnest($2::text[], $3::bigint[], $4::int[]) WITH ORDINALITY"
           " AS u(subject, bank, sort_order, n) ORDER BY u.n",
           exam_task_id, pg::ArrayLiteral(papers.subject_codes), IDArray(papers.bank_ids),
           pg::ArrayLiteral(orders));
  // The first in the request, even when a later row has a lower sort order.
  pg::Exec(tx, "UPDATE exam_tasks SET question_bank_id = $2, updated_at = now() WHERE id = $1",
           exam_task_id, papers.bank_ids.front());
}

std::vector<ExamTaskPaper> ReplaceExamTaskPapers(Store& store, int64_t exam_task_id,
                                                 const std::vector<ExamTaskPaperInput>& papers) {
  // The task is loaded first for its status and for the subject the papers are checked against.
  const ExamTask task = GetExamTask(store, exam_task_id);
  if (PapersGuarded(task.status)) throw ExamTaskNotEditable();
  const CheckedExamTaskPapers checked = CheckExamTaskPapers(store, task.subject, papers);
  store.pool.WithTx([&](pg::Work& tx) { WriteExamTaskPapers(tx, exam_task_id, checked); });
  return ListExamTaskPapers(store, exam_task_id);
}

std::string CandidatePaperSubject(const std::string& task_subject,
                                  const std::string& candidate_name,
                                  const std::string& exam_subject) {
  const std::string task = subjects::NormalizeCode(task_subject);
  const std::string own = subjects::NormalizeCode(exam_subject);
  // A combined task needs each candidate to say which half they sit, so a blank exam subject is
  // refused here, while elsewhere it falls back to the task's.
  if (task == "physchem") {
    if (own == "physics" || own == "chemistry") return own;
    throw ExamPlanningRefusal("candidate " + candidate_name +
                              " requires exam_subject physics or chemistry");
  }
  if (subjects::AllowedPaperSubjects(task).empty())
    throw ExamPlanningRefusal("invalid task subject");
  // In a physics task, a blank or "physics" exam subject gives "physics"; "chemistry" is refused.
  if (own.empty() || own == task) return task;
  throw ExamPlanningRefusal("candidate " + candidate_name + " exam_subject mismatch");
}

namespace {

// The papers of a task the draw chooses from: its paper rows, else the one its own bank gives.
// NotFound; ExamTaskNotEditable; "no exam papers configured".
std::vector<ExamTaskPaper> PapersToDraw(Store& store, int64_t exam_task_id, ExamTask& task) {
  // The loaded task goes back through the parameter, as the draw needs its ID and subject as well.
  task = GetExamTask(store, exam_task_id);
  if (PapersGuarded(task.status)) throw ExamTaskNotEditable();
  std::vector<ExamTaskPaper> papers = ListExamTaskPapers(store, exam_task_id);
  if (papers.empty()) {
    // The derivation may write nothing, for instance when the task has no bank, so the list is
    // read again and its emptiness decides.
    SyncExamTaskPapersFromLegacyBank(store, exam_task_id);
    papers = ListExamTaskPapers(store, exam_task_id);
  }
  if (papers.empty()) throw ExamPlanningRefusal("no exam papers configured");
  return papers;
}

// The draw over the candidates as `tx` sees them. A refusal writes the papers drawn before it and
// is thrown; nothing to draw is NoCandidatesNeedPapers.
int DrawCandidatePapers(pg::Tx& tx, const ExamTask& task, const std::vector<ExamTaskPaper>& papers,
                        bool reshuffle, const std::vector<int64_t>& group_ids) {
  std::map<std::string, std::vector<int64_t>> by_subject;
  // Banks keep the order of the paper list, so index 0, the fallback of a failed random source, is
  // the subject's first paper by sort order.
  for (const ExamTaskPaper& p : papers) by_subject[p.paper_subject].push_back(p.question_bank_id);
  std::set<int64_t> filter;
  // IDs of 0 or less are dropped: {0, 4} limits the draw to group 4, while {0} leaves the filter
  // empty and so covers all candidates.
  for (int64_t id : group_ids) {
    if (id > 0) filter.insert(id);
  }

  std::vector<DrawnPaper> drawn;
  try {
    for (const DrawCandidate& c : ReadDrawCandidates(tx, task.id)) {
      // With a filter in force, a candidate without a group is left out.
      if (!filter.empty() && (!c.group_id || !filter.count(*c.group_id))) continue;
      if (!reshuffle && c.bank) continue;
      drawn.push_back(DrawFor(c, task.subject, papers, by_subject));
    }
  } catch (const ExamPlanningRefusal&) {
    // Only refusals come this way; a database error leaves the picks unwritten.
    WriteDrawnPapers(tx, drawn);
    throw;
  }
  // Thrown outside the try block, as there is nothing to write, and with its own type so a caller
  // can tell this from a real refusal.
  if (drawn.empty()) throw NoCandidatesNeedPapers();
  WriteDrawnPapers(tx, drawn);
  return static_cast<int>(drawn.size());
}

}  // namespace

int AssignExamCandidatePapers(Store& store, int64_t exam_task_id, bool reshuffle,
                              const std::vector<int64_t>& group_ids) {
  ExamTask task;
  const std::vector<ExamTaskPaper> papers = PapersToDraw(store, exam_task_id, task);
  // The papers drawn before a refusal are committed with it, then the refusal is thrown.
  std::exception_ptr refused;
  const int n = store.pool.WithTx([&](pg::Work& tx) {
    try {
      return DrawCandidatePapers(tx, task, papers, reshuffle, group_ids);
    } catch (const ExamPlanningRefusal&) {
      // The refusal is held back because letting it leave the lambda would undo the transaction.
      // The 0 returned with it never reaches the caller, since the rethrow below comes first.
      refused = std::current_exception();
      return 0;
    }
  });
  if (refused) std::rethrow_exception(refused);
  return n;
}

// Here the refusal passes straight through after the earlier picks were written on tx, so the
// caller's commit or rollback decides whether they last.
int AssignExamCandidatePapers(Store& store, pg::Tx& tx, int64_t exam_task_id, bool reshuffle,
                              const std::vector<int64_t>& group_ids) {
  ExamTask task;
  const std::vector<ExamTaskPaper> papers = PapersToDraw(store, exam_task_id, task);
  return DrawCandidatePapers(tx, task, papers, reshuffle, group_ids);
}

std::optional<int64_t> ResolveExamQuestionBankForDevice(Store& store, int64_t session_id,
                                                        const SessionDevice* device) {
  // Built once, on first use. Column 0 is the session's own paper, 1 the verified candidate's and
  // 2 that of the candidate picked for the seat.
  static const std::string kSql =
      "WITH " + examplanning::ExamSeatCandidateCTEs() +
      " SELECT s.question_bank_id,"
      " (SELECT v.question_bank_id FROM exam_candidates v WHERE v.id = $3),"
      " (SELECT c.question_bank_id FROM pick JOIN exam_candidates c ON c.id = pick.cid)"
      " FROM sessions s WHERE s.id = $1";
  std::optional<int64_t> verified;
  std::optional<std::string> seat;
  // Without a device both parameters stay null.
  if (device != nullptr) {
    verified = device->verified_candidate_id;
    std::string trimmed = text::TrimSpace(device->seat_no);
    // A seat number of spaces only is sent as null, not as an empty text.
    if (!trimmed.empty()) seat = std::move(trimmed);
  }
  pg::Result rows = store.pool.Query(kSql, session_id, seat, verified);
  if (rows.empty()) throw NotFound();
  // Column order is precedence. A verified candidate with no paper drawn yields null, so the
  // seat's candidate is tried next, and the session's paper last.
  for (int col : {1, 2}) {
    if (auto bank = pg::OptInt(rows[0][col])) return bank;
  }
  return pg::OptInt(rows[0][0]);
}

ExamTaskDetail GetExamTaskDetail(Store& store, int64_t exam_task_id) {
  ExamTaskDetail d;
  // Comes first and outside the try block, so a missing task ends the call instead of giving an
  // empty detail.
  d.task = GetExamTask(store, exam_task_id);
  d.groups = ListExamGroups(store, exam_task_id);
  d.slots = ListExamSlots(store, exam_task_id);
  d.papers = ListExamTaskPapers(store, exam_task_id);
  // Reading the detail can thus add a paper row, which later calls find in place. Any failure is
  // only noted, so the groups and slots already read are still returned.
  if (d.papers.empty()) {
    try {
      SyncExamTaskPapersFromLegacyBank(store, exam_task_id);
      d.papers = ListExamTaskPapers(store, exam_task_id);
    } catch (const std::exception& e) {
      SkipStep("copy papers from legacy bank", e, {{"exam_task_id", exam_task_id}});
      d.papers.clear();
    }
  }
  return d;
}

}  // namespace orvella::repository
