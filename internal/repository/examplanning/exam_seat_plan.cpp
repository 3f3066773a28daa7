/*
 * Reads, replaces, generates, imports and exports the seat plans of exam room groups, and gives
 * seats to candidates who have none. Calls that change data first check the task's status, either
 * through LoadEditableSeatPlanGroup or, for a whole task, by reading exam_tasks themselves. The
 * seat and paper checks return refusal text: a replacement throws it at the first bad input,
 * before touching the table, while an import collects it line by line and goes on. To go on after
 * a failed statement, the import wraps each row's writes in savepoints inside one transaction. No
 * seat or paper data is kept between calls, so every call reads the current rows.
 */
#include "internal/repository/examplanning/exam_seat_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// A room group as the seat-plan rules need it, with its task's status.
struct SeatPlanGroup {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  // None while the group has no room; every seat is then refused and plans cannot be generated.
  std::optional<int64_t> lab_id;
  std::string name;
};

// Seat numbers of rooms, by room ID.
using SeatPlanRoomSeats = std::map<int64_t, std::set<std::string>>;

// A task's paper as seat plans refer to it: its bank and that bank's paper number.
struct SeatPlanTaskPaper {
  int64_t bank = 0;
  // Empty when the bank row is missing or carries no number. ChooseSeatPlanPaper never looks for
  // an empty number, so such a paper can only be chosen by bank ID, as a replacement does.
  std::string paper_no;
};

// Takes the bare status so that the group lookup and the whole-task calls, which run different
// queries, share one rule. Any other status passes, for instance "grouping".
void RefuseSeatPlanTask(const std::string& status) {
  if (status == "active" || status == "finished") throw ExamTaskNotEditable();
}

// The group and the guard on its task: NotFound, ExamTaskNotEditable.
SeatPlanGroup LoadEditableSeatPlanGroup(Store& store, int64_t group_id) {
  // The inner join brings the task's status along in one read, and a group whose task row is
  // absent yields no row, so it ends as NotFound like a missing group.
  pg::Result rows = store.pool.Query(
      "SELECT g.id, g.exam_task_id, g.lab_id, g.name, t.status FROM exam_groups g"
      " JOIN exam_tasks t ON t.id = g.exam_task_id WHERE g.id = $1",
      group_id);
  if (rows.empty()) throw NotFound();
  const pg::Row r = rows[0];
  RefuseSeatPlanTask(r[4].as<std::string>());
  return {r[0].as<int64_t>(), r[1].as<int64_t>(), pg::OptInt(r[2]), r[3].as<std::string>()};
}

// A room gets its entry with its first seat, so a room without seats is absent from the map rather
// than present with an empty set.
SeatPlanRoomSeats ReadSeatPlanRoomSeats(pg::Result rows) {
  SeatPlanRoomSeats out;
  for (const auto& r : rows) out[r[0].as<int64_t>()].insert(r[1].as<std::string>());
  return out;
}

// The seats of one room ($1), or of the rooms of a task's groups ($1 the task).
constexpr char kRoomSeatsSQL[] = "SELECT lab_id, seat_no FROM seats WHERE lab_id = $1";
// One read covers all rooms of the task. A room shared by several groups is listed once, because
// IN only tests membership, and groups without a room add a NULL that matches no seat.
constexpr char kTaskRoomSeatsSQL[] =
    "SELECT lab_id, seat_no FROM seats WHERE lab_id IN"
    " (SELECT lab_id FROM exam_groups WHERE exam_task_id = $1)";
// The task's papers ($1 the task): its paper rows, or, while it has none, its own question bank,
// which is the paper the task lists then.
constexpr char kPlanPapersSQL[] =
    "SELECT bank, paper_no FROM ("
    "SELECT p.question_bank_id AS bank, COALESCE(b.paper_no, '') AS paper_no,"
    " p.paper_subject AS subject, p.sort_order AS sort_order, p.id AS id FROM exam_task_papers p"
    " LEFT JOIN question_banks b ON b.id = p.question_bank_id WHERE p.exam_task_id = $1"
    " UNION ALL SELECT t.question_bank_id, COALESCE(b.paper_no, ''), '', 1, 0 FROM exam_tasks t"
    " JOIN question_banks b ON b.id = t.question_bank_id WHERE t.id = $1"
    " AND NOT EXISTS (SELECT 1 FROM exam_task_papers p WHERE p.exam_task_id = $1)"
    ") papers ORDER BY subject, sort_order, id";

