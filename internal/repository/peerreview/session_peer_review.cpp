/*
 * Stores peer review tasks and their assignments in PostgreSQL and builds reply forms and the
 * teacher's summary from them. Each record type has one column list and one scan function that
 * reads it by position, and the statements that yield whole records go through that pair. A start
 * runs its active check and both inserts in one transaction, while closing and submitting are
 * decided by the WHERE clause of a single UPDATE. The summary is computed in memory from a task
 * and its assignment list.
 */
#include "internal/repository/peerreview/session_peer_review.h"

#include <algorithm>
#include <set>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/session_roster.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The order is a contract with ScanTask, which reads by index: id is 0 and closed_at is 10. A
// column added in the middle shifts the later ones, so both functions must change together.
const std::string& TaskColumns() {
  static const std::string kCols =
      "id, session_id, status, assignment_mode, anonymous, display_mode,"
      " assignments_per_reviewer, rubric_snapshot, created_by, " +
      pg::Micros("created_at") + ", " + pg::Micros("closed_at");
  return kCols;
}

// Needs a row selected with TaskColumns(). created_by and closed_at may be NULL, the latter until
// the task is closed, hence the optional readers.
PeerReviewTask ScanTask(const pg::Row& r) {
  PeerReviewTask t;
  t.id = r[0].as<int64_t>();
  t.session_id = r[1].as<int64_t>();
  t.status = r[2].as<std::string>();
  t.assignment_mode = r[3].as<std::string>();
  t.anonymous = r[4].as<bool>();
  t.display_mode = r[5].as<std::string>();
  t.assignments_per_reviewer = r[6].as<int>();
  t.rubric_snapshot = r[7].as<std::string>();
  t.created_by = pg::OptInt(r[8]);
  t.created_at = pg::Time(r[9]);
  t.closed_at = pg::OptTime(r[10]);
  return t;
}

// Read by index in ScanAssignment, from id at 0 to created_at at 13. rubric_scores is cast to text
// so that the record holds the JSON as a string.
const std::string& AssignmentColumns() {
  static const std::string kCols =
      "id, task_id, session_id, reviewer_device_id, reviewer_seat_no, target_submission_id,"
      " target_seat_no, display_target_label, status, rubric_scores::text, comment, total_score, " +
      pg::Micros("submitted_at") + ", " + pg::Micros("created_at");
  return kCols;
}

// Needs a row selected with AssignmentColumns(). The scores, total and submit time may still be
// missing on a pending row, so those three use the readers that accept NULL.
PeerReviewAssignment ScanAssignment(const pg::Row& r) {
  PeerReviewAssignment a;
  a.id = r[0].as<int64_t>();
  a.task_id = r[1].as<int64_t>();
  a.session_id = r[2].as<int64_t>();
  a.reviewer_device_id = r[3].as<std::string>();
  a.reviewer_seat_no = r[4].as<std::string>();
  a.target_submission_id = r[5].as<int64_t>();
  a.target_seat_no = r[6].as<std::string>();
  a.display_target_label = r[7].as<std::string>();
  a.status = r[8].as<std::string>();
  a.rubric_scores = pg::Text(r[9]);
  a.comment = r[10].as<std::string>();
  a.total_score = pg::OptInt(r[11]);
  a.submitted_at = pg::OptTime(r[12]);
  a.created_at = pg::Time(r[13]);
  return a;
}

// The one reader of assignment lists.
std::vector<PeerReviewAssignment> ScanPeerReviewAssignments(const pg::Result& rows) {
  std::vector<PeerReviewAssignment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanAssignment(r));
  return out;
}

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Shared by CreatePeerReviewTask and StartPeerReviewTask, which must pass the seven values in this
// order.
constexpr char kInsertTaskSql[] =
    "INSERT INTO session_peer_review_tasks (session_id, status, assignment_mode, anonymous,"
    " display_mode, assignments_per_reviewer, rubric_snapshot, created_by)"
    " VALUES ($1, 'active', $2, $3, $4, $5, $6, $7) RETURNING id";

