/*
 * Reads, assigns and removes the people posted to an exam task: proctors per group, and graders
 * and draw staff per group or for the whole task. An assignment checks the task, the account and
 * any group, inserts the row, then reads it back through the select and scan pair that also serves
 * the lists. A post without a group is NULL in the table and 0 in the structs. Automatic
 * assignment either deals uncovered groups out to eligible accounts in turn or makes whole-task
 * posts. All state lives in the database, and its unique keys settle the case of two requests
 * making the same post.
 */
#include "internal/repository/examplanning/exam_staff.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/submissions/grading.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Each of these lists feeds both the query for eligible accounts and the check on a single
// assignment, so an account offered for a post is judged by the same roles when it is assigned.
const std::vector<std::string> kProctorAccounts = {"admin", "exam_staff", "teacher", "proctor"};
const std::vector<std::string> kGraderAccounts = {"admin", "exam_staff", "teacher", "grader"};
const std::vector<std::string> kDrawStaffAccounts = {"admin", "exam_staff", "draw_staff"};

// What the staff operations read of a task.
struct StaffTask {
  // Compared with "active" and "finished" to decide whether posts may still change.
  std::string status;
  std::string admission_mode;  // normalised
  // True when the task's grading_mode is 'live'; a NULL mode counts as not live. Graders then need
  // a group, and those with the role "grader" need seats too.
  bool live_grading = false;
};

// ReadStaffTask takes these columns by position, so the two must change together. COALESCE keeps a
// NULL mode from reaching the string and bool conversions.
constexpr char kStaffTaskSQL[] =
    "SELECT status, COALESCE(admission_mode, ''), COALESCE(grading_mode, '') = 'live'"
    " FROM exam_tasks WHERE id = $1";

// Split from the query so that a result fetched through a pending send and one from a plain query
// are read alike. Normalising the mode here lets CentralDrawModes compare exact strings.
StaffTask ReadStaffTask(const pg::Result& r) {
  if (r.empty()) throw NotFound();
  return {r[0][0].as<std::string>(), NormalizeAdmissionMode(r[0][1].as<std::string>()),
          r[0][2].as<bool>()};
}

StaffTask GetStaffTask(Store& store, int64_t exam_task_id) {
  return ReadStaffTask(store.pool.Query(kStaffTaskSQL, exam_task_id));
}

// Proctor and draw-staff posts are fixed once a task runs.
void RequireStaffEditable(const StaffTask& t) {
  if (t.status == "active" || t.status == "finished") throw ExamTaskNotEditable();
}

// The group of an assignment, checked against the task: NotFound, "group does not belong to
// task". Its name.
constexpr char kStaffGroupSQL[] = "SELECT exam_task_id, name FROM exam_groups WHERE id = $1";

// A group that does not exist and a group of another task raise different errors, so a caller can
// tell a stale ID from a mismatched pair.
void RequireGroupOfTask(const pg::Result& r, int64_t exam_task_id) {
  if (r.empty()) throw NotFound();
  if (r[0][0].as<int64_t>() != exam_task_id) throw ExamGroupNotInTask();
}

// The account of an assignment: UserNotFound; `refusal` unless it is active with one of `roles`.
constexpr char kStaffUserSQL[] = "SELECT role, is_active FROM users WHERE id = $1";

// A missing account has its own error, while a wrong role and an inactive account share the
// caller's refusal text.
void RequireEligibleUser(const pg::Result& r, const std::vector<std::string>& roles,
                         const char* refusal) {
  if (r.empty()) throw UserNotFound();
  const std::string role = r[0][0].as<std::string>();
  bool admitted = false;
  for (const std::string& x : roles) admitted = admitted || x == role;
  if (!admitted || !r[0][1].as<bool>()) throw ExamPlanningRefusal(refusal);
}