// Keeps repeated paper numbers and the query's order; ChooseSeatPlanPaper needs the repeats to
// notice an ambiguous number.
std::vector<SeatPlanTaskPaper> ReadSeatPlanPapers(pg::Result rows) {
  std::vector<SeatPlanTaskPaper> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r[0].as<int64_t>(), r[1].as<std::string>()});
  return out;
}

// Why a seat number is no seat of the group's room; none when it is one. The refusal quotes
// `given`, the number as the caller wrote it (trimmed).
std::optional<std::string> SeatPlanSeatRefusal(const std::optional<int64_t>& lab_id,
                                               const SeatPlanRoomSeats& seats,
                                               const std::string& seat_no,
                                               const std::string& given) {
  // Tested before the lookup because lab_id is dereferenced there, and because a missing room
  // deserves its own message.
  if (!lab_id) return "group has no lab assigned";
  auto room = seats.find(*lab_id);
  // The lookup uses `seat_no` and the message uses `given`. An import row with "1" is looked up as
  // "01", and when that is no seat the refusal quotes "1", as the file has it.
  if (room == seats.end() || room->second.count(seat_no) == 0) {
    return "seat_no " + text::Quote(given) + " not found in group lab";
  }
  return std::nullopt;
}

// The bank of a paper number among the task's papers, or the refusal's text.
struct SeatPlanPaperChoice {
  // When both fields are none, no paper was asked for; callers treat that as success and go on
  // without a bank.
  std::optional<int64_t> bank;
  std::optional<std::string> refusal;
};

// Counts all matches instead of stopping at the first, so a number on two papers is refused rather
// than settled by sort order. With papers A, B, B: "A" gives its bank, "B" counts 2 and is
// ambiguous, "C" counts 0 and is not found. Only the caller's text is trimmed, and case matters.
SeatPlanPaperChoice ChooseSeatPlanPaper(const std::vector<SeatPlanTaskPaper>& papers,
                                        const std::string& raw) {
  const std::string paper_no = text::TrimSpace(raw);
  if (paper_no.empty()) return {};
  std::optional<int64_t> found;
  int matches = 0;
  for (const SeatPlanTaskPaper& p : papers) {
    if (p.paper_no != paper_no) continue;
    found = p.bank;
    ++matches;
  }
  if (matches == 0) {
    return {std::nullopt, "paper_no " + text::Quote(paper_no) + " not found in exam task"};
  }
  if (matches > 1) {
    return {std::nullopt, "paper_no " + text::Quote(paper_no) + " is ambiguous in exam task"};
  }
  return {found, std::nullopt};
}

// The common head of the plan queries; callers append their own WHERE. The column order is a
// contract with ReadSeatPlan, and the left join keeps plans that have no paper.
const std::string& SeatPlanSelect() {
  static const std::string sql =
      "SELECT p.id, p.exam_task_id, p.exam_group_id, p.seat_no, p.question_bank_id,"
      " COALESCE(b.name, ''), COALESCE(b.paper_no, ''), p.remark FROM exam_group_seat_plans p"
      " LEFT JOIN question_banks b ON b.id = p.question_bank_id";
  return sql;
}

// Reads the columns by position, so a change to the select list in SeatPlanSelect must be made
// here too. A NULL bank stays none, while the joined texts have already been turned into "".
ExamGroupSeatPlan ReadSeatPlan(const pg::Row& r) {
  ExamGroupSeatPlan p;
  p.id = r[0].as<int64_t>();
  p.exam_task_id = r[1].as<int64_t>();
  p.exam_group_id = r[2].as<int64_t>();
  p.seat_no = r[3].as<std::string>();
  p.question_bank_id = pg::OptInt(r[4]);
  p.question_bank_name = r[5].as<std::string>();
  p.paper_no = r[6].as<std::string>();
  p.remark = r[7].as<std::string>();
  return p;
}

