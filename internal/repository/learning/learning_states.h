// Class learning: one state per rostered student, textbook, curriculum node and semester (no
// semester is a value of its own), and the append-only log of learning evidence.
//
// The records are the roster's LearningState and LearningEvidence (roster/student_learning.h),
// whose reply forms are roster/student_learning_json.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

// A documented refusal of a learning write or read; what() is the reply text ("student not in
// class", "invalid learning status", "invalid learning node", "invalid evidence type",
// "textbook_id required", "class/node required", "invalid score").
class LearningRefused : public Refusal {
 public:
  explicit LearningRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// Trimmed; empty is "not_started"; anything outside "not_started", "learning", "practiced",
// "mastered", "remedial" throws LearningRefused "invalid learning status". No case folding.
std::string NormalizeLearningStatus(std::string_view status);
// Trimmed; "section" or "knowledge_point", else LearningRefused "invalid learning node".
std::string NormalizeLearningNodeType(std::string_view node_type);
// Trimmed; "manual", "evidence" or "system"; anything else is "manual".
std::string NormalizeLearningSource(std::string_view source);
// Trimmed; one of the six evidence types, else LearningRefused "invalid evidence type".
std::string NormalizeEvidenceType(std::string_view evidence_type);
// The order the no-downgrade rule keeps: "learning" and "remedial" 2, "practiced" 3, "mastered"
// 4, anything else 1.
int LearningStatusRank(std::string_view status);
// The same rank as an SQL expression over `expr`.
std::string LearningStatusRankSQL(const std::string& expr);

// The scale of learning scores, of states and evidence alike.
inline constexpr int kLearningScoreMin = 0;
inline constexpr int kLearningScoreMax = 100;
// LearningRefused "invalid score" for a score outside the scale; no score passes.
void CheckLearningScore(std::optional<double> score);

// LearningRefused "student not in class" unless a rostered student with that ID is in the class
// (active or not).
void EnsureStudentInClass(Store& store, int64_t org_class_id, int64_t org_student_id);

struct LearningStateUpsert {
  int64_t org_class_id = 0;
  int64_t org_student_id = 0;
  int64_t textbook_id = 0;
  std::optional<int64_t> semester_id;
  std::string node_type;
  int64_t node_id = 0;
  std::string status;
  std::optional<double> score;
  std::string remark;
  std::string source;
  bool write_evidence = false;
  std::string evidence_title;
  std::optional<int64_t> created_by;
  bool keep_higher = false;  // never lower the rank of a stored status
};

// Writes the state of (student, textbook, node, semester) in one statement: a new row, or the
// stored one updated (status and source replaced, the score only when given, the remark only when
// not empty, the class and created_at kept; under keep_higher the stored status stays when it
// ranks higher, compared under the row's lock). With write_evidence the row's last evidence time
// is now and a "manual_score" line follows (best effort). Returns the state as the student's
// listing shows it, or the bare row when its node is not listed. LearningRefused for the
// vocabularies, the score and the class, before anything is written; NotFound for a missing
// textbook.
LearningState UpsertStudentLearningState(Store& store, const LearningStateUpsert& in);

struct LearningEvidenceInput {
  int64_t org_class_id = 0;
  int64_t org_student_id = 0;
  std::optional<int64_t> textbook_id;
  std::optional<int64_t> semester_id;
  std::optional<std::string> node_type;
  std::optional<int64_t> node_id;
  std::string evidence_type;
  std::string title;
  std::string detail;
  std::optional<double> score;
  std::optional<nlohmann::json> payload;                             // an object; {} when none
  std::optional<std::chrono::system_clock::time_point> occurred_at;  // now when none
  std::optional<int64_t> created_by;
  std::string bump_status;  // empty: no state change
};

// Appends one evidence line. With a bump status and textbook, node type and node ID, the node's
// state takes that status unless the stored one ranks higher (source "evidence", the line's score
// and detail, last evidence time = the line's time); the bump is best effort. Returns the line
// with its display fields. LearningRefused for the class, the evidence type, the node type and
// the score, before anything is written. While the learning record push is on (enabled, with an
// endpoint), the line then queues its class's push (QueueLearningPush, best effort).
LearningEvidence CreateLearningEvidence(Store& store, const LearningEvidenceInput& in);

// One line with its display fields. Throws NotFound.
LearningEvidence GetLearningEvidenceByID(Store& store, int64_t evidence_id);

// The student's state on every node of the textbook for the semester, after the class check.
// LearningRefused "student not in class"; NotFound for a missing textbook.
std::vector<LearningState> ListClassStudentLearningStates(Store& store, int64_t org_class_id,
                                                          int64_t org_student_id,
                                                          int64_t textbook_id,
                                                          std::optional<int64_t> semester_id);

// The class's evidence, newest first (occurred time, then ID), of one student when above 0 and of
// one textbook when given; `limit` from 1 to 200, else 50. No semester filter.
std::vector<LearningEvidence> ListLearningEvidence(Store& store, int64_t org_class_id,
                                                   int64_t org_student_id,
                                                   std::optional<int64_t> textbook_id,
                                                   int64_t limit);

struct ClassLearningNodeStat {
  int64_t textbook_id = 0;
  std::string textbook_name;
  std::string node_type;
  int64_t node_id = 0;
  std::string node_title;
  std::string unit_title;
  int64_t seq = 0;
  int64_t unit_seq = 0;
  int64_t student_count = 0;
  int64_t not_started = 0;
  int64_t learning = 0;
  int64_t practiced = 0;
  int64_t mastered = 0;
  int64_t remedial = 0;
  int64_t covered_count = 0;
  double mastery_rate = 0;
  double coverage_rate = 0;
};

struct ClassLearningOverview {
  int64_t textbook_id = 0;
  std::string textbook_name;
  std::string node_mode;
  int64_t student_count = 0;
  int64_t node_count = 0;
  double mastery_rate = 0;
  double coverage_rate = 0;
  std::vector<ClassLearningNodeStat> weak_nodes;  // the five lowest mastery rates
  std::vector<ClassLearningNodeStat> nodes;       // in curriculum order
};

// The class's active students on every node of the textbook for the semester; students without
// a row count as not started. NotFound for a missing class or textbook.
ClassLearningOverview GetClassLearningOverview(Store& store, int64_t org_class_id,
                                               int64_t textbook_id,
                                               std::optional<int64_t> semester_id);

// The five weakest of `nodes` by mastery rate, ordered by an exchange sort (ties keep the order
// that sort leaves).
std::vector<ClassLearningNodeStat> WeakestLearningNodes(std::vector<ClassLearningNodeStat> nodes);

struct BatchLearningStateItem {
  int64_t org_student_id = 0;
  std::string node_type;
  int64_t node_id = 0;
  std::string status;
  std::string remark;
  std::optional<double> score;
};

struct BatchLearningStatesResult {
  int64_t applied = 0;
  std::optional<std::string> error;  // the text of the item that failed; none when all applied
};

// Sets each item's state in order (source "manual", evidence title "批量评价", no keep-higher).
// The first failure stops the batch; items before it stay written.
BatchLearningStatesResult BatchUpsertLearningStates(
    Store& store, int64_t org_class_id, int64_t textbook_id, std::optional<int64_t> semester_id,
    const std::vector<BatchLearningStateItem>& items, bool write_evidence,
    std::optional<int64_t> created_by);

}  // namespace orvella::repository