// The insert's arguments, settled.
int64_t PerReviewer(const NewPeerReviewTask& t) {
  return t.assignments_per_reviewer > 0 ? t.assignments_per_reviewer : 1;
}
std::string Snapshot(const NewPeerReviewTask& t) {
  return t.rubric_snapshot.empty() ? std::string("[]") : t.rubric_snapshot;
}

// One statement for the whole list, rows in list order.
constexpr char kInsertAssignmentsSql[] =
    "INSERT INTO session_peer_review_assignments (task_id, session_id, reviewer_device_id,"
    " reviewer_seat_no, target_submission_id, target_seat_no, display_target_label, status)"
    " SELECT t.task_id, t.session_id, t.reviewer, t.reviewer_seat, t.target, t.target_seat,"
    " t.label, 'pending'"
    " FROM unnest($1::bigint[], $2::bigint[], $3::text[], $4::text[], $5::bigint[], $6::text[],"
    "  $7::text[]) WITH ORDINALITY"
    "  AS t(task_id, session_id, reviewer, reviewer_seat, target, target_seat, label, pos)"
    " ORDER BY t.pos";

struct AssignmentArrays {
  std::string task_ids, session_ids, reviewers, reviewer_seats, targets, target_seats, labels;
};

// Each pass appends one element to all seven lists, so position i is the same assignment
// everywhere; unnest would pad a shorter list with NULLs. The id, status, scores and comment of
// the given records are not sent.
AssignmentArrays Arrays(const std::vector<PeerReviewAssignment>& list) {
  std::vector<std::string> task_ids, session_ids, reviewers, reviewer_seats, targets, target_seats,
      labels;
  for (const auto& a : list) {
    task_ids.push_back(std::to_string(a.task_id));
    session_ids.push_back(std::to_string(a.session_id));
    reviewers.push_back(a.reviewer_device_id);
    reviewer_seats.push_back(a.reviewer_seat_no);
    targets.push_back(std::to_string(a.target_submission_id));
    target_seats.push_back(a.target_seat_no);
    labels.push_back(a.display_target_label);
  }
  return {pg::ArrayLiteral(task_ids),  pg::ArrayLiteral(session_ids),
          pg::ArrayLiteral(reviewers), pg::ArrayLiteral(reviewer_seats),
          pg::ArrayLiteral(targets),   pg::ArrayLiteral(target_seats),
          pg::ArrayLiteral(labels)};
}

}  // namespace

// Does not look for an active task itself; the database's refusal of a second one surfaces as an
// exception from the insert.
PeerReviewTask CreatePeerReviewTask(Store& store, const NewPeerReviewTask& t) {
  const int64_t id = store.pool
                         .QueryRow(kInsertTaskSql, t.session_id, t.assignment_mode, t.anonymous,
                                   t.display_mode, PerReviewer(t), Snapshot(t), t.created_by)[0]
                         .as<int64_t>();
  return GetPeerReviewTask(store, id);
}

PeerReviewTask GetPeerReviewTask(Store& store, int64_t id) {
  static const std::string kSql =
      "SELECT " + TaskColumns() + " FROM session_peer_review_tasks WHERE id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanTask(rows[0]);
}

std::optional<PeerReviewTask> GetActivePeerReviewTask(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + TaskColumns() +
                                  " FROM session_peer_review_tasks"
                                  " WHERE session_id = $1 AND status = 'active'"
                                  " ORDER BY id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) return std::nullopt;
  return ScanTask(rows[0]);
}

PeerReviewTask GetLatestPeerReviewTaskForSession(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + TaskColumns() +
                                  " FROM session_peer_review_tasks WHERE session_id = $1"
                                  " ORDER BY id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) throw NotFound();
  return ScanTask(rows[0]);
}