// Inactive accounts are left out. The order by role, display name and username matters beyond
// display: automatic assignment deals accounts out in this order, and the central draw desk goes
// to the first one.
std::vector<User> ListEligible(Store& store, const std::vector<std::string>& roles) {
  pg::Result rows =
      store.pool.Query("SELECT id, username, display_name, role, subject, email, is_active, " +
                           pg::Micros("created_at") + ", " + pg::Micros("updated_at") +
                           " FROM users WHERE is_active AND role = ANY($1::text[])"
                           " ORDER BY role, display_name, username",
                       pg::ArrayLiteral(roles));
  std::vector<User> out;
  out.reserve(rows.size());
  // The indexes follow the select list above. The two timestamps are selected through pg::Micros
  // and decoded by pg::Time, so a change to one side needs the other.
  for (const auto& r : rows) {
    User u;
    u.id = r[0].as<int64_t>();
    u.username = r[1].as<std::string>();
    u.display_name = r[2].as<std::string>();
    u.role = r[3].as<std::string>();
    u.subject = r[4].as<std::string>();
    u.email = r[5].as<std::string>();
    u.is_active = r[6].as<bool>();
    u.created_at = pg::Time(r[7]);
    u.updated_at = pg::Time(r[8]);
    out.push_back(std::move(u));
  }
  return out;
}

// The insert of a post that the table's unique keys may refuse with `taken`.
template <typename... A>
int64_t InsertPost(Store& store, const std::string& sql, const char* taken, const A&... args) {
  // Only a unique violation becomes the refusal; any other database error passes through to the
  // caller unchanged. The SQL must return the new ID as its first column.
  try {
    return store.pool.QueryRow(sql, args...)[0].template as<int64_t>();
  } catch (const pg::UniqueViolation&) {
    throw ExamPlanningRefusal(taken);
  }
}

// The groups left uncovered, each given the eligible account at position k modulo their number,
// k counting those groups from 0: the array literals of (group IDs, user IDs) for one insert.
std::pair<std::string, std::string> RoundRobin(const std::vector<ExamGroup>& groups,
                                               const std::set<int64_t>& covered,
                                               const std::vector<User>& eligible) {
  // The two lists grow in step, so element n of one belongs to element n of the other when unnest
  // pairs them again. With groups 10, 11, 12, 13, group 11 covered and accounts 7, 8, the result
  // is groups 10, 12, 13 with users 7, 8, 7.
  std::vector<std::string> group_ids, user_ids;
  std::size_t k = 0;
  for (const ExamGroup& g : groups) {
    if (covered.count(g.id) != 0) continue;
    group_ids.push_back(std::to_string(g.id));
    // The modulo needs at least one eligible account; callers refuse an empty list before they get
    // here.
    user_ids.push_back(std::to_string(eligible[k % eligible.size()].id));
    // Advances only for uncovered groups, so a covered group does not use up an account's turn.
    ++k;
  }
  return {pg::ArrayLiteral(group_ids), pg::ArrayLiteral(user_ids)};
}

// ---- Reads of the posts

const std::string kProctorSelect =
    "SELECT p.id, p.exam_task_id, p.exam_group_id, COALESCE(g.name, ''), p.user_id,"
    " COALESCE(u.username, ''), COALESCE(u.display_name, ''), p.role"
    " FROM exam_group_proctors p JOIN exam_groups g ON g.id = p.exam_group_id"
    " JOIN users u ON u.id = p.user_id";

// Reads by position in the order of kProctorSelect; a column added in the middle of that list
// shifts every index after it.
ExamGroupProctor ScanProctor(const pg::Row& r) {
  ExamGroupProctor p;
  p.id = r[0].as<int64_t>();
  p.exam_task_id = r[1].as<int64_t>();
  p.exam_group_id = r[2].as<int64_t>();
  p.group_name = r[3].as<std::string>();
  p.user_id = r[4].as<int64_t>();
  p.username = r[5].as<std::string>();
  p.display_name = r[6].as<std::string>();
  p.role = r[7].as<std::string>();
  return p;
}

// The LEFT JOIN keeps whole-task posts, which have no group row, and gives them a fixed name in
// place of a group name. That name is spliced into a quoted SQL literal, so it must not contain a
// single quote. ARRAY over a subquery yields an empty array, not NULL, when there are no seats, so
// the last column can be read as text for every post.
const std::string kGraderSelect =
    std::string("SELECT r.id, r.exam_task_id, COALESCE(r.exam_group_id, 0),") +
    " CASE WHEN r.exam_group_id IS NULL THEN '" + kWholeTaskGraderName +
    "' ELSE COALESCE(g.name, '') END, r.user_id, COALESCE(u.username, ''),"
    " COALESCE(u.display_name, ''), COALESCE(NULLIF(r.grading_role, ''), 'grader'),"
    " ARRAY(SELECT w.seat_no FROM grading_seat_watch w WHERE r.exam_group_id IS NOT NULL"
    "  AND w.exam_task_id = r.exam_task_id AND w.exam_group_id = r.exam_group_id"
    "  AND w.user_id = r.user_id ORDER BY w.seat_no)::text"
    " FROM exam_group_graders r LEFT JOIN exam_groups g ON g.id = r.exam_group_id"
    " JOIN users u ON u.id = r.user_id";