// Runs `write` under a savepoint of `tx`: a statement the database refuses rolls the work back
// to it, the cause goes to the log and the row's import line says "save failed"; the transaction
// goes on. Other failures propagate. Whether it wrote.
template <typename F>
bool UnderSeatPlanSavepoint(pg::Tx& tx, F&& write) {
  // PostgreSQL rejects further statements in a transaction after one has failed, until it is
  // rolled back to a savepoint. Without this, one bad row would end the whole import.
  tx.exec("SAVEPOINT seat_plan_row");
  try {
    write();
  } catch (const pg::SqlError& e) {
    // Rolling back to a savepoint leaves the savepoint itself in place, so it is released as well
    // before the next write sets one of the same name.
    tx.exec("ROLLBACK TO SAVEPOINT seat_plan_row");
    tx.exec("RELEASE SAVEPOINT seat_plan_row");
    log::Warn("seat plan row not saved", {{"error", pg::ErrorMessage(e)}});
    return false;
  }
  // Releasing keeps the work but does not commit it; a later rollback of the whole transaction
  // still undoes it.
  tx.exec("RELEASE SAVEPOINT seat_plan_row");
  return true;
}

// Puts the group's candidate with the student number on the seat with the seat's paper, in one
// statement; the refusal's text when there is no such candidate or another candidate of the
// group (in any slot) holds the seat.
std::optional<std::string> SeatCandidateFromPlan(pg::Tx& tx, int64_t exam_task_id, int64_t group_id,
                                                 const std::string& student_no,
                                                 const std::string& seat_no,
                                                 const std::optional<int64_t>& bank) {
  // All parts of the statement see the rows as they were before the update. The candidate's own
  // row is left out of `taken`, so importing a1 onto 01 again while a1 holds 01 is no conflict; if
  // a2 holds 01, `taken` is 1 and nothing is updated. Without a bank the candidate's paper is
  // cleared. The outer SELECT has no FROM, so row 0 exists even when nothing matches.
  const pg::Row r = pg::Exec(
      tx,
      "WITH cand AS (SELECT id FROM exam_candidates WHERE exam_task_id = $1"
      "   AND exam_group_id = $2 AND student_no = $3),"
      " taken AS (SELECT 1 FROM exam_candidates o WHERE o.exam_task_id = $1"
      "   AND o.exam_group_id = $2 AND o.seat_no = $4"
      "   AND o.id NOT IN (SELECT id FROM cand) LIMIT 1),"
      " upd AS (UPDATE exam_candidates c SET seat_no = $4, question_bank_id = $5,"
      "   updated_at = now() FROM cand WHERE c.id = cand.id AND NOT EXISTS (SELECT 1 FROM taken)"
      "   RETURNING c.id)"
      " SELECT (SELECT count(*) FROM cand)::int, (SELECT count(*) FROM taken)::int,"
      " (SELECT count(*) FROM upd)::int",
      exam_task_id, group_id, student_no, seat_no, bank)[0];
  // The missing candidate must be tested first: with `cand` empty, `taken` counts any holder of
  // the seat, and the second test would then blame the seat.
  if (r[0].as<int>() == 0) return "candidate " + text::Quote(student_no) + " not found in group";
  if (r[1].as<int>() > 0) return "seat_no already assigned in this group";
  return std::nullopt;
}

std::string SeatPlanImportLine(int line, const std::string& why) {
  return "line " + std::to_string(line) + ": " + why;
}

// What every row of one import is checked against.
struct SeatPlanImport {
  int64_t exam_task_id = 0;
  // The maps and the list belong to the running import and are only referenced here, so this
  // struct must not outlive that call.
  const std::map<std::string, SeatPlanGroup>& groups;  // by exact name
  const SeatPlanRoomSeats& seats;
  const std::vector<SeatPlanTaskPaper>& papers;
};

