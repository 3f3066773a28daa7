/*
 * Keeps the upper node's record of which exam task was published to which child school, and in
 * which version. Publishing inserts rows with rising versions per pair of task and school; listing
 * the pending ones builds full items from the task's tables; marking moves them from pending to
 * delivered. Listing does not change the status, so an item is offered again until
 * MarkExamTaskPublicationsDelivered is called for it. The row readers work by column position and
 * depend on the order of their select lists.
 */
#include "internal/repository/nodesync/exam_task_publications.h"

#include <algorithm>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_admission.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order must match the indexes in ScanPublication. Each name carries the alias p, so a
// statement that uses this list has to call the table p, including the inserts that return it.
const std::string kColumns = "p.id, p.exam_task_id, p.school_id, p.version, p.status, " +
                             pg::Micros("p.published_at") + ", " + pg::Micros("p.delivered_at");

// Fills the seven kColumns fields. The task and school names stay empty here, and callers that
// know them set them afterwards.
ExamTaskPublication ScanPublication(const pg::Row& r) {
  ExamTaskPublication p;
  p.id = r[0].as<int64_t>();
  p.exam_task_id = r[1].as<int64_t>();
  p.school_id = r[2].as<int64_t>();
  p.version = r[3].as<int>();
  p.status = r[4].as<std::string>();
  p.published_at = pg::Time(r[5]);
  p.delivered_at = pg::OptTime(r[6]);
  return p;
}

// Decides whether a school's policy is blank enough for the task's own to stand. The comparison is
// textual: " {} " counts as empty after trimming, while "{ }" does not.
bool EmptyDoc(const std::string& raw) {
  const std::string t = text::TrimSpace(raw);
  return t.empty() || t == "null" || t == "{}";
}

// The four sub-lists of one task, each in one statement.
std::vector<syncproto::ExamTaskPaperItem> Papers(Store& store, int64_t task_id) {
  // The ID settles equal sort_order values, so repeated deliveries list papers in the same order.
  std::vector<syncproto::ExamTaskPaperItem> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT paper_subject, question_bank_id, sort_order FROM exam_task_papers"
                        " WHERE exam_task_id = $1 ORDER BY sort_order, id",
                        task_id)) {
    out.push_back({.paper_subject = r[0].as<std::string>(),
                   .upper_question_bank_id = r[1].as<int64_t>(),
                   .sort_order = r[2].as<int64_t>()});
  }
  return out;
}

std::vector<syncproto::ExamTaskGroupItem> Groups(Store& store, int64_t task_id) {
  std::vector<syncproto::ExamTaskGroupItem> out;
  // The lateral subquery picks one draw-staff row per group, the one with the lowest ID, so a
  // group with several staff is not repeated. Both left joins keep a group without staff, whose
  // username is then empty. The username travels along because the importing node finds its own
  // user by name.
  for (const pg::Row& r : store.pool.Query(
           "SELECT g.id, g.name, g.grade, g.class_name, COALESCE(g.paper_subject, ''), " +
               pg::Micros("g.plan_start_at") + ", " + pg::Micros("g.plan_end_at") +
               ", ds.user_id, COALESCE(u.username, ''), g.sort_order, g.remark"
               " FROM exam_groups g"
               " LEFT JOIN LATERAL (SELECT d.user_id FROM exam_group_draw_staff d"
               " WHERE d.exam_group_id = g.id ORDER BY d.id LIMIT 1) ds ON true"
               " LEFT JOIN users u ON u.id = ds.user_id"
               " WHERE g.exam_task_id = $1 ORDER BY g.sort_order, g.id",
           task_id)) {
    out.push_back({.external_group_id = r[0].as<int64_t>(),
                   .name = r[1].as<std::string>(),
                   .grade = r[2].as<std::string>(),
                   .class_name = r[3].as<std::string>(),
                   .paper_subject = r[4].as<std::string>(),
                   .plan_start_at = pg::OptTime(r[5]),
                   .plan_end_at = pg::OptTime(r[6]),
                   .draw_staff_user_id = pg::Int(r[7]),
                   .draw_staff_username = r[8].as<std::string>(),
                   .sort_order = r[9].as<int64_t>(),
                   .remark = r[10].as<std::string>()});
  }
  return out;
}

