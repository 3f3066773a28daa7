/*
 * Stores a student's status on curriculum nodes together with the evidence events behind it, and
 * sums both up for a class. Input is trimmed, checked against fixed vocabularies and tied to the
 * class before anything is written. A state update may add an evidence event and an evidence event
 * may raise a state; the second path goes straight to the shared row writer, so the two do not
 * call each other in circles. In either direction the first write stands when the follow-up fails.
 * The class overview counts the same state rows against the active roster.
 */
#include "internal/repository/learning/learning_states.h"

#include <array>
#include <map>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/learning/learning_push.h"
#include "internal/repository/roster/org.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// One table serves as the list of accepted statuses, the rank in C++ and the rank in SQL, so these
// cannot drift apart. GetClassLearningOverview spells the statuses out itself and has to change
// along with it.
struct StatusRank {
  std::string_view status;
  int rank;
};
// "not_started" ranks with every unknown text; "remedial" ranks with "learning".
constexpr std::array<StatusRank, 5> kStatusRanks{
    {{"not_started", 1}, {"learning", 2}, {"remedial", 2}, {"practiced", 3}, {"mastered", 4}}};
constexpr std::array<std::string_view, 6> kEvidenceTypes{
    "teacher_note", "manual_score", "experiment", "quiz", "practice", "other"};
constexpr std::array<std::string_view, 3> kSources{"manual", "evidence", "system"};

constexpr char kDefaultEvidenceTitle[] = "教师更新学习状态";

// The SQL side casts this to double and divides by 1000000. Present-day values, around 1.7e15, lie
// below 2^53 (about 9.0e15), so the cast loses no microsecond.
int64_t MicrosOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Writes the state row in one statement and returns its ID. `evidence_at` is the row's new last
// evidence time (kept when none).
int64_t WriteLearningStateRow(Store& store, const LearningStateUpsert& in,
                              const std::string& status, const std::string& source,
                              const std::string& remark,
                              std::optional<int64_t> evidence_at_micros) {
  const std::string stored_rank = LearningStatusRankSQL("student_learning_states.status");
  const std::string new_rank = LearningStatusRankSQL("EXCLUDED.status");
  // The rank comparison runs inside the upsert, so it sees the row as stored at that moment,
  // without a separate read that another writer could overtake. `keep_higher` protects the status
  // alone: with "mastered" (4) stored and "learning" (2) coming in, the status stays, yet the
  // source, a given score and a non-empty remark are replaced. Equal ranks do not count as lower,
  // so "remedial" may replace "learning" and the reverse. A null score or evidence time keeps the
  // stored one.
  return store.pool
      .QueryRow(
          "INSERT INTO student_learning_states (org_class_id, org_student_id, textbook_id,"
          " semester_id, node_type, node_id, status, score, remark, source, last_evidence_at)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10,"
          "  to_timestamp($11::double precision / 1000000))"
          " ON CONFLICT ON CONSTRAINT student_learning_states_key DO UPDATE SET"
          "  status = CASE WHEN $12::boolean AND " +
              new_rank + " < " + stored_rank +
              " THEN student_learning_states.status ELSE EXCLUDED.status END,"
              "  source = EXCLUDED.source,"
              "  score = COALESCE(EXCLUDED.score, student_learning_states.score),"
              "  remark = CASE WHEN EXCLUDED.remark <> '' THEN EXCLUDED.remark"
              "   ELSE student_learning_states.remark END,"
              "  last_evidence_at = COALESCE(EXCLUDED.last_evidence_at,"
              "   student_learning_states.last_evidence_at),"
              "  updated_at = now()"
              " RETURNING id",
          in.org_class_id, in.org_student_id, in.textbook_id, in.semester_id, in.node_type,
          in.node_id, status, in.score, remark, source, evidence_at_micros, in.keep_higher)[0]
      .as<int64_t>();
}

LearningState GetLearningStateByID(Store& store, int64_t id) {
  pg::Result r = store.pool.Query(LearningStateSelectSQL() + " WHERE id = $1", id);
  if (r.empty()) throw NotFound();
  return ReadLearningState(r[0]);
}

}  // namespace