// One row of an import inside its transaction: a refusal counts as failed with its message; a
// written plan counts as imported, its candidate's refusal only adds a message.
void ImportSeatPlanRow(pg::Tx& tx, const SeatPlanImport& in, const ExamSeatPlanImportRow& row,
                       int line, ExamImportResult& result) {
  // Returns nothing, which lets each check below leave with `return refuse(...)`; a row is thus
  // counted as failed at most once.
  auto refuse = [&](const std::string& why) {
    ++result.failed;
    result.errors.push_back(SeatPlanImportLine(line, why));
  };
  const std::string group_name = text::TrimSpace(row.group_name);
  const std::string given_seat = text::TrimSpace(row.seat_no);
  const std::string seat_no = text::NormalizeSeatNo(given_seat);  // "1" is the room's "01"
  // Checked after trimming, so a cell holding only spaces counts as empty.
  if (group_name.empty() || seat_no.empty()) return refuse("group_name and seat_no required");
  auto g = in.groups.find(group_name);
  if (g == in.groups.end()) return refuse("group " + text::Quote(group_name) + " not found");
  const SeatPlanGroup& group = g->second;
  if (std::optional<std::string> why =
          SeatPlanSeatRefusal(group.lab_id, in.seats, seat_no, given_seat)) {
    return refuse(*why);
  }
  // The last check before any write: a row refused up to here has touched no table. An empty paper
  // number passes with no bank.
  const SeatPlanPaperChoice paper = ChooseSeatPlanPaper(in.papers, row.paper_no);
  if (paper.refusal) return refuse(*paper.refusal);
  // A seat that appears twice in the file is written twice: the later row's paper and remark win,
  // and both rows count, so two lines for one seat give imported 2 but a single plan. A row
  // without a paper number clears the paper the plan had.
  const bool saved = UnderSeatPlanSavepoint(tx, [&] {
    pg::Exec(tx,
             "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
             " question_bank_id, remark) VALUES ($1, $2, $3, $4, $5)"
             " ON CONFLICT (exam_group_id, seat_no) DO UPDATE SET"
             " question_bank_id = EXCLUDED.question_bank_id, remark = EXCLUDED.remark,"
             " updated_at = now()",
             in.exam_task_id, group.id, seat_no, paper.bank, text::TrimSpace(row.remark));
  });
  if (!saved) return refuse("save failed");
  ++result.imported;
  const std::string student_no = text::TrimSpace(row.student_no);
  if (student_no.empty()) return;
  std::optional<std::string> why;
  // The candidate gets a savepoint of its own, so a refused update undoes only itself and the plan
  // written above stays.
  if (!UnderSeatPlanSavepoint(tx, [&] {
        why = SeatCandidateFromPlan(tx, in.exam_task_id, group.id, student_no, seat_no, paper.bank);
      })) {
    // `why` is still none here, because the exception came before the assignment could finish.
    why = "save failed";
  }
  // Adds a message without raising `failed`. That matters for a replacement, which is dropped
  // altogether when `failed` is above 0.
  if (why) {
    result.errors.push_back(
        SeatPlanImportLine(line, "seat plan saved but candidate sync failed: " + *why));
  }
}

// Ends an import's transaction without committing: nothing was imported.
struct NoSeatPlanImported {
  // Carries the counts and messages out of the transaction callback, since leaving it by an
  // exception is what prevents the commit. It has no base class, so a handler for std::exception
  // would not catch it; ImportExamTaskSeatPlans does.
  ExamImportResult result;
};

}  // namespace

// Reads no exam_groups row, so an unknown group looks the same as one without plans. The order
// comes from the database's text comparison, with the ID settling ties.
std::vector<ExamGroupSeatPlan> ListExamGroupSeatPlans(Store& store, int64_t exam_group_id) {
  pg::Result rows = store.pool.Query(
      SeatPlanSelect() + " WHERE p.exam_group_id = $1 ORDER BY p.seat_no, p.id", exam_group_id);
  std::vector<ExamGroupSeatPlan> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadSeatPlan(r));
  return out;
}