// Uses the aliases r and g just as the grader select does, because kGroupedOrder is appended to
// both and refers to them.
const std::string kDrawStaffSelect =
    std::string("SELECT r.id, r.exam_task_id, COALESCE(r.exam_group_id, 0),") +
    " CASE WHEN r.exam_group_id IS NULL THEN '" + kCentralDrawDeskName +
    "' ELSE COALESCE(g.name, '') END, r.user_id, COALESCE(u.username, ''),"
    " COALESCE(u.display_name, '')"
    " FROM exam_group_draw_staff r LEFT JOIN exam_groups g ON g.id = r.exam_group_id"
    " JOIN users u ON u.id = r.user_id";

// Group-less posts first, then by the group's order, then post ID.
constexpr char kGroupedOrder[] =
    " ORDER BY (r.exam_group_id IS NOT NULL), g.sort_order NULLS FIRST,"
    " r.exam_group_id NULLS FIRST, r.id";

// The elements of a PostgreSQL text array's text form ({a,"b c",NULL}).
std::vector<std::string> ParseTextArray(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 1;  // past "{"
  // The last character is the closing brace, so an element can start only before it.
  while (i + 1 < s.size()) {
    std::string item;
    if (s[i] == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // A backslash inside quotes escapes the next character: skip it and keep what follows, so
        // an escaped quote does not end the element.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        item += s[i];
      }
      ++i;  // the closing quote
    } else {
      for (; i < s.size() && s[i] != ',' && s[i] != '}'; ++i) item += s[i];
    }
    out.push_back(std::move(item));
    ++i;  // the comma or the closing brace
  }
  return out;
}

ExamGroupGrader ScanGrader(const pg::Row& r) {
  ExamGroupGrader g;
  g.id = r[0].as<int64_t>();
  g.exam_task_id = r[1].as<int64_t>();
  g.exam_group_id = r[2].as<int64_t>();
  g.group_name = r[3].as<std::string>();
  g.user_id = r[4].as<int64_t>();
  g.username = r[5].as<std::string>();
  g.display_name = r[6].as<std::string>();
  g.grading_role = r[7].as<std::string>();
  // The select turns a NULL group into 0, so 0 is the mark of a whole-task post. The same test is
  // made for draw staff.
  g.scope = g.exam_group_id == 0 ? "task" : "group";
  g.seat_nos = ParseTextArray(r[8].as<std::string>());
  return g;
}

ExamGroupDrawStaff ScanDrawStaff(const pg::Row& r) {
  ExamGroupDrawStaff d;
  d.id = r[0].as<int64_t>();
  d.exam_task_id = r[1].as<int64_t>();
  d.exam_group_id = r[2].as<int64_t>();
  d.group_name = r[3].as<std::string>();
  d.user_id = r[4].as<int64_t>();
  d.username = r[5].as<std::string>();
  d.display_name = r[6].as<std::string>();
  d.scope = d.exam_group_id == 0 ? "task" : "group";
  return d;
}

template <typename T, typename Scan>
std::vector<T> ScanAll(const pg::Result& rows, Scan scan) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(scan(r));
  return out;
}

// For lookups by ID: reads the first row and treats an empty result as NotFound, which is how the
// single-post getters report an unknown ID.
template <typename T, typename Scan>
T ScanOne(const pg::Result& rows, Scan scan) {
  if (rows.empty()) throw NotFound();
  return scan(rows[0]);
}

// A post's task for its removal: NotFound for the post or the task; the guard.
void RequireRemovable(Store& store, const std::string& table, int64_t id) {
  // The table name is joined into the SQL because an identifier cannot be a bound parameter;
  // callers pass fixed names, never input. The table must have id and exam_task_id columns. The
  // join returns no row if either the post or its task is gone, hence one NotFound for both.
  pg::Result r = store.pool.Query("SELECT t.status FROM " + table +
                                      " p JOIN exam_tasks t ON t.id = p.exam_task_id"
                                      " WHERE p.id = $1",
                                  id);
  if (r.empty()) throw NotFound();
  if (r[0][0].as<std::string>() == "active" || r[0][0].as<std::string>() == "finished") {
    throw ExamTaskNotEditable();
  }
}