std::string NormalizeLearningStatus(std::string_view status) {
  std::string s = text::TrimSpace(status);
  // Blank means "not_started"; any other text has to match exactly, upper and lower case included.
  if (s.empty()) return "not_started";
  for (const StatusRank& r : kStatusRanks) {
    if (s == r.status) return s;
  }
  throw LearningRefused("invalid learning status");
}

std::string NormalizeLearningNodeType(std::string_view node_type) {
  std::string s = text::TrimSpace(node_type);
  if (s == "section" || s == "knowledge_point") return s;
  throw LearningRefused("invalid learning node");
}

std::string NormalizeLearningSource(std::string_view source) {
  std::string s = text::TrimSpace(source);
  for (std::string_view v : kSources) {
    if (s == v) return s;
  }
  // An unknown source is not refused like an unknown status or evidence type; it is recorded as
  // "manual".
  return "manual";
}

std::string NormalizeEvidenceType(std::string_view evidence_type) {
  std::string s = text::TrimSpace(evidence_type);
  for (std::string_view v : kEvidenceTypes) {
    if (s == v) return s;
  }
  throw LearningRefused("invalid evidence type");
}

// Expects a normalized status: nothing is trimmed or refused here, so " learning" ranks 1 like any
// unknown text.
int LearningStatusRank(std::string_view status) {
  for (const StatusRank& r : kStatusRanks) {
    if (status == r.status) return r.rank;
  }
  return 1;
}

std::string LearningStatusRankSQL(const std::string& expr) {
  // `expr` goes into the statement as it is, so it has to be a column or other SQL expression
  // written in code, not a value.
  std::string sql = "(CASE " + expr;
  for (const StatusRank& r : kStatusRanks) {
    sql += " WHEN '" + std::string(r.status) + "' THEN " + std::to_string(r.rank);
  }
  return sql + " ELSE 1 END)";
}

void CheckLearningScore(std::optional<double> score) {
  // The range test is negated on purpose: NaN fails both comparisons and is refused, whereas
  // testing for below or above the limits would let it pass. No score at all is accepted.
  if (score && !(*score >= kLearningScoreMin && *score <= kLearningScoreMax)) {
    throw LearningRefused("invalid score");
  }
}

void EnsureStudentInClass(Store& store, int64_t org_class_id, int64_t org_student_id) {
  // Only the pairing of student and class is tested, so a student who is no longer active still
  // passes, and an unknown ID is refused with the same text as a student of another class.
  if (store.pool
          .Query("SELECT 1 FROM org_students WHERE id = $1 AND org_class_id = $2", org_student_id,
                 org_class_id)
          .empty()) {
    throw LearningRefused("student not in class");
  }
}

LearningState UpsertStudentLearningState(Store& store, const LearningStateUpsert& input) {
  // The vocabulary and score checks come before the first query, and all checks before the write,
  // so a refused call leaves no trace in the tables.
  const std::string status = NormalizeLearningStatus(input.status);
  LearningStateUpsert in = input;
  in.node_type = NormalizeLearningNodeType(input.node_type);
  CheckLearningScore(in.score);
  EnsureStudentInClass(store, in.org_class_id, in.org_student_id);
  GetCurriculumTextbook(store, in.textbook_id);  // NotFound when missing
  const std::string source = NormalizeLearningSource(in.source);
  const std::string remark = text::TrimSpace(in.remark);
  std::optional<int64_t> evidence_at;
  // Without evidence this stays empty, and the upsert then keeps the last evidence time already
  // stored.
  if (in.write_evidence) evidence_at = MicrosOf(std::chrono::system_clock::now());
  const int64_t id = WriteLearningStateRow(store, in, status, source, remark, evidence_at);

  if (in.write_evidence) {
    try {
      // `bump_status` is left unset, so CreateLearningEvidence does not write the state row a
      // second time. That call also queues the class's learning push.
      LearningEvidenceInput ev;
      ev.org_class_id = in.org_class_id;
      ev.org_student_id = in.org_student_id;
      ev.textbook_id = in.textbook_id;
      ev.semester_id = in.semester_id;
      ev.node_type = in.node_type;
      ev.node_id = in.node_id;
      ev.evidence_type = "manual_score";
      const std::string title = text::TrimSpace(in.evidence_title);
      ev.title = title.empty() ? kDefaultEvidenceTitle : title;
      ev.detail = remark;
      ev.score = in.score;
      ev.created_by = in.created_by;
      CreateLearningEvidence(store, ev);
    } catch (const std::exception& e) {
      // the state stays written without its evidence line
      SkipStep("write state evidence", e, {{"org_student_id", in.org_student_id}});
    }
  }

  // Prefers the row as the student's listing gives it, matched on node type and ID since the two
  // types may share an ID. The read by ID below serves when the listing does not include the node.
  for (LearningState& s : ListStudentLearningStates(store, in.org_class_id, in.org_student_id,
                                                    in.textbook_id, in.semester_id)) {
    if (s.node_type == in.node_type && s.node_id == in.node_id) return std::move(s);
  }
  return GetLearningStateByID(store, id);
}