std::vector<syncproto::ExamTaskSeatPlanItem> SeatPlans(Store& store, int64_t task_id) {
  std::vector<syncproto::ExamTaskSeatPlanItem> out;
  // Plans refer to groups by this node's group ID, the same value that Groups sends as
  // external_group_id, which lets the receiver join the two lists.
  for (const pg::Row& r : store.pool.Query(
           "SELECT exam_group_id, seat_no, question_bank_id, remark FROM exam_group_seat_plans"
           " WHERE exam_task_id = $1 ORDER BY exam_group_id, seat_no",
           task_id)) {
    out.push_back({.external_group_id = r[0].as<int64_t>(),
                   .seat_no = r[1].as<std::string>(),
                   .upper_question_bank_id = pg::Int(r[2]),
                   .remark = r[3].as<std::string>()});
  }
  return out;
}

std::vector<syncproto::ExamTaskCandidateItem> Candidates(Store& store, int64_t task_id) {
  // Sends candidates of every exam site; the importing node keeps its own. A candidate without a
  // group gets group ID 0, since the field it is read into is a plain integer.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(exam_group_id, 0), student_no, name, grade, class_name, exam_site_name,"
      " home_school_name, id_card_no, registration_no, admission_ticket_no, student_record_no,"
      " gender, ethnicity, exam_subject, photo_object_key, remark FROM exam_candidates"
      " WHERE exam_task_id = $1 ORDER BY id",
      task_id);
  std::vector<syncproto::ExamTaskCandidateItem> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    out.push_back({.external_group_id = r[0].as<int64_t>(),
                   .student_no = r[1].as<std::string>(),
                   .name = r[2].as<std::string>(),
                   .grade = r[3].as<std::string>(),
                   .class_name = r[4].as<std::string>(),
                   .exam_site_name = r[5].as<std::string>(),
                   .home_school_name = r[6].as<std::string>(),
                   .id_card_no = r[7].as<std::string>(),
                   .registration_no = r[8].as<std::string>(),
                   .admission_ticket_no = r[9].as<std::string>(),
                   .student_record_no = r[10].as<std::string>(),
                   .gender = r[11].as<std::string>(),
                   .ethnicity = r[12].as<std::string>(),
                   .exam_subject = r[13].as<std::string>(),
                   .photo_object_key = r[14].as<std::string>(),
                   .remark = r[15].as<std::string>()});
  }
  return out;
}

}  // namespace

// Names and codes are left out when empty, as they are after CreateExamTaskPublication, which does
// not set them. The delivered_at key appears only once a delivery time exists.
web::ojson ToJSON(const ExamTaskPublication& p) {
  web::ojson j = {{"id", p.id}, {"exam_task_id", p.exam_task_id}};
  if (!p.exam_task_name.empty()) j["exam_task_name"] = p.exam_task_name;
  j["school_id"] = p.school_id;
  if (!p.school_code.empty()) j["school_code"] = p.school_code;
  if (!p.school_name.empty()) j["school_name"] = p.school_name;
  j["version"] = p.version;
  j["status"] = p.status;
  j["published_at"] = text::FormatRFC3339Nano(p.published_at);
  if (p.delivered_at) j["delivered_at"] = text::FormatRFC3339Nano(*p.delivered_at);
  return j;
}

// The first version is 1, because an empty history counts as 0; after versions 1 and 2 the result
// is 3. This only reads: the number is taken when a row with it is inserted.
int GetNextExamTaskVersion(Store& store, int64_t exam_task_id, int64_t school_id) {
  return store.pool
      .QueryRow(
          "SELECT COALESCE(MAX(version), 0) + 1 FROM exam_task_publications"
          " WHERE exam_task_id = $1 AND school_id = $2",
          exam_task_id, school_id)[0]
      .as<int>();
}

ExamTaskPublication CreateExamTaskPublication(Store& store, int64_t exam_task_id, int64_t school_id,
                                              int version) {
  // The insert names three columns, so the ID, status and publishing time in the result come from
  // the table itself through RETURNING.
  return ScanPublication(store.pool.QueryRow(
      "INSERT INTO exam_task_publications AS p (exam_task_id, school_id, version)"
      " VALUES ($1, $2, $3) RETURNING " +
          kColumns,
      exam_task_id, school_id, version));
}