void DeletePost(Store& store, const std::string& table, int64_t id) {
  RequireRemovable(store, table, id);
  // The post may vanish between the check and this statement, so a count of zero is reported as
  // NotFound too.
  if (store.pool.Exec("DELETE FROM " + table + " WHERE id = $1", id) == 0) throw NotFound();
}

}  // namespace

// Keeps the first occurrence of each seat in input order: {"A1", "A1", "", "B2"} gives {"A1",
// "B2"}. Comparison is exact, so seats that differ in letter case stay separate. Applying it twice
// changes nothing, which matters because grader assignment normalises before its check and the
// watch list does so again.
std::vector<std::string> NormalizeSeatNos(const std::vector<std::string>& seats) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& s : seats) {
    std::string t = text::TrimSpace(s);
    // The set takes a copy of the string, so moving it into the result afterwards leaves the set
    // intact.
    if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
  }
  return out;
}

// ---- Proctors

std::vector<ExamGroupProctor> ListExamProctors(Store& store, int64_t exam_task_id) {
  return ScanAll<ExamGroupProctor>(
      store.pool.Query(kProctorSelect +
                           " WHERE p.exam_task_id = $1 ORDER BY g.sort_order, g.id, p.id",
                       exam_task_id),
      ScanProctor);
}

std::vector<User> ListEligibleProctors(Store& store) {
  return ListEligible(store, kProctorAccounts);
}

ExamGroupProctor GetExamProctor(Store& store, int64_t id) {
  return ScanOne<ExamGroupProctor>(store.pool.Query(kProctorSelect + " WHERE p.id = $1", id),
                                   ScanProctor);
}

ExamGroupProctor AssignExamProctor(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                   int64_t user_id, const std::string& role) {
  // All three queries are sent before the first result is awaited. The results are then checked in
  // a fixed order, so with several problems at once the task's error wins over the group's, and
  // the group's over the account's.
  pg::Pending task = store.pool.Send(kStaffTaskSQL, exam_task_id);
  pg::Pending group = store.pool.Send(kStaffGroupSQL, exam_group_id);
  pg::Pending user = store.pool.Send(kStaffUserSQL, user_id);
  RequireStaffEditable(ReadStaffTask(task.Get()));
  RequireGroupOfTask(group.Get(), exam_task_id);
  RequireEligibleUser(user.Get(), kProctorAccounts, "user cannot be proctor");
  // An empty role means an ordinary proctor; otherwise just "proctor" and "chief" are accepted.
  const std::string stored = role.empty() ? "proctor" : role;
  if (stored != "proctor" && stored != "chief") throw ExamPlanningRefusal("invalid proctor role");
  const int64_t id =
      InsertPost(store,
                 "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id, role)"
                 " VALUES ($1, $2, $3, $4) RETURNING id",
                 "proctor already assigned to group", exam_task_id, exam_group_id, user_id, stored);
  // Reads the row back so that the caller also gets the joined group and account names, which the
  // insert does not return.
  return GetExamProctor(store, id);
}

void DeleteExamProctor(Store& store, int64_t id) { DeletePost(store, "exam_group_proctors", id); }

int AutoAssignExamProctors(Store& store, int64_t exam_task_id) {
  // Status and eligibility are checked before any group is looked at, so a running task is refused
  // even if all its groups are covered.
  RequireStaffEditable(GetStaffTask(store, exam_task_id));
  const std::vector<User> eligible = ListEligibleProctors(store);
  if (eligible.empty()) throw ExamPlanningRefusal("no eligible proctors");
  // A group counts as covered with a single post of either role, so this fills empty groups and
  // never adds a second proctor.
  std::set<int64_t> covered;
  for (const ExamGroupProctor& p : ListExamProctors(store, exam_task_id)) {
    covered.insert(p.exam_group_id);
  }
  // From here groups and users are PostgreSQL array literals, not containers; unnest pairs them
  // row by row in the insert.
  auto [groups, users] = RoundRobin(ListExamGroups(store, exam_task_id), covered, eligible);
  // One insert for every post; a post another request made meanwhile is passed over.
  const auto made = static_cast<int>(store.pool.Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id, role)"
      " SELECT $1, x.g, x.u, 'proctor' FROM unnest($2::bigint[], $3::bigint[]) AS x(g, u)"
      " ON CONFLICT DO NOTHING",
      exam_task_id, groups, users));
  // The count holds rows really inserted, without those skipped on conflict. It is also zero for a
  // task that has no groups, which then gets the same refusal.
  if (made == 0) throw ExamPlanningRefusal("all groups already have proctors");
  return made;
}