LearningEvidence CreateLearningEvidence(Store& store, const LearningEvidenceInput& in) {
  // These checks come before the insert and throw to the caller, unlike trouble with the bump
  // further down, which is only noted as a skipped step.
  EnsureStudentInClass(store, in.org_class_id, in.org_student_id);
  const std::string type = NormalizeEvidenceType(in.evidence_type);
  std::optional<std::string> node_type;
  if (in.node_type) node_type = NormalizeLearningNodeType(*in.node_type);
  CheckLearningScore(in.score);
  const auto occurred = in.occurred_at.value_or(std::chrono::system_clock::now());
  std::string title = text::TrimSpace(in.title);
  if (title.empty()) title = type;
  const std::string detail = text::TrimSpace(in.detail);
  // A payload that is missing or is no JSON object, such as an array or a number, is stored as
  // "{}", so the column receives an object from here in every case.
  const std::string payload =
      in.payload && in.payload->is_object() ? in.payload->dump() : std::string("{}");
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO learning_evidence_events (org_class_id, org_student_id,"
              " textbook_id, semester_id, node_type, node_id, evidence_type, title, detail,"
              " score, payload, occurred_at, created_by)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::jsonb,"
              "  to_timestamp($12::double precision / 1000000), $13) RETURNING id",
              in.org_class_id, in.org_student_id, in.textbook_id, in.semester_id, node_type,
              in.node_id, type, title, detail, in.score, payload, MicrosOf(occurred),
              in.created_by)[0]
          .as<int64_t>();

  const std::string bump = text::TrimSpace(in.bump_status);
  // A state row is keyed by textbook and node, so a bump without all three of these is passed over
  // silently and just the evidence is kept.
  if (!bump.empty() && in.textbook_id && node_type && in.node_id) {
    try {
      LearningStateUpsert up;
      up.org_class_id = in.org_class_id;
      up.org_student_id = in.org_student_id;
      up.textbook_id = *in.textbook_id;
      up.semester_id = in.semester_id;
      up.node_type = *node_type;
      up.node_id = *in.node_id;
      up.score = in.score;
      up.created_by = in.created_by;
      // Evidence may raise a status but not lower it: a bump to "practiced" (3) leaves a
      // "mastered" (4) node as it is.
      up.keep_higher = true;
      WriteLearningStateRow(store, up, NormalizeLearningStatus(bump), "evidence", detail,
                            MicrosOf(occurred));
    } catch (const std::exception& e) {
      // the evidence stays written; its state is left as it was (a bump status refused included)
      SkipStep("bump evidence state", e, {{"evidence_id", id}});
    }
  }
  // Reached whether or not the bump worked, so a new evidence row alone is enough to queue the
  // class.
  QueueLearningPush(store, in.org_class_id);
  return GetLearningEvidenceByID(store, id);
}

LearningEvidence GetLearningEvidenceByID(Store& store, int64_t evidence_id) {
  // The condition relies on the shared select naming the evidence table `ev`.
  pg::Result r = store.pool.Query(LearningEvidenceSelectSQL() + " WHERE ev.id = $1", evidence_id);
  if (r.empty()) throw NotFound();
  return ReadLearningEvidence(r[0]);
}