std::vector<ExamTaskPublication> PublishExamTaskToSchools(
    Store& store, int64_t exam_task_id, const std::string& exam_task_name,
    const std::vector<RegisteredSchool>& targets) {
  // No targets means no transaction and an empty result.
  if (targets.empty()) return {};
  std::vector<int64_t> ids;
  for (const RegisteredSchool& t : targets) ids.push_back(t.id);
  const std::string list = pg::IntArrayLiteral(ids);
  std::vector<ExamTaskPublication> out;
  store.pool.WithTx([&](pg::Work& tx) {
    // Clearing first makes the body repeatable: rows collected by an earlier run of it would
    // otherwise remain in the list.
    out.clear();
    // One lock per pair of task and child, taken in child order and held to the commit.
    pg::Exec(tx,
             "SELECT pg_advisory_xact_lock(hashtextextended('exam_task_publication:' ||"
             " $1::text || ':' || x.s::text, 0)) FROM (SELECT DISTINCT u.s FROM"
             " unnest($2::bigint[]) AS u(s) ORDER BY u.s) x",
             exam_task_id, list);
    // Runs as a separate statement after the locks. Under PostgreSQL's default isolation it then
    // sees versions committed by an earlier lock holder, so MAX is current. Row_number gives a
    // school that is listed twice two versions: for targets 4, 9, 4, with version 2 the highest
    // for school 4 and none for school 9, the rows get versions 3, 1 and 4.
    pg::Result rows = pg::Exec(
        tx,
        "WITH t AS (SELECT u.s AS school_id, u.ord FROM unnest($2::bigint[]) WITH ORDINALITY"
        " AS u(s, ord)), n AS (SELECT t.school_id, t.ord, (COALESCE((SELECT MAX(q.version)"
        " FROM exam_task_publications q WHERE q.exam_task_id = $1 AND q.school_id ="
        " t.school_id), 0) + row_number() OVER (PARTITION BY t.school_id ORDER BY t.ord))::int"
        " AS version FROM t) INSERT INTO exam_task_publications AS p (exam_task_id, school_id,"
        " version) SELECT $1, n.school_id, n.version FROM n ORDER BY n.ord RETURNING " +
            kColumns,
        exam_task_id, list);
    for (const auto& r : rows) out.push_back(ScanPublication(r));
  });
  // IDs follow the insert order, which is the target order.
  std::sort(out.begin(), out.end(),
            [](const ExamTaskPublication& a, const ExamTaskPublication& b) { return a.id < b.id; });
  // Pairs rows with targets by index, which is right only after the sort by ID, since RETURNING
  // promises no order. The insert makes one row per list entry, duplicates included, so row i
  // belongs to targets[i].
  for (size_t i = 0; i < out.size() && i < targets.size(); ++i) {
    out[i].exam_task_name = exam_task_name;
    out[i].school_code = targets[i].school_code;
    out[i].school_name = targets[i].name;
  }
  return out;
}