// Picks a chief if there is one, else the earliest post by ID, since true sorts before false under
// DESC. With post 5 as proctor and post 9 as chief, the user of post 9 is returned. A group
// without proctors gives nullopt, not an error.
std::optional<int64_t> PrimaryProctorUserID(Store& store, int64_t exam_group_id) {
  pg::Result r = store.pool.Query(
      "SELECT user_id FROM exam_group_proctors WHERE exam_group_id = $1"
      " ORDER BY (role = 'chief') DESC, id LIMIT 1",
      exam_group_id);
  if (r.empty()) return std::nullopt;
  return r[0][0].as<int64_t>();
}

// ---- Graders

std::vector<ExamGroupGrader> ListExamGraders(Store& store, int64_t exam_task_id) {
  return ScanAll<ExamGroupGrader>(
      store.pool.Query(kGraderSelect + " WHERE r.exam_task_id = $1" + kGroupedOrder, exam_task_id),
      ScanGrader);
}

std::vector<User> ListEligibleGraders(Store& store) { return ListEligible(store, kGraderAccounts); }

ExamGroupGrader GetExamGrader(Store& store, int64_t id) {
  return ScanOne<ExamGroupGrader>(store.pool.Query(kGraderSelect + " WHERE r.id = $1", id),
                                  ScanGrader);
}

namespace {

// The watch list's replacement inside a transaction; the seats as stored.
std::vector<std::string> ReplaceSeatWatch(pg::Tx& tx, int64_t exam_task_id, int64_t exam_group_id,
                                          int64_t user_id, const std::vector<std::string>& seats) {
  // Clearing the old rows first makes this a replacement, not an addition. With an empty seat list
  // it is the whole effect, and the function returns an empty list.
  pg::Exec(tx,
           "DELETE FROM grading_seat_watch WHERE exam_task_id = $1 AND exam_group_id = $2"
           " AND user_id = $3",
           exam_task_id, exam_group_id, user_id);
  // The outer select is there for its ORDER BY, as RETURNING promises no order of its own. The
  // seats returned are therefore those inserted, sorted by the database in the same way as
  // ListGradingSeatWatch.
  pg::Result r = pg::Exec(
      tx,
      "WITH added AS (INSERT INTO grading_seat_watch (exam_task_id, exam_group_id, user_id,"
      " seat_no) SELECT $1, $2, $3, s FROM unnest($4::text[]) AS s RETURNING seat_no)"
      " SELECT seat_no FROM added ORDER BY seat_no",
      exam_task_id, exam_group_id, user_id, pg::ArrayLiteral(NormalizeSeatNos(seats)));
  std::vector<std::string> out;
  out.reserve(r.size());
  for (const auto& row : r) out.push_back(row[0].as<std::string>());
  return out;
}

}  // namespace

ExamGroupGrader AssignExamGrader(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                 int64_t user_id, const std::string& grading_role,
                                 const std::vector<std::string>& seat_nos) {
  // The role is settled before any query is sent, so a bad role is refused without touching the
  // database. An empty one means "grader".
  const std::string role = grading_role.empty() ? "grader" : grading_role;
  if (role != "grader" && role != "arbitrator" && role != "chief") {
    throw ExamPlanningRefusal("invalid grading role");
  }
  pg::Pending task = store.pool.Send(kStaffTaskSQL, exam_task_id);
  pg::Pending user = store.pool.Send(kStaffUserSQL, user_id);
  // Only the live flag of the task is used. Its status is not checked, so unlike proctor and
  // draw-staff posts a grader post can be added while the task is running.
  const StaffTask t = ReadStaffTask(task.Get());
  RequireEligibleUser(user.Get(), kGraderAccounts, "user cannot be grader");

  int64_t id = 0;
  // A positive ID asks for a post in that group; zero or less asks for one over the whole task,
  // stored with a NULL group.
  if (exam_group_id > 0) {
    RequireGroupOfTask(store.pool.Query(kStaffGroupSQL, exam_group_id), exam_task_id);
    // Seats matter only for an ordinary grader in live grading. For an arbitrator or chief, or
    // outside live grading, seats passed in are ignored and not stored.
    const bool watches = t.live_grading && role == "grader";
    const std::vector<std::string> seats = NormalizeSeatNos(seat_nos);
    if (watches && seats.empty()) {
      throw ExamPlanningRefusal("现场阅卷须由考务指定阅卷座位，不可留给阅卷员自选");
    }
    try {
      // The post and its seats share one transaction, so a live grader is not left with a post but
      // no seats if the second insert fails.
      id = store.pool.WithTx([&](pg::Work& tx) {
        const int64_t post =
            pg::Exec(tx,
                     "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id,"
                     " grading_role) VALUES ($1, $2, $3, $4) RETURNING id",
                     exam_task_id, exam_group_id, user_id, role)[0][0]
                .as<int64_t>();
        if (watches) ReplaceSeatWatch(tx, exam_task_id, exam_group_id, user_id, seats);
        return post;
      });
    } catch (const pg::UniqueViolation&) {
      throw ExamPlanningRefusal("grader already assigned to group");
    }
  } else {
    // Live grading is tied to a group and its seats, so a whole-task post is refused here before
    // the insert.
    if (t.live_grading) throw ExamPlanningRefusal("现场阅卷必须指定考场分组");
    id = InsertPost(store,
                    "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id,"
                    " grading_role) VALUES ($1, NULL, $2, $3) RETURNING id",
                    "该用户已是本场全场阅卷员", exam_task_id, user_id, role);
  }
  return GetExamGrader(store, id);
}