std::vector<LearningState> ListClassStudentLearningStates(Store& store, int64_t org_class_id,
                                                          int64_t org_student_id,
                                                          int64_t textbook_id,
                                                          std::optional<int64_t> semester_id) {
  // Adds the membership check that ListStudentLearningStates is not relied on to make, so a
  // student of another class is refused instead of yielding a list.
  EnsureStudentInClass(store, org_class_id, org_student_id);
  return ListStudentLearningStates(store, org_class_id, org_student_id, textbook_id, semester_id);
}

std::vector<LearningEvidence> ListLearningEvidence(Store& store, int64_t org_class_id,
                                                   int64_t org_student_id,
                                                   std::optional<int64_t> textbook_id,
                                                   int64_t limit) {
  // A student ID of 0 or less asks for the whole class; there is no membership to check then, and
  // the statement drops its student condition by the same test.
  if (org_student_id > 0) EnsureStudentInClass(store, org_class_id, org_student_id);
  // A limit out of range falls back to 50 and is not clamped: 500 gives 50 rows, not 200.
  if (limit < 1 || limit > 200) limit = 50;
  std::vector<LearningEvidence> out;
  for (const pg::Row& r : store.pool.Query(
           LearningEvidenceSelectSQL() +
               " WHERE ev.org_class_id = $1 AND ($2::bigint <= 0 OR ev.org_student_id = $2)"
               "  AND ($3::bigint IS NULL OR ev.textbook_id = $3)"
               " ORDER BY ev.occurred_at DESC, ev.id DESC LIMIT $4",
           org_class_id, org_student_id, textbook_id, limit)) {
    out.push_back(ReadLearningEvidence(r));
  }
  return out;
}

std::vector<ClassLearningNodeStat> WeakestLearningNodes(std::vector<ClassLearningNodeStat> nodes) {
  for (size_t k = 0; k < nodes.size(); ++k) {
    for (size_t l = k + 1; l < nodes.size(); ++l) {
      if (nodes[l].mastery_rate < nodes[k].mastery_rate) std::swap(nodes[k], nodes[l]);
    }
  }
  if (nodes.size() > 5) nodes.resize(5);
  return nodes;
}