std::vector<ExamGroupSeatPlan> ReplaceExamGroupSeatPlans(
    Store& store, int64_t exam_group_id, const std::vector<ExamGroupSeatPlanInput>& items) {
  const SeatPlanGroup group = LoadEditableSeatPlanGroup(store, exam_group_id);
  SeatPlanRoomSeats seats;
  // An empty list has nothing to check, and without a room SeatPlanSeatRefusal answers before it
  // looks at the map, so the query is skipped in both cases.
  if (group.lab_id && !items.empty()) {
    seats = ReadSeatPlanRoomSeats(store.pool.Query(kRoomSeatsSQL, *group.lab_id));
  }
  // The optional tells "not read yet" from "read, but the task has no papers"; a plain empty set
  // could not, and would be queried again.
  std::optional<std::set<int64_t>> task_banks;  // read at the first input with a paper
  std::set<std::string> seen;
  std::vector<std::string> seat_nos, banks, remarks;
  for (const ExamGroupSeatPlanInput& in : items) {
    const std::string seat_no = text::TrimSpace(in.seat_no);
    if (seat_no.empty()) throw ExamPlanningRefusal("seat_no is required");
    // Compared after trimming, so "01" and " 01" are duplicates. The insert below has no ON
    // CONFLICT clause to absorb a repeated seat.
    if (!seen.insert(seat_no).second) {
      throw ExamPlanningRefusal("duplicate seat_no " + text::Quote(seat_no));
    }
    // The number is passed twice because a replacement does not normalise it: "7" is not turned
    // into "07", and the message quotes what was looked up.
    if (std::optional<std::string> why =
            SeatPlanSeatRefusal(group.lab_id, seats, seat_no, seat_no)) {
      throw ExamPlanningRefusal(*why);
    }
    const int64_t bank = in.question_bank_id.value_or(0);
    if (bank != 0) {
      if (!task_banks) {
        task_banks.emplace();
        for (const SeatPlanTaskPaper& p :
             ReadSeatPlanPapers(store.pool.Query(kPlanPapersSQL, group.exam_task_id))) {
          task_banks->insert(p.bank);
        }
      }
      // Matches by bank ID, so a paper whose number is ambiguous for an import can still be
      // planned here.
      if (task_banks->count(bank) == 0) {
        throw ExamPlanningRefusal("question_bank_id not configured for this exam task");
      }
    }
    seat_nos.push_back(seat_no);
    // The three arrays run in parallel, one element per input. "No paper" travels as 0 and NULLIF
    // makes it NULL again: banks 7 and none become 7 and 0, then are stored as 7 and NULL.
    banks.push_back(std::to_string(std::max<int64_t>(bank, 0)));
    remarks.push_back(in.remark);
  }
  // Deletion and insertion share a transaction, so a failed insert brings the old plan back.
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx, "DELETE FROM exam_group_seat_plans WHERE exam_group_id = $1", group.id);
    // Leaves only the callback: the deletion is still committed and the now empty plan is listed
    // below.
    if (seat_nos.empty()) return;
    pg::Exec(tx,
             "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
             " question_bank_id, remark) SELECT $1, $2, u.seat_no, NULLIF(u.bank, 0), u.remark"
             " FROM unnest($3::text[], $4::bigint[], $5::text[]) WITH ORDINALITY"
             " AS u(seat_no, bank, remark, n) ORDER BY u.n",
             group.exam_task_id, group.id, pg::ArrayLiteral(seat_nos), pg::ArrayLiteral(banks),
             pg::ArrayLiteral(remarks));
  });
  return ListExamGroupSeatPlans(store, group.id);
}