ExamGroupGrader UpdateExamGraderSeats(Store& store, int64_t id,
                                      const std::vector<std::string>& seat_nos) {
  // The post supplies the task, group and user that identify the watch list; the caller gives just
  // the post ID. The checks run from the post's scope to the task's mode, the role and last the
  // seats, and the first to fail decides the message.
  const ExamGroupGrader g = GetExamGrader(store, id);
  if (g.exam_group_id == 0) throw ExamPlanningRefusal("全场阅卷员无需分配座位");
  if (!GetStaffTask(store, g.exam_task_id).live_grading) {
    throw ExamPlanningRefusal("仅现场阅卷需要分配座位");
  }
  if (g.grading_role != "grader") throw ExamPlanningRefusal("仲裁员/主审无需分配座位");
  const std::vector<std::string> seats = NormalizeSeatNos(seat_nos);
  // Tested after normalising, so a list made up solely of blank entries is refused as well and
  // cannot wipe the existing seats.
  if (seats.empty()) throw ExamPlanningRefusal("请至少指定一个阅卷座位");
  ReplaceGradingSeatWatch(store, g.exam_task_id, g.exam_group_id, g.user_id, seats);
  return GetExamGrader(store, id);
}

void DeleteExamGrader(Store& store, int64_t id) {
  // Read before the transaction because the steps below need the task, group and user, which are
  // gone once the row is deleted.
  const ExamGroupGrader g = GetExamGrader(store, id);
  store.pool.WithTx([&](pg::Work& tx) {
    // Pending grading is released in the same transaction as the removal, so the user's work is
    // not given back while the post stays, or the reverse.
    ReleasePendingGradingByUser(tx, g.exam_task_id, g.user_id);
    if (g.exam_group_id > 0) {
      pg::Exec(tx,
               "DELETE FROM grading_seat_watch WHERE exam_task_id = $1 AND exam_group_id = $2"
               " AND user_id = $3",
               g.exam_task_id, g.exam_group_id, g.user_id);
    }
    if (pg::Exec(tx, "DELETE FROM exam_group_graders WHERE id = $1", id).affected_rows() == 0) {
      // Thrown inside the transaction, so if another request removed the post first, the release
      // and the seat deletion above are not committed either.
      throw NotFound();
    }
  });
}

// Gives every eligible account a whole-task post instead of dealing out groups. With accounts 7,
// 8, 9 of which 8 already has such a post, two rows are added and 2 is returned.
int AutoAssignExamGraders(Store& store, int64_t exam_task_id) {
  const StaffTask t = GetStaffTask(store, exam_task_id);
  RequireStaffEditable(t);
  const std::vector<User> eligible = ListEligibleGraders(store);
  if (eligible.empty()) throw ExamPlanningRefusal("no eligible graders");
  if (t.live_grading) throw ExamPlanningRefusal("现场阅卷请按考场手动指定阅卷员，不支持自动分配");
  // The IDs are passed as one array, and WITH ORDINALITY numbers its elements so that the insert
  // can follow the order of the eligible list.
  std::vector<std::string> users;
  users.reserve(eligible.size());
  for (const User& u : eligible) users.push_back(std::to_string(u.id));
  // Accounts that already grade the whole task collide with its key and are passed over.
  const auto made = static_cast<int>(store.pool.Exec(
      "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id, grading_role)"
      " SELECT $1, NULL, u, 'grader' FROM unnest($2::bigint[]) WITH ORDINALITY AS x(u, n)"
      " ORDER BY n ON CONFLICT DO NOTHING",
      exam_task_id, pg::ArrayLiteral(users)));
  if (made == 0) throw ExamPlanningRefusal("全场阅卷员已分配完毕");
  return made;
}