// Two statements without a transaction: find the active id, then update that row. The status is
// tested again in the UPDATE, so of two callers that both found task 5 one gets it back and the
// other matches no row. Without that test the second would overwrite closed_at.
std::optional<PeerReviewTask> CloseActivePeerReviewTask(Store& store, int64_t session_id) {
  static const std::string kSql =
      "UPDATE session_peer_review_tasks SET status = 'closed',"
      " closed_at = now() WHERE id = $1 AND status = 'active'"
      " RETURNING " +
      TaskColumns();
  std::optional<PeerReviewTask> active = GetActivePeerReviewTask(store, session_id);
  if (!active) return std::nullopt;
  pg::Result rows = store.pool.Query(kSql, active->id);
  if (rows.empty()) throw NotFound();
  return ScanTask(rows[0]);
}

// Each record must already carry its task_id and session_id; unlike a start, nothing fills them in
// here.
void InsertPeerReviewAssignments(Store& store, const std::vector<PeerReviewAssignment>& list) {
  if (list.empty()) return;
  const AssignmentArrays a = Arrays(list);
  store.pool.Exec(kInsertAssignmentsSql, a.task_ids, a.session_ids, a.reviewers, a.reviewer_seats,
                  a.targets, a.target_seats, a.labels);
}

// The list is taken by value, so the ids set in it below do not touch the caller's records.
PeerReviewTask StartPeerReviewTask(Store& store, const NewPeerReviewTask& t,
                                   std::vector<PeerReviewAssignment> assignments,
                                   PeerReviewStartStep* step) {
  // Kept outside the transaction so the handler can tell how far it got. A failure of the lock or
  // of the active check is reported as kCreateTask too.
  PeerReviewStartStep at = PeerReviewStartStep::kCreateTask;
  int64_t id = 0;
  try {
    store.pool.WithTx([&](pg::Work& tx) {
      // Starts of one session queue here; the active check below then sees a start that
      // committed meanwhile.
      pg::Exec(tx, "SELECT 1 FROM sessions WHERE id = $1 FOR NO KEY UPDATE", t.session_id);
      // Has to follow the lock: checked earlier, two starts could both find no active task and
      // both go on to insert.
      pg::Result active = pg::Exec(tx,
                                   "SELECT id FROM session_peer_review_tasks"
                                   " WHERE session_id = $1 AND status = 'active'"
                                   " ORDER BY id DESC LIMIT 1",
                                   t.session_id);
      if (!active.empty()) throw PeerReviewAlreadyActive(active[0][0].as<int64_t>());
      id = pg::Exec(tx, kInsertTaskSql, t.session_id, t.assignment_mode, t.anonymous,
                    t.display_mode, PerReviewer(t), Snapshot(t), t.created_by)[0][0]
               .as<int64_t>();
      // Leaves only the transaction's function: the task is still committed and read back below,
      // just without assignments.
      if (assignments.empty()) return;
      at = PeerReviewStartStep::kSaveAssignments;
      for (auto& a : assignments) {
        a.task_id = id;
        a.session_id = t.session_id;
      }
      const AssignmentArrays arr = Arrays(assignments);
      pg::Exec(tx, kInsertAssignmentsSql, arr.task_ids, arr.session_ids, arr.reviewers,
               arr.reviewer_seats, arr.targets, arr.target_seats, arr.labels);
    });
  } catch (const PeerReviewAlreadyActive&) {
    // Passed on ahead of the general handler, so a refusal leaves *step unwritten.
    throw;
  } catch (const std::exception& e) {
    // A start that raced past the lock (none should) meets the unique active index.
    if (pg::IsUniqueViolation(e) && at == PeerReviewStartStep::kCreateTask) {
      // Reads through the pool, as the failed transaction is over. If the other task has been
      // closed by now, there is no id to name and the original violation is rethrown with its
      // step.
      if (std::optional<PeerReviewTask> a = GetActivePeerReviewTask(store, t.session_id)) {
        throw PeerReviewAlreadyActive(a->id);
      }
    }
    if (step != nullptr) *step = at;
    throw;
  }
  if (step != nullptr) *step = PeerReviewStartStep::kCreateTask;
  return GetPeerReviewTask(store, id);
}