int GenerateExamGroupSeatPlans(Store& store, int64_t exam_group_id) {
  const SeatPlanGroup group = LoadEditableSeatPlanGroup(store, exam_group_id);
  // Must come before the query, which dereferences lab_id.
  if (!group.lab_id) throw ExamPlanningRefusal("分组尚未指定实验室");
  // Seats that already have a plan are skipped, so their paper and remark survive, and RETURNING
  // yields only rows really added. A room of 13 seats with 12 planned returns 1; a second run
  // returns 0.
  const pg::Row r = store.pool.QueryRow(
      "WITH room AS (SELECT seat_no FROM seats WHERE lab_id = $3),"
      " ins AS (INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
      "   SELECT $1, $2, seat_no FROM room ORDER BY seat_no"
      "   ON CONFLICT (exam_group_id, seat_no) DO NOTHING RETURNING 1)"
      " SELECT (SELECT count(*) FROM room)::int, (SELECT count(*) FROM ins)::int",
      group.exam_task_id, group.id, *group.lab_id);
  // The room's own count tells a room without seats, which is refused, from one whose seats are
  // all planned, which returns 0.
  if (r[0].as<int>() == 0) {
    throw ExamPlanningRefusal("实验室还没有座位，请先在实验室管理中添加");
  }
  return r[1].as<int>();
}