std::vector<std::string> ListGradingSeatWatch(Store& store, int64_t exam_task_id,
                                              int64_t exam_group_id, int64_t user_id) {
  pg::Result r = store.pool.Query(
      "SELECT seat_no FROM grading_seat_watch WHERE exam_task_id = $1 AND exam_group_id = $2"
      " AND user_id = $3 ORDER BY seat_no",
      exam_task_id, exam_group_id, user_id);
  std::vector<std::string> out;
  out.reserve(r.size());
  for (const auto& row : r) out.push_back(row[0].as<std::string>());
  return out;
}

// Opens its own transaction so that readers do not see the moment between deleting the old seats
// and adding the new ones. Unlike UpdateExamGraderSeats it makes no check on post, role or mode,
// and an empty list clears the watch.
std::vector<std::string> ReplaceGradingSeatWatch(Store& store, int64_t exam_task_id,
                                                 int64_t exam_group_id, int64_t user_id,
                                                 const std::vector<std::string>& seat_nos) {
  return store.pool.WithTx([&](pg::Work& tx) {
    return ReplaceSeatWatch(tx, exam_task_id, exam_group_id, user_id, seat_nos);
  });
}

// ---- Draw staff

std::vector<ExamGroupDrawStaff> ListExamDrawStaff(Store& store, int64_t exam_task_id) {
  return ScanAll<ExamGroupDrawStaff>(
      store.pool.Query(kDrawStaffSelect + " WHERE r.exam_task_id = $1" + kGroupedOrder,
                       exam_task_id),
      ScanDrawStaff);
}

std::vector<User> ListEligibleDrawStaff(Store& store) {
  return ListEligible(store, kDrawStaffAccounts);
}

ExamGroupDrawStaff GetExamDrawStaff(Store& store, int64_t id) {
  return ScanOne<ExamGroupDrawStaff>(store.pool.Query(kDrawStaffSelect + " WHERE r.id = $1", id),
                                     ScanDrawStaff);
}

namespace {
// Modes in which a task-level draw post is allowed. The argument must already be normalised, as
// ReadStaffTask leaves it.
bool CentralDrawModes(const std::string& normalised_mode) {
  return normalised_mode == "onsite_central" || normalised_mode == "continuous";
}
}  // namespace

ExamGroupDrawStaff AssignExamDrawStaff(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                       int64_t user_id) {
  pg::Pending task = store.pool.Send(kStaffTaskSQL, exam_task_id);
  pg::Pending user = store.pool.Send(kStaffUserSQL, user_id);
  const StaffTask t = ReadStaffTask(task.Get());
  RequireStaffEditable(t);
  RequireEligibleUser(user.Get(), kDrawStaffAccounts, "user cannot be draw staff");
  int64_t id = 0;
  // Zero or less means the central desk, which depends on the admission mode. A post in a group is
  // accepted in any mode, provided the group belongs to the task.
  if (exam_group_id <= 0) {
    if (!CentralDrawModes(t.admission_mode)) {
      throw ExamPlanningRefusal("仅总抽签室/连续开放模式可指定任务级抽签员");
    }
    id = InsertPost(store,
                    "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
                    " VALUES ($1, NULL, $2) RETURNING id",
                    "该用户已是本场总抽签员", exam_task_id, user_id);
  } else {
    // Queried only on this branch, since a task-level post has no group to look up.
    RequireGroupOfTask(store.pool.Query(kStaffGroupSQL, exam_group_id), exam_task_id);
    id = InsertPost(store,
                    "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
                    " VALUES ($1, $2, $3) RETURNING id",
                    "draw staff already assigned to group", exam_task_id, exam_group_id, user_id);
  }
  return GetExamDrawStaff(store, id);
}

void DeleteExamDrawStaff(Store& store, int64_t id) {
  DeletePost(store, "exam_group_draw_staff", id);
}