// Byte order puts "10" before "9" whatever the database locale. It agrees with the std::string
// comparison in BuildPeerReviewSummary, so the sort there keeps this order.
std::vector<PeerReviewAssignment> ListPeerReviewAssignments(Store& store, int64_t task_id) {
  static const std::string kSql = "SELECT " + AssignmentColumns() +
                                  " FROM session_peer_review_assignments WHERE task_id = $1"
                                  " ORDER BY reviewer_seat_no COLLATE \"C\", id";
  return ScanPeerReviewAssignments(store.pool.Query(kSql, task_id));
}

std::vector<PeerReviewAssignment> ListPeerReviewAssignmentsForReviewer(Store& store,
                                                                       int64_t task_id,
                                                                       std::string_view device_id) {
  static const std::string kSql =
      "SELECT " + AssignmentColumns() +
      " FROM session_peer_review_assignments WHERE task_id = $1 AND reviewer_device_id = $2"
      " ORDER BY id";
  return ScanPeerReviewAssignments(store.pool.Query(kSql, task_id, device_id));
}

PeerReviewAssignment GetPeerReviewAssignment(Store& store, int64_t id) {
  static const std::string kSql =
      "SELECT " + AssignmentColumns() + " FROM session_peer_review_assignments WHERE id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return ScanAssignment(rows[0]);
}

int64_t CountPeerReviewAssignmentsForTargetSeat(Store& store, int64_t task_id,
                                                std::string_view seat_no) {
  return store.pool
      .QueryRow(
          "SELECT count(*) FROM session_peer_review_assignments"
          " WHERE task_id = $1 AND target_seat_no = $2",
          task_id, seat_no)[0]
      .as<int64_t>();
}

// Id, reviewer and pending status are tested and the row changed in one UPDATE, so two submits at
// once cannot both succeed. An unknown id, another terminal's assignment and one already submitted
// all end in the same NotFound. Text that is not JSON fails at the ::json cast and the row stays
// pending.
PeerReviewAssignment SubmitPeerReviewAssignment(Store& store, int64_t id,
                                                std::string_view device_id,
                                                const std::string& scores_json,
                                                const std::string& comment, int64_t total_score) {
  static const std::string kSql =
      "UPDATE session_peer_review_assignments SET status = 'submitted',"
      " rubric_scores = $3::json, comment = $4, total_score = $5, submitted_at = now()"
      " WHERE id = $1 AND reviewer_device_id = $2 AND status = 'pending'"
      " RETURNING " +
      AssignmentColumns();
  pg::Result rows =
      store.pool.Query(kSql, id, device_id, scores_json.empty() ? std::string("{}") : scores_json,
                       comment, total_score);
  if (rows.empty()) throw NotFound();
  return ScanAssignment(rows[0]);
}

namespace {

// Per rubric item: counts and the average of the submitted reviews.
std::vector<peerreview::RubricPointStat> RubricPointStats(
    const PeerReviewTask& task, const std::vector<PeerReviewAssignment>& list) {
  // items, stats and sums run in parallel: index i is the same rubric item in all three.
  const std::vector<peerreview::RubricItem> items = peerreview::RubricItems(task.rubric_snapshot);
  std::vector<peerreview::RubricPointStat> stats;
  if (items.empty()) return stats;
  std::vector<int64_t> sums(items.size(), 0);
  int64_t counted = 0;
  for (const auto& item : items) stats.push_back({item.id, item.title, item.max_score, 0, 0, 0});
  for (const auto& a : list) {
    if (a.status != peerreview::kAssignmentSubmitted) continue;
    const std::map<std::string, int64_t> scores = peerreview::ParseRubricScoreMap(a.rubric_scores);
    ++counted;
    for (size_t i = 0; i < items.size(); ++i) {
      auto it = scores.find(items[i].id);
      // An item without a score counts as 0 and still lowers the average, because counted has
      // already been raised for this review.
      const int64_t s = it == scores.end() ? 0 : it->second;
      sums[i] += s;
      // Full marks are needed: with a maximum of 10, a 7 is wrong and a 10 is correct. For a
      // maximum below 1 the plain comparison would call a 0 correct, so at least 1 is asked for.
      const bool correct = items[i].max_score < 1 ? s >= 1 : s >= items[i].max_score;
      if (correct) {
        ++stats[i].correct_count;
      } else {
        ++stats[i].wrong_count;
      }
    }
  }
  // Without a submitted review the averages keep their initial 0 and nothing is divided by zero.
  if (counted > 0) {
    for (size_t i = 0; i < items.size(); ++i) {
      stats[i].avg_score = peerreview::Round1(static_cast<double>(sums[i]) / counted);
    }
  }
  return stats;
}

}  // namespace