ClassLearningOverview GetClassLearningOverview(Store& store, int64_t org_class_id,
                                               int64_t textbook_id,
                                               std::optional<int64_t> semester_id) {
  // Called for its exception alone; the class itself is not used.
  GetOrgClass(store, org_class_id);  // NotFound when missing
  const CurriculumTextbook textbook = GetCurriculumTextbook(store, textbook_id);
  ClassLearningOverview out;
  out.textbook_id = textbook_id;
  out.textbook_name = textbook.name;
  // The mode picks the node type for both the node list and the count query; the two have to
  // agree, because the counts are joined to the nodes by ID only.
  out.node_mode = ResolveLearningNodeMode(store, textbook_id);
  const int64_t n =
      store.pool
          .QueryRow("SELECT COUNT(*) FROM org_students WHERE org_class_id = $1 AND is_active",
                    org_class_id)[0]
          .as<int64_t>();
  out.student_count = n;
  const std::vector<LearningNode> nodes = ListLearningNodes(store, textbook_id, out.node_mode);

  struct Counts {
    int64_t not_started = 0, learning = 0, practiced = 0, mastered = 0, remedial = 0, covered = 0;
  };
  std::map<int64_t, Counts> counts;
  // A class without active students skips the query but still lists its nodes, with all figures 0.
  if (n > 0) {
    // The join limits the rows to active students now in the class, the same people `n` counts, so
    // rows left by others cannot push a rate up. IS NOT DISTINCT FROM makes a null semester match
    // rows without a semester, where "=" would match none.
    for (const pg::Row& r : store.pool.Query(
             "SELECT st.node_id,"
             " COUNT(*) FILTER (WHERE st.status = 'not_started'),"
             " COUNT(*) FILTER (WHERE st.status = 'learning'),"
             " COUNT(*) FILTER (WHERE st.status = 'practiced'),"
             " COUNT(*) FILTER (WHERE st.status = 'mastered'),"
             " COUNT(*) FILTER (WHERE st.status = 'remedial'),"
             " COUNT(*) FILTER (WHERE st.status <> 'not_started')"
             " FROM student_learning_states st"
             " JOIN org_students os ON os.id = st.org_student_id"
             "  AND os.org_class_id = $1 AND os.is_active"
             " WHERE st.org_class_id = $1 AND st.textbook_id = $2 AND st.node_type = $3"
             "  AND st.semester_id IS NOT DISTINCT FROM $4::bigint"
             " GROUP BY st.node_id",
             org_class_id, textbook_id, out.node_mode, semester_id)) {
      counts[r[0].as<int64_t>()] =
          Counts{r[1].as<int64_t>(), r[2].as<int64_t>(), r[3].as<int64_t>(),
                 r[4].as<int64_t>(), r[5].as<int64_t>(), r[6].as<int64_t>()};
    }
  }

  int64_t total_mastered = 0, total_covered = 0, total_students = 0;
  for (const LearningNode& node : nodes) {
    ClassLearningNodeStat st;
    st.textbook_id = textbook_id;
    st.textbook_name = textbook.name;
    st.node_type = node.node_type;
    st.node_id = node.node_id;
    st.node_title = node.node_title;
    st.unit_title = node.unit_title;
    st.seq = node.seq;
    st.unit_seq = node.unit_seq;
    st.student_count = n;
    // Holds for a node without any state row: the whole class has yet to start it.
    st.not_started = n;
    if (auto it = counts.find(node.node_id); it != counts.end()) {
      const Counts& c = it->second;
      st.not_started = c.not_started;
      st.learning = c.learning;
      st.practiced = c.practiced;
      st.mastered = c.mastered;
      st.remedial = c.remedial;
      st.covered_count = c.covered;
      // Students without a row count as not started. With n = 30 and 2 "not_started", 4 "learning"
      // and 6 "mastered" rows, the sum is 12, and the missing 18 raise not_started to 20.
      // `covered` stays out of the sum because it already includes the touched statuses.
      const int64_t sum = c.not_started + c.learning + c.practiced + c.mastered + c.remedial;
      if (sum < n) st.not_started += n - sum;
    }
    if (n > 0) {
      st.coverage_rate = static_cast<double>(st.covered_count) / static_cast<double>(n);
      st.mastery_rate = static_cast<double>(st.mastered) / static_cast<double>(n);
    }
    total_mastered += st.mastered;
    total_covered += st.covered_count;
    // The class is added once per node, so the overall rate is over student and node pairs: 30
    // students with 6 and 12 mastered on two nodes give 18 / 60 = 0.3.
    total_students += n;
    out.nodes.push_back(std::move(st));
  }
  if (total_students > 0) {
    out.mastery_rate = static_cast<double>(total_mastered) / static_cast<double>(total_students);
    out.coverage_rate = static_cast<double>(total_covered) / static_cast<double>(total_students);
  }
  out.node_count = static_cast<int64_t>(out.nodes.size());
  out.weak_nodes = WeakestLearningNodes(out.nodes);
  return out;
}

BatchLearningStatesResult BatchUpsertLearningStates(
    Store& store, int64_t org_class_id, int64_t textbook_id, std::optional<int64_t> semester_id,
    const std::vector<BatchLearningStateItem>& items, bool write_evidence,
    std::optional<int64_t> created_by) {
  // Items are written one by one in the given order with no transaction around them. If the third
  // of five is refused, `applied` is 2, the first two stay written and the last two are not tried;
  // `applied` is thus also the index of the item that failed.
  BatchLearningStatesResult out;
  for (const BatchLearningStateItem& item : items) {
    LearningStateUpsert in;
    in.org_class_id = org_class_id;
    in.org_student_id = item.org_student_id;
    in.textbook_id = textbook_id;
    in.semester_id = semester_id;
    in.node_type = item.node_type;
    in.node_id = item.node_id;
    in.status = item.status;
    in.score = item.score;
    in.remark = item.remark;
    in.source = "manual";
    in.write_evidence = write_evidence;
    in.evidence_title = "批量评价";
    in.created_by = created_by;
    // Only refusals and missing records end up in `error`; other exceptions, such as a failed
    // state write, leave the function, and the count of applied items is lost with them.
    try {
      UpsertStudentLearningState(store, in);
    } catch (const LearningRefused& e) {
      out.error = e.what();
      return out;
    } catch (const NotFound& e) {
      out.error = e.what();
      return out;
    }
    ++out.applied;
  }
  return out;
}

}  // namespace orvella::repository