int AutoAssignExamDrawStaff(Store& store, int64_t exam_task_id) {
  const StaffTask t = GetStaffTask(store, exam_task_id);
  RequireStaffEditable(t);
  const std::vector<User> eligible = ListEligibleDrawStaff(store);
  if (eligible.empty()) throw ExamPlanningRefusal("no eligible draw staff");
  const std::vector<ExamGroupDrawStaff> posts = ListExamDrawStaff(store, exam_task_id);
  // In the central modes one desk serves the whole task, so a single post is made for the first
  // eligible account, and an existing task-level post is refused. Posts in groups do not count
  // against it.
  if (CentralDrawModes(t.admission_mode)) {
    for (const ExamGroupDrawStaff& p : posts) {
      if (p.exam_group_id == 0) throw ExamPlanningRefusal("已有总抽签员");
    }
    // Goes through the normal assignment, which repeats the checks and turns a task-level post
    // made meanwhile for the same account into a refusal.
    AssignExamDrawStaff(store, exam_task_id, 0, eligible.front().id);
    return 1;
  }
  std::set<int64_t> covered;
  for (const ExamGroupDrawStaff& p : posts) {
    // Task-level posts carry group 0 and cover no particular group, so they do not keep any group
    // from getting its own post.
    if (p.exam_group_id != 0) covered.insert(p.exam_group_id);
  }
  auto [groups, users] = RoundRobin(ListExamGroups(store, exam_task_id), covered, eligible);
  const auto made = static_cast<int>(
      store.pool.Exec("INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
                      " SELECT $1, x.g, x.u FROM unnest($2::bigint[], $3::bigint[]) AS x(g, u)"
                      " ON CONFLICT DO NOTHING",
                      exam_task_id, groups, users));
  if (made == 0) throw ExamPlanningRefusal("all groups already have draw staff");
  return made;
}

// Counts task-level posts alone: a user posted only to a group of the task gets false here, and
// GetExamDrawPosts tells which groups.
bool UserHasTaskDrawAccess(Store& store, int64_t exam_task_id, int64_t user_id) {
  return store.pool
      .QueryRow(
          "SELECT EXISTS (SELECT 1 FROM exam_group_draw_staff WHERE exam_task_id = $1"
          " AND user_id = $2 AND exam_group_id IS NULL)",
          exam_task_id, user_id)[0]
      .as<bool>();
}

// True for a post of any kind, in a group or over the whole task, and also for a row in
// exam_task_dispatches. The account's role and active flag are not consulted.
bool UserHoldsExamTaskPost(Store& store, int64_t exam_task_id, int64_t user_id) {
  return store.pool
      .QueryRow(
          "SELECT EXISTS (SELECT 1 FROM exam_group_proctors WHERE exam_task_id = $1"
          " AND user_id = $2)"
          " OR EXISTS (SELECT 1 FROM exam_group_graders WHERE exam_task_id = $1 AND user_id = $2)"
          " OR EXISTS (SELECT 1 FROM exam_group_draw_staff WHERE exam_task_id = $1"
          " AND user_id = $2)"
          " OR EXISTS (SELECT 1 FROM exam_task_dispatches WHERE exam_task_id = $1"
          " AND user_id = $2)",
          exam_task_id, user_id)[0]
      .as<bool>();
}

// A task-level post covers whatever group is asked about, without checking that the group is in
// the task. Otherwise, with groups 3 and 5 held, 5 is covered and 4 is not.
bool ExamDrawPosts::Covers(int64_t group_id) const {
  return task_level || std::find(group_ids.begin(), group_ids.end(), group_id) != group_ids.end();
}

ExamDrawPosts GetExamDrawPosts(Store& store, int64_t task_id, int64_t user_id) {
  ExamDrawPosts out;
  for (const pg::Row& r :
       store.pool.Query("SELECT exam_group_id FROM exam_group_draw_staff WHERE exam_task_id = $1"
                        " AND user_id = $2 ORDER BY exam_group_id NULLS FIRST",
                        task_id, user_id)) {
    // A NULL group marks the task-level post and adds no ID to the list. A user may hold both
    // kinds at once, so the loop goes on to collect the groups.
    if (r[0].is_null()) {
      out.task_level = true;
    } else {
      out.group_ids.push_back(pg::Int(r[0]));
    }
  }
  return out;
}

}  // namespace orvella::repository