// Goes through the list once to fill reviewer rows, target sums and pending seats, then works out
// rates, averages and order. A null `names` leaves the name fields empty.
peerreview::Summary BuildPeerReviewSummary(const PeerReviewTask& task,
                                           const std::vector<PeerReviewAssignment>& list,
                                           const std::map<std::string, std::string>* names) {
  peerreview::Summary s;
  s.task = ToPeerReviewTaskDTO(task);
  s.rubric_stats = RubricPointStats(task, list);
  s.assignments_total = static_cast<int64_t>(list.size());

  struct Target {
    peerreview::TargetSummary form;
    int64_t sum = 0;
  };
  std::vector<Target> targets;
  // Maps a submission ID to its place in targets. The vector keeps targets in the order of their
  // first submitted review, which a map sorted by ID would lose.
  std::map<int64_t, size_t> target_index;
  std::set<std::string> pending_seen;
  int64_t total_sum = 0;
  int64_t total_count = 0;
  auto name_of = [names](const std::string& seat) {
    if (names == nullptr) return std::string();
    auto it = names->find(seat);
    return it == names->end() ? std::string() : it->second;
  };

  for (const auto& a : list) {
    peerreview::ReviewerRow row;
    row.assignment_id = a.id;
    row.reviewer_seat_no = a.reviewer_seat_no;
    row.status = a.status;
    row.total_score = a.total_score;
    // Trimmed here, so a comment of blanks becomes empty and is skipped for the target further
    // down.
    row.comment = text::TrimSpace(a.comment);
    row.rubric_scores = peerreview::ParseRubricScoreMap(a.rubric_scores);
    row.target_seat_no = a.target_seat_no;
    row.reviewer_name = name_of(a.reviewer_seat_no);
    row.target_name = name_of(a.target_seat_no);

    if (a.status == peerreview::kAssignmentSubmitted) {
      ++s.assignments_submitted;
      if (a.total_score) {
        total_sum += *a.total_score;
        ++total_count;
      }
      // The size before the push is the index the new target will get. For a known ID try_emplace
      // changes nothing and yields the earlier index.
      auto [it, fresh] = target_index.try_emplace(a.target_submission_id, targets.size());
      if (fresh) {
        Target t;
        t.form.target_submission_id = a.target_submission_id;
        t.form.target_seat_no = a.target_seat_no;
        t.form.display_label = a.display_target_label;
        targets.push_back(std::move(t));
      }
      Target& t = targets[it->second];
      ++t.form.review_count;
      if (a.total_score) t.sum += *a.total_score;
      if (!row.comment.empty()) t.form.comments.push_back(row.comment);
    } else if (!a.reviewer_seat_no.empty() && pending_seen.insert(a.reviewer_seat_no).second) {
      // A reviewer with two open assignments is listed once, and one who has submitted only one of
      // the two is still listed.
      s.pending_reviewers.push_back(a.reviewer_seat_no);
    }
    // Moves the row away, so it has to stay after the last use of row.comment.
    s.reviewer_rows.push_back(std::move(row));
  }

  s.participation_rate = peerreview::Percent1(s.assignments_submitted, s.assignments_total);
  s.avg_score =
      total_count > 0 ? peerreview::Round1(static_cast<double>(total_sum) / total_count) : 0;
  for (auto& t : targets) {
    // A target is created by its first submitted review, which also raises review_count, so the
    // divisor is at least 1.
    t.form.avg_score = peerreview::Round1(static_cast<double>(t.sum) / t.form.review_count);
    s.target_summaries.push_back(std::move(t.form));
  }
  // Stable, so rows of one seat keep the order of the given list.
  std::stable_sort(s.reviewer_rows.begin(), s.reviewer_rows.end(),
                   [](const peerreview::ReviewerRow& x, const peerreview::ReviewerRow& y) {
                     return x.reviewer_seat_no < y.reviewer_seat_no;
                   });
  return s;
}