ExamGroupSeatPlan GetExamGroupSeatPlan(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(SeatPlanSelect() + " WHERE p.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ReadSeatPlan(rows[0]);
}

void DeleteExamGroupSeatPlan(Store& store, int64_t id) {
  pg::Result rows =
      store.pool.Query("SELECT exam_group_id FROM exam_group_seat_plans WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  // Called only for its exceptions; the group it returns is not needed.
  LoadEditableSeatPlanGroup(store, rows[0][0].as<int64_t>());
  // No row deleted means the plan disappeared after the lookup above, which is reported like a
  // plan that never existed.
  if (store.pool.Exec("DELETE FROM exam_group_seat_plans WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

// The seat is trimmed but not normalised: " 01 " finds the plan of "01", while "1" does not.
std::optional<int64_t> SeatPlanBankByGroupSeat(Store& store, int64_t exam_group_id,
                                               const std::string& seat_no) {
  pg::Result rows = store.pool.Query(
      "SELECT question_bank_id FROM exam_group_seat_plans WHERE exam_group_id = $1"
      " AND seat_no = $2",
      exam_group_id, text::TrimSpace(seat_no));
  if (rows.empty()) return std::nullopt;
  return pg::OptInt(rows[0][0]);
}

std::optional<int64_t> ResolveExamTaskPaperNo(Store& store, int64_t exam_task_id,
                                              const std::string& paper_no) {
  // ChooseSeatPlanPaper would also answer none, but returning here saves the query.
  if (text::TrimSpace(paper_no).empty()) return std::nullopt;
  // The task itself is not looked up, so an unknown one simply has no papers, and the number is
  // refused as not found instead of ending in NotFound.
  const std::vector<SeatPlanTaskPaper> papers =
      ReadSeatPlanPapers(store.pool.Query(kPlanPapersSQL, exam_task_id));
  const SeatPlanPaperChoice choice = ChooseSeatPlanPaper(papers, paper_no);
  if (choice.refusal) throw ExamPlanningRefusal(*choice.refusal);
  return choice.bank;
}

ExamImportResult ImportExamTaskSeatPlans(Store& store, int64_t exam_task_id,
                                         const std::vector<ExamSeatPlanImportRow>& rows,
                                         bool replace) {
  try {
    return store.pool.WithSavepointTx([&](pg::SavepointTx& tx) {
      pg::Result task = pg::Exec(tx, "SELECT status FROM exam_tasks WHERE id = $1", exam_task_id);
      if (task.empty()) throw NotFound();
      RefuseSeatPlanTask(task[0][0].as<std::string>());

      std::map<std::string, SeatPlanGroup> groups;  // by exact name; the later in group order wins
      for (const auto& r : pg::Exec(tx,
                                    "SELECT id, lab_id, name FROM exam_groups"
                                    " WHERE exam_task_id = $1 ORDER BY sort_order, id",
                                    exam_task_id)) {
        SeatPlanGroup g{r[0].as<int64_t>(), exam_task_id, pg::OptInt(r[1]), r[2].as<std::string>()};
        groups[g.name] = g;
      }
      // Seats and papers are read once for the whole file, not per row, since the rows change
      // neither.
      const SeatPlanRoomSeats seats =
          ReadSeatPlanRoomSeats(pg::Exec(tx, kTaskRoomSeatsSQL, exam_task_id));
      const std::vector<SeatPlanTaskPaper> papers =
          ReadSeatPlanPapers(pg::Exec(tx, kPlanPapersSQL, exam_task_id));

      // Has to run before the rows are written, or it would delete the plans just imported. Groups
      // the file does not name keep theirs, and an unknown name is passed over here because its
      // row is refused later.
      if (replace) {
        std::set<std::string> named;  // group IDs as texts
        for (const ExamSeatPlanImportRow& row : rows) {
          auto g = groups.find(text::TrimSpace(row.group_name));
          if (g != groups.end()) named.insert(std::to_string(g->second.id));
        }
        if (!named.empty()) {
          pg::Exec(tx, "DELETE FROM exam_group_seat_plans WHERE exam_group_id = ANY($1::bigint[])",
                   pg::ArrayLiteral({named.begin(), named.end()}));
        }
      }

      ExamImportResult result;
      const SeatPlanImport checks{exam_task_id, groups, seats, papers};
      for (const ExamSeatPlanImportRow& row : rows) {
        ImportSeatPlanRow(tx, checks, row, row.line, result);
      }
      // Also taken for a file without rows, which returns zero counts and no messages.
      if (result.imported == 0) throw NoSeatPlanImported{std::move(result)};
      // With five rows of which one is refused, the caller gets imported 0, failed 1 and that
      // row's message, and the plans deleted above are back after the rollback.
      if (replace && result.failed > 0) {
        result.imported = 0;  // a replacement takes the whole file or nothing
        throw NoSeatPlanImported{std::move(result)};
      }
      return result;
    });
  } catch (NoSeatPlanImported& none) {
    // Caught by non-const reference so the result can be moved out. Other exceptions, such as
    // NotFound, pass through to the caller.
    return std::move(none.result);
  }
}

std::vector<ExamSeatPlanExportRow> ListExamTaskSeatPlanExportRows(Store& store,
                                                                  int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT g.name, p.seat_no, COALESCE(b.paper_no, ''), COALESCE(c.student_no, ''), p.remark,"
      " COALESCE(c.draw_order, 0) FROM exam_group_seat_plans p"
      " JOIN exam_groups g ON g.id = p.exam_group_id"
      " LEFT JOIN question_banks b ON b.id = p.question_bank_id"
      " LEFT JOIN exam_candidates c ON c.exam_task_id = p.exam_task_id"
      "   AND c.exam_group_id = p.exam_group_id AND c.seat_no = p.seat_no"
      " WHERE p.exam_task_id = $1 ORDER BY g.sort_order, g.id, p.seat_no, c.id",
      exam_task_id);
  std::vector<ExamSeatPlanExportRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // Filled by position, so the select list must follow the field order of ExamSeatPlanExportRow;
    // the first five are all strings, and the compiler would not notice two swapped.
    out.push_back({r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
                   r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<int>()});
  }
  return out;
}

int AutoAssignCandidateSeats(Store& store, int64_t exam_task_id) {
  // The five reads are sent before the first result is taken. The status is therefore checked only
  // once all are under way, and as they only read, a refused task is left unchanged.
  pg::Pending task = store.pool.Send("SELECT status FROM exam_tasks WHERE id = $1", exam_task_id);
  pg::Pending groups = store.pool.Send(
      "SELECT id FROM exam_groups WHERE exam_task_id = $1 AND lab_id IS NOT NULL"
      " ORDER BY sort_order, id",
      exam_task_id);
  pg::Pending plans = store.pool.Send(
      "SELECT p.exam_group_id, p.seat_no FROM exam_group_seat_plans p"
      " JOIN exam_groups g ON g.id = p.exam_group_id WHERE g.exam_task_id = $1",
      exam_task_id);
  pg::Pending room_seats = store.pool.Send(
      "SELECT g.id, s.seat_no FROM exam_groups g JOIN seats s ON s.lab_id = g.lab_id"
      " WHERE g.exam_task_id = $1",
      exam_task_id);
  // Student number decides who is served first when seats are short, and the ID settles ties.
  // Candidates without a group are left out.
  pg::Pending candidates = store.pool.Send(
      "SELECT id, exam_group_id, seat_no FROM exam_candidates WHERE exam_task_id = $1"
      " AND exam_group_id IS NOT NULL ORDER BY seat_no, student_no, id",
      exam_task_id);

  pg::Result status = task.Get();
  if (status.empty()) throw NotFound();
  RefuseSeatPlanTask(status[0][0].as<std::string>());

  // Both maps are keyed by group ID, not room ID, so two groups sharing a room each have their own
  // list.
  std::map<int64_t, std::vector<std::string>> planned, in_room;
  for (const auto& r : plans.Get()) planned[r[0].as<int64_t>()].push_back(r[1].as<std::string>());
  for (const auto& r : room_seats.Get()) {
    in_room[r[0].as<int64_t>()].push_back(r[1].as<std::string>());
  }
  struct Waiting {
    std::vector<int64_t> ids;     // candidates without a seat, in list order
    std::set<std::string> taken;  // seats the group's candidates hold
  };
  std::map<int64_t, Waiting> waiting;
  for (const auto& r : candidates.Get()) {
    // Creates the group's entry for every candidate, seated or not; a group without an entry has
    // no candidates and is skipped below.
    Waiting& w = waiting[r[1].as<int64_t>()];
    const std::string seat_no = r[2].as<std::string>();
    if (seat_no.empty()) {
      w.ids.push_back(r[0].as<int64_t>());
    } else {
      w.taken.insert(seat_no);
    }
  }

  std::vector<std::string> ids, seat_nos;
  for (const auto& r : groups.Get()) {
    const int64_t group_id = r[0].as<int64_t>();
    auto w = waiting.find(group_id);
    if (w == waiting.end()) continue;
    // Plans replace the room's list and do not add to it: with 12 of 13 seats planned, the 13th is
    // never offered. A room without seats gives an empty list.
    std::vector<std::string> offered =
        planned.count(group_id) > 0 ? planned[group_id] : in_room[group_id];
    // Neither query above orders its seats, and sorting here keeps the result independent of the
    // database's collation.
    std::sort(offered.begin(), offered.end());  // by bytes
    size_t next = 0;
    // `next` only moves forward. With 01 to 12 offered and 01 and 03 taken, the first candidate
    // skips 01 and gets 02, the second skips 02 and 03 and gets 04, the third gets 05.
    for (int64_t candidate : w->second.ids) {
      while (next < offered.size() && w->second.taken.count(offered[next]) > 0) ++next;
      if (next == offered.size()) break;
      // Marking the seat as taken is what makes the search move past it for the next candidate,
      // since `next` is not advanced here.
      w->second.taken.insert(offered[next]);
      ids.push_back(std::to_string(candidate));
      seat_nos.push_back(offered[next]);
    }
  }
  if (ids.empty()) return 0;
  // Returns the rows really updated, which can be fewer than the pairs sent: a candidate who got a
  // seat after the read above fails the last condition and keeps that seat.
  return static_cast<int>(
      store.pool.Exec("UPDATE exam_candidates c SET seat_no = u.seat_no, updated_at = now()"
                      " FROM unnest($1::bigint[], $2::text[]) AS u(id, seat_no)"
                      " WHERE c.id = u.id AND c.seat_no = ''",
                      pg::ArrayLiteral(ids), pg::ArrayLiteral(seat_nos)));
}

}  // namespace orvella::repository