std::vector<ExamTaskPublication> ListExamTaskPublications(Store& store, int64_t exam_task_id) {
  // An exam_task_id of 0 or less lists the publications of all tasks. The left join keeps a
  // publication whose task row is gone, with an empty name, while the inner join requires the
  // school to be registered.
  pg::Result rows = store.pool.Query(
      "SELECT " + kColumns +
          ", COALESCE(t.name, ''), s.school_code, s.name"
          " FROM exam_task_publications p JOIN registered_schools s ON s.id = p.school_id"
          " LEFT JOIN exam_tasks t ON t.id = p.exam_task_id"
          " WHERE ($1 <= 0 OR p.exam_task_id = $1)"
          " ORDER BY p.published_at DESC, p.id DESC LIMIT $2",
      exam_task_id, kExamTaskPublicationListLimit);
  std::vector<ExamTaskPublication> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    ExamTaskPublication p = ScanPublication(r);
    // Indexes 7 to 9 are the columns added after the seven of kColumns; a column added to kColumns
    // moves them.
    p.exam_task_name = r[7].as<std::string>();
    p.school_code = r[8].as<std::string>();
    p.school_name = r[9].as<std::string>();
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<syncproto::ExamTaskItem> ListPendingExamTasksForSchool(Store& store,
                                                                   int64_t school_id) {
  // Oldest first matters to the receiver, which ignores a version not newer than the one it
  // applied. A task without an experiment is held back and its publication stays pending, because
  // the experiment ID is sent as upper_template_id and the importer needs it to find its local
  // copy. Task data is read now rather than at publishing time, so an edit made in between is
  // included in the item.
  pg::Result rows = store.pool.Query(
      "SELECT p.id, p.version, " + pg::Micros("p.published_at") +
          ", t.id, t.name, t.subject, t.grade_level, t.remark, t.experiment_id,"
          " t.duration_minutes, " +
          pg::Micros("t.plan_start_at") + ", " + pg::Micros("t.plan_end_at") +
          ", COALESCE(NULLIF(t.identity_auth_mode, ''), 'none'), COALESCE(t.organizer, ''),"
          " COALESCE(NULLIF(t.exam_type, ''), 'experimental'),"
          " COALESCE(t.admission_mode, 'preplanned'),"
          " COALESCE(t.schedule_policy_json::text, '{}'), t.question_bank_id"
          " FROM exam_task_publications p JOIN exam_tasks t ON t.id = p.exam_task_id"
          " WHERE p.school_id = $1 AND p.status = 'pending' AND t.experiment_id IS NOT NULL"
          " ORDER BY p.published_at, p.id",
      school_id);
  std::vector<syncproto::ExamTaskItem> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    syncproto::ExamTaskItem it;
    it.publication_id = r[0].as<int64_t>();
    it.version = r[1].as<int>();
    it.published_at = pg::Time(r[2]);
    it.upper_exam_task_id = r[3].as<int64_t>();
    it.name = r[4].as<std::string>();
    it.subject = r[5].as<std::string>();
    it.grade_level = r[6].as<std::string>();
    it.remark = r[7].as<std::string>();
    it.upper_template_id = r[8].as<int64_t>();
    it.duration_minutes = r[9].as<int64_t>();
    it.plan_start_at = pg::OptTime(r[10]);
    it.plan_end_at = pg::OptTime(r[11]);
    it.identity_auth_mode = r[12].as<std::string>();
    it.organizer = r[13].as<std::string>();
    it.exam_type = r[14].as<std::string>();
    it.admission_mode = NormalizeAdmissionMode(r[15].as<std::string>());
    it.admission_mode_locked = true;
    it.schedule_policy_json = r[16].as<std::string>();
    it.upper_question_bank_id = pg::Int(r[17]);
    // A school's participation overrides the admission mode, but its policy only when it is not
    // blank. With a policy of "{}" the item takes the school's mode and keeps the task's policy. A
    // failed read affects this item alone and does not stop the list.
    try {
      const ExamSchoolParticipation part =
          GetExamSchoolParticipationBySchool(store, it.upper_exam_task_id, school_id);
      it.admission_mode = NormalizeAdmissionMode(part.admission_mode);
      if (!EmptyDoc(part.policy_json)) it.schedule_policy_json = part.policy_json;
    } catch (const std::exception& e) {
      SkipStep("read school participation", e, {{"upper_exam_task_id", it.upper_exam_task_id}});
      // No participation (or it cannot be read): the task's own mode and policy stand.
    }
    // Four more queries per item, on top of the participation read, so the cost grows with the
    // number of pending publications and not with the number of candidates.
    it.papers = Papers(store, it.upper_exam_task_id);
    it.groups = Groups(store, it.upper_exam_task_id);
    it.seat_plans = SeatPlans(store, it.upper_exam_task_id);
    it.candidates = Candidates(store, it.upper_exam_task_id);
    out.push_back(std::move(it));
  }
  return out;
}

void MarkExamTaskPublicationsDelivered(Store& store, int64_t school_id,
                                       const std::vector<int64_t>& publication_ids) {
  // An empty list needs no statement.
  if (publication_ids.empty()) return;
  // The status test makes a repeated call harmless: a row already delivered keeps its first
  // delivered_at. IDs that belong to another school match nothing and are ignored without an
  // error.
  store.pool.Exec(
      "UPDATE exam_task_publications SET status = 'delivered', delivered_at = now()"
      " WHERE school_id = $1 AND status = 'pending' AND id = ANY($2::bigint[])",
      school_id, pg::IntArrayLiteral(publication_ids));
}

void VerifyPendingExamTaskPublication(Store& store, int64_t publication_id, int64_t school_id,
                                      int64_t exam_task_id) {
  // All three IDs must belong to the same pending row. A wrong school, a wrong task and a
  // publication already delivered give the same NotFound, so the caller cannot tell them apart.
  if (store.pool
          .Query("SELECT 1 FROM exam_task_publications WHERE id = $1 AND school_id = $2"
                 " AND exam_task_id = $3 AND status = 'pending'",
                 publication_id, school_id, exam_task_id)
          .empty()) {
    throw NotFound();
  }
}

bool ExamTaskPublishedTo(Store& store, int64_t exam_task_id, int64_t school_id) {
  // The status is not tested, so a delivered publication counts as well as a pending one. LIMIT 1
  // is enough because only existence matters, however many versions there are.
  return !store.pool
              .Query(
                  "SELECT 1 FROM exam_task_publications WHERE exam_task_id = $1"
                  " AND school_id = $2 LIMIT 1",
                  exam_task_id, school_id)
              .empty();
}

}  // namespace orvella::repository