// The reads share no transaction, so a review submitted after the task was read can already be
// counted.
peerreview::Summary PeerReviewSummary(Store& store, int64_t task_id) {
  const PeerReviewTask task = GetPeerReviewTask(store, task_id);
  const std::vector<PeerReviewAssignment> list = ListPeerReviewAssignments(store, task_id);
  std::optional<std::map<std::string, std::string>> names;
  // Names are an extra: a failure to read them goes to SkipStep and ends here, while failures of
  // the two reads above reach the caller.
  try {
    names = StudentNamesBySessionID(store, task.session_id);
  } catch (const std::exception& e) {
    SkipStep("read student names", e, {{"session_id", task.session_id}});
    names.reset();  // the summary goes out without names
  }
  return BuildPeerReviewSummary(task, list, names ? &*names : nullptr);
}

// A submission without files has no key in the result, so lookups must allow for a missing one. A
// repeated ID does not repeat files, as ANY only tests membership.
std::map<int64_t, std::vector<PeerReviewTargetFile>> ListPeerReviewTargetFiles(
    Store& store, const std::vector<int64_t>& submission_ids) {
  std::map<int64_t, std::vector<PeerReviewTargetFile>> out;
  if (submission_ids.empty()) return out;
  std::vector<std::string> ids;
  for (int64_t id : submission_ids) ids.push_back(std::to_string(id));
  for (const auto& r :
       store.pool.Query("SELECT submission_id, file_role, bucket, object_key FROM submission_files"
                        " WHERE submission_id = ANY($1::bigint[]) ORDER BY id",
                        pg::ArrayLiteral(ids))) {
    out[r[0].as<int64_t>()].push_back(
        {r[1].as<std::string>(), r[2].as<std::string>(), r[3].as<std::string>()});
  }
  return out;
}

// closed_at stays unset while the task is open, and the times lose their fraction of a second.
peerreview::Task ToPeerReviewTaskDTO(const PeerReviewTask& t) {
  peerreview::Task f;
  f.id = t.id;
  f.session_id = t.session_id;
  f.status = t.status;
  f.assignment_mode = t.assignment_mode;
  f.anonymous = t.anonymous;
  f.display_mode = t.display_mode;
  f.assignments_per_reviewer = t.assignments_per_reviewer;
  f.rubric = peerreview::ParseRubric(t.rubric_snapshot);
  f.created_at = UnixSeconds(t.created_at);
  if (t.closed_at) f.closed_at = UnixSeconds(*t.closed_at);
  return f;
}

peerreview::Assignment ToPeerReviewAssignmentDTO(const PeerReviewAssignment& a) {
  peerreview::Assignment f;
  f.id = a.id;
  f.task_id = a.task_id;
  f.session_id = a.session_id;
  f.target_submission_id = a.target_submission_id;
  f.display_target_label = a.display_target_label;
  f.status = a.status;
  if (!a.rubric_scores.empty()) {
    // With exceptions turned off, broken JSON comes back as a discarded value and the scores are
    // left out, so one bad text does not fail the whole reply.
    peerreview::ojson v = peerreview::ojson::parse(a.rubric_scores, nullptr, false);
    if (!v.is_discarded()) f.rubric_scores = std::move(v);
  }
  f.comment = a.comment;
  f.total_score = a.total_score;
  if (a.submitted_at) f.submitted_at = UnixSeconds(*a.submitted_at);
  return f;
}

}  // namespace orvella::repository
