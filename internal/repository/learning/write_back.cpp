/*
 * Turns a finished submission or class quiz into learning evidence for the student behind it. Work
 * is first traced to a student identity, then to that identity's active roster rows, and each row
 * gets its own lines. A submission writes a class line first, then lines for the curriculum nodes
 * linked to its experiment; without such nodes it may instead pick one node by comparing the
 * experiment name with unit and node titles. Evidence lines go through TryEvidence, so one refused
 * line does not hold back the rest.
 */
#include "internal/repository/learning/write_back.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/mastery_rules.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/student_learning.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Characters (code points) of a UTF-8 text.
int64_t Chars(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-character Chinese
  // word of six bytes counts as 2.
  int64_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The search resumes after the inserted text, so a replacement containing the searched text is not
// replaced again. The searched text must not be empty: an empty one matches at each position and
// the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

struct RosterRow {
  int64_t org_student_id = 0;
  int64_t org_class_id = 0;
};

// One identity can have several active rows, for example in two classes, and callers write
// evidence for each. Ordering by id keeps the sequence of writes stable.
std::vector<RosterRow> ActiveRosterRows(Store& store, int64_t identity_id) {
  std::vector<RosterRow> out;
  for (const pg::Row& r : store.pool.Query("SELECT id, org_class_id FROM org_students"
                                           " WHERE student_identity_id = $1 AND is_active"
                                           " ORDER BY id",
                                           identity_id)) {
    out.push_back({r[0].as<int64_t>(), r[1].as<int64_t>()});
  }
  return out;
}

// A candidate that is not linked to an identity, whether null or 0, gives none just like an
// unknown id, so callers need a single check.
std::optional<int64_t> CandidateIdentity(Store& store, int64_t candidate_id) {
  if (candidate_id < 1) return std::nullopt;
  pg::Result r = store.pool.Query(
      "SELECT student_identity_id FROM exam_candidates"
      " WHERE id = $1 AND student_identity_id > 0",
      candidate_id);
  if (r.empty()) return std::nullopt;
  return r[0][0].as<int64_t>();
}

// One knowledge point linked to an experiment, with both ids a line may need: the textbook's node
// mode decides later whether the point or its section is tracked. The section is optional because
// a point may have none.
struct LinkedNode {
  int64_t kp_id = 0;
  std::optional<int64_t> section_id;
  int64_t textbook_id = 0;
};

// A disabled knowledge point or unit drops its link here. An experiment whose links are all
// disabled therefore counts as unlinked and becomes a candidate for the weak match.
std::vector<LinkedNode> ExperimentLinkedNodes(Store& store, int64_t experiment_id) {
  std::vector<LinkedNode> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT k.id, k.section_id, u.textbook_id FROM curriculum_kp_experiments l"
                        " JOIN curriculum_knowledge_points k ON k.id = l.knowledge_point_id"
                        " JOIN curriculum_units u ON u.id = k.chapter_id"
                        " WHERE l.experiment_id = $1 AND k.enabled AND u.enabled"
                        " ORDER BY l.sort_order, l.id",
                        experiment_id)) {
    out.push_back({r[0].as<int64_t>(), pg::OptInt(r[1]), r[2].as<int64_t>()});
  }
  return out;
}

void TryEvidence(Store& store, const LearningEvidenceInput& in) {
  try {
    CreateLearningEvidence(store, in);
  } catch (const std::exception& e) {
    // one line refused or failed; the following lines are still written
    SkipStep("write learning evidence", e, {{"org_student_id", in.org_student_id}});
  }
}

}  // namespace

std::vector<std::string> WeakMatchTokens(std::string_view name) {
  std::string s = text::ToLower(text::TrimSpace(name));
  // Fillers become blanks instead of vanishing, so the words around them stay apart: "电阻与功率" gives
  // "电阻" and "功率", not one joined word.
  for (std::string_view filler :
       {"（", "）", "(", ")", "虚拟", "实验", "探究", "测定", "测量", "的", "与", "和", "及"}) {
    ReplaceAll(s, filler, " ");
  }
  for (std::string_view sep : {"-", "/", "_", "、", "，", ","}) ReplaceAll(s, sep, " ");
  std::vector<std::string> out;
  size_t start = 0;
  // Neighbouring blanks produce empty pieces, which the length check drops. The bound includes
  // s.size() so that text ending in a blank, or empty text, simply yields one more empty piece
  // before the loop ends.
  while (start <= s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    std::string piece = text::TrimSpace(std::string_view(s).substr(start, end - start));
    if (Chars(piece) >= 2) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

// Worked example: the name "欧姆定律实验" has the token "欧姆定律". Against unit "电路" and node "欧姆定律" the
// token adds 4 and the node title inside the name adds 4 more, so the score is 8 and the matched
// list holds "欧姆定律" twice.
std::optional<WeakMatchHit> ScoreWeakMatchNodes(const std::vector<LearningState>& states,
                                                std::string_view experiment_name) {
  const std::vector<std::string> tokens = WeakMatchTokens(experiment_name);
  const std::string name = text::ToLower(text::TrimSpace(experiment_name));
  const LearningState* fallback = nullptr;
  const LearningState* best = nullptr;
  // Starting below 0 lets the first open state become best even with score 0; the check after the
  // loop then sends that case to the fallback.
  int64_t best_score = -1;
  std::vector<std::string> best_matched;
  for (const LearningState& st : states) {
    // Mastered states are passed over before the fallback is set, so neither path can choose one.
    if (st.status == "mastered") continue;
    if (!fallback) fallback = &st;
    const std::string unit = text::ToLower(text::TrimSpace(st.unit_title));
    const std::string node = text::ToLower(text::TrimSpace(st.node_title));
    const std::string haystack = unit + " " + node;
    int64_t score = 0;
    std::vector<std::string> matched;
    for (const std::string& t : tokens) {
      if (!t.empty() && haystack.find(t) != std::string::npos) {
        score += Chars(t);
        matched.push_back(t);
      }
    }
    // The length test also keeps out empty titles: find reports an empty string as present in any
    // name, which would add a blank entry to the matched list.
    if (Chars(unit) >= 2 && name.find(unit) != std::string::npos) {
      matched.push_back(unit);
      score += 2 * Chars(unit);
    }
    if (Chars(node) >= 2 && name.find(node) != std::string::npos) {
      matched.push_back(node);
      score += Chars(node);
    }
    // The strict comparison keeps the earlier state on a tie, so the order of the states list
    // decides between equal scores.
    if (score > best_score) {
      best_score = score;
      best = &st;
      best_matched = std::move(matched);
    }
  }
  // Without a fallback there was no open state at all, either because the list was empty or
  // because each state was mastered.
  if (!fallback) return std::nullopt;
  if (best && best_score > 0) {
    return WeakMatchHit{best->node_type, best->node_id, best_score, std::move(best_matched), false};
  }
  return WeakMatchHit{fallback->node_type, fallback->node_id, 0, std::nullopt, true};
}

std::optional<WeakMatchHit> PickWeakMatchNode(Store& store, int64_t org_class_id,
                                              int64_t org_student_id, int64_t textbook_id,
                                              std::string_view experiment_name,
                                              std::optional<int64_t> semester_id) {
  std::vector<LearningState> states;
  try {
    states =
        ListStudentLearningStates(store, org_class_id, org_student_id, textbook_id, semester_id);
  } catch (const std::exception& e) {
    SkipStep("read states for weak match", e, {{"org_student_id", org_student_id}});
    return std::nullopt;
  }
  if (states.empty()) return std::nullopt;
  return ScoreWeakMatchNodes(states, experiment_name);
}

std::optional<int64_t> ResolveSubmissionStudentIdentity(Store& store, int64_t submission_id) {
  pg::Result r = store.pool.Query(
      "SELECT session_id, student_identity_id, exam_candidate_id, seat_no FROM submissions"
      " WHERE id = $1",
      submission_id);
  if (r.empty()) return std::nullopt;
  // An identity on the submission itself wins; a stored 0 or negative value is treated as absent
  // and the search goes on.
  if (auto own = pg::OptInt(r[0][1]); own && *own > 0) return own;
  // A named candidate settles the matter even when it has no identity. Falling through to the seat
  // could credit another student.
  if (auto candidate = pg::OptInt(r[0][2])) return CandidateIdentity(store, *candidate);
  const std::string seat_no = text::TrimSpace(r[0][3].as<std::string>());
  if (seat_no.empty()) return std::nullopt;
  try {
    // The candidate of the session's own slot at that seat, never another slot's.
    return CandidateIdentity(
        store, GetExamCandidateBySessionSeat(store, r[0][0].as<int64_t>(), seat_no).id);
  } catch (const NotFound&) {
    return std::nullopt;
  }
}

void RecordSubmissionLearning(Store& store, int64_t submission_id,
                              std::optional<int64_t> given_score) {
  if (submission_id < 1) return;
  pg::Result sub = store.pool.Query(
      "SELECT s.session_id, se.experiment_id, COALESCE(e.name, ''), COALESCE(e.subject, ''),"
      " s.score FROM submissions s JOIN sessions se ON se.id = s.session_id"
      " LEFT JOIN experiments e ON e.id = se.experiment_id WHERE s.id = $1",
      submission_id);
  if (sub.empty()) return;
  const int64_t session_id = sub[0][0].as<int64_t>();
  const std::optional<int64_t> experiment_id = pg::OptInt(sub[0][1]);
  const std::string experiment_name = sub[0][2].as<std::string>();
  const std::string subject = sub[0][3].as<std::string>();
  const std::optional<int64_t> identity = ResolveSubmissionStudentIdentity(store, submission_id);
  // Work that cannot be tied to a student leaves no evidence, so the score and semester lookups
  // below are skipped as well.
  if (!identity) return;
  // A score passed by the caller takes precedence over the stored one. Both can be absent, and the
  // title then carries no score.
  const std::optional<int64_t> score = given_score ? given_score : pg::OptInt(sub[0][4]);
  // Resolved once, because the score and subject are the same for each roster row; only lines that
  // name a curriculum node receive it.
  const std::string bump = ResolveSubmissionBumpStatus(store, score, subject);
  const std::optional<int64_t> semester = GetCurrentSemesterID(store);

  std::string title = experiment_name.empty() ? "完成实验" : "完成实验：" + experiment_name;
  if (score) title += "（成绩 " + std::to_string(*score) + "）";
  // Evidence scores are on the 0–100 scale; a submission scored off it (an exam paper worth more
  // than 100) still leaves its lines, with the score in the title only.
  std::optional<double> real_score;
  if (score && *score >= 0 && *score <= 100) real_score = static_cast<double>(*score);

  const std::vector<RosterRow> rows = ActiveRosterRows(store, *identity);
  if (rows.empty()) return;
  std::vector<LinkedNode> linked;
  if (experiment_id) {
    try {
      linked = ExperimentLinkedNodes(store, *experiment_id);
    } catch (const std::exception& e) {
      SkipStep("read experiment nodes", e, {{"experiment_id", *experiment_id}});
      linked.clear();
    }
  }
  std::map<int64_t, std::string> modes;  // textbook -> node mode, read once
  // The default is cached as well as a mode that was read, so a textbook whose mode lookup failed
  // is not asked again during this call.
  auto mode_of = [&](int64_t textbook_id) {
    auto it = modes.find(textbook_id);
    if (it != modes.end()) return it->second;
    std::string mode = "knowledge_point";
    try {
      mode = ResolveLearningNodeMode(store, textbook_id);
    } catch (const std::exception& e) {
      SkipStep("read node mode", e, {{"textbook_id", textbook_id}});  // tracked at knowledge points
    }
    return modes[textbook_id] = mode;
  };

  for (const RosterRow& row : rows) {
    LearningEvidenceInput base;
    base.org_class_id = row.org_class_id;
    base.org_student_id = row.org_student_id;
    base.semester_id = semester;
    base.evidence_type = "experiment";
    base.title = title;
    base.score = real_score;

    // The class line names no textbook, node or bump status. It is written before the textbook and
    // node lookups, so it does not depend on them.
    LearningEvidenceInput class_line = base;
    class_line.detail = "submission_id=" + std::to_string(submission_id) +
                        " session_id=" + std::to_string(session_id);
    TryEvidence(store, class_line);

    std::vector<ClassTextbookAssignment> textbooks;
    try {
      textbooks = ListClassTextbookAssignments(store, row.org_class_id);
    } catch (const std::exception& e) {
      SkipStep("read class textbooks", e, {{"org_class_id", row.org_class_id}});
      textbooks.clear();
    }
    std::set<int64_t> assigned;
    for (const ClassTextbookAssignment& a : textbooks) assigned.insert(a.textbook_id);

    for (const LinkedNode& node : linked) {
      // An empty set turns the filter off: a class with no textbook assignments, or whose
      // assignments could not be read, gets lines for the linked nodes of any textbook.
      if (!assigned.empty() && !assigned.count(node.textbook_id)) continue;
      LearningEvidenceInput line = base;
      line.textbook_id = node.textbook_id;
      if (mode_of(node.textbook_id) == "knowledge_point") {
        line.node_type = "knowledge_point";
        line.node_id = node.kp_id;
      } else {
        // In this mode the section is the tracked node, so a point without a section has nothing
        // to attach evidence to and is passed over.
        if (!node.section_id || *node.section_id < 1) continue;
        line.node_type = "section";
        line.node_id = *node.section_id;
      }
      line.detail = "自动回写；submission_id=" + std::to_string(submission_id);
      line.bump_status = bump;
      TryEvidence(store, line);
    }

    // The name match is for experiments with no linked node in the list. Links that exist but
    // belong to textbooks outside the class still end the work for this row here.
    if (!linked.empty() || !experiment_id) continue;
    try {
      // A guess by name is made only when the class was assigned this experiment; otherwise the
      // class line stays the row's only evidence.
      if (store.pool
              .Query("SELECT 1 FROM class_experiment_assignments"
                     " WHERE org_class_id = $1 AND experiment_id = $2",
                     row.org_class_id, *experiment_id)
              .empty()) {
        continue;
      }
    } catch (const std::exception& e) {
      SkipStep("read class experiment", e, {{"org_class_id", row.org_class_id}});
      continue;
    }
    std::optional<int64_t> textbook_id;
    // The first assignment with the experiment's subject wins, in the order the list was returned.
    // An experiment without a subject takes the first textbook.
    for (const ClassTextbookAssignment& a : textbooks) {
      if (subject.empty() || a.subject_code == subject) {
        textbook_id = a.textbook_id;
        break;
      }
    }
    if (!textbook_id) continue;
    std::optional<WeakMatchHit> hit = PickWeakMatchNode(store, row.org_class_id, row.org_student_id,
                                                        *textbook_id, experiment_name, semester);
    // None means the student's states on this textbook are missing, unreadable or all mastered, so
    // there is no node to credit.
    if (!hit) continue;
    std::string tokens;
    // A fallback hit carries no token list, so its detail ends up with an empty tokens part.
    if (hit->matched_tokens) {
      for (size_t i = 0; i < hit->matched_tokens->size(); ++i) {
        if (i) tokens += ",";
        tokens += (*hit->matched_tokens)[i];
      }
    }
    LearningEvidenceInput line = base;
    line.textbook_id = textbook_id;
    line.node_type = hit->node_type;
    line.node_id = hit->node_id;
    line.title = title + "（班级实验弱匹配）";
    // A hit of score 8 that matched "欧姆定律" twice, for submission 41, reads
    // "weak_match;score=8;tokens=欧姆定律,欧姆定律;submission_id=41".
    line.detail = "weak_match;score=" + std::to_string(hit->score) + ";tokens=" + tokens +
                  ";submission_id=" + std::to_string(submission_id);
    line.bump_status = bump;
    nlohmann::json payload = nlohmann::json::object();
    payload["weak_match"] = true;
    payload["match_score"] = hit->score;
    // JSON null marks a fallback choice, while a real match stores its tokens as an array.
    payload["matched_tokens"] =
        hit->matched_tokens ? nlohmann::json(*hit->matched_tokens) : nlohmann::json(nullptr);
    payload["fallback"] = hit->fallback;
    payload["experiment_name"] = experiment_name;
    payload["submission_id"] = submission_id;
    line.payload = std::move(payload);
    TryEvidence(store, line);
  }
}

void RecordClassQuizLearning(Store& store, int64_t session_id, int64_t quiz_id,
                             std::string_view device_id, std::string_view quiz_title) {
  // The terminal is tied to a student through the candidate verified on it in this session.
  // Without a verified candidate that has an identity there is no row, and nothing is recorded.
  pg::Result r = store.pool.Query(
      "SELECT c.student_identity_id FROM session_devices sd"
      " JOIN exam_candidates c ON c.id = sd.verified_candidate_id"
      " WHERE sd.session_id = $1 AND sd.device_id = $2 AND sd.verified_candidate_id > 0"
      "  AND c.student_identity_id > 0",
      session_id, std::string(device_id));
  if (r.empty()) return;
  const int64_t identity = r[0][0].as<int64_t>();
  const std::string trimmed = text::TrimSpace(quiz_title);
  const std::string title = trimmed.empty() ? "提交随堂测" : "提交随堂测：" + trimmed;
  const std::optional<int64_t> semester = GetCurrentSemesterID(store);
  for (const RosterRow& row : ActiveRosterRows(store, identity)) {
    // The line names no textbook, node or bump status: handing in a quiz is recorded as an event
    // of the class, not as progress on a node.
    LearningEvidenceInput line;
    line.org_class_id = row.org_class_id;
    line.org_student_id = row.org_student_id;
    line.semester_id = semester;
    line.evidence_type = "quiz";
    line.title = title;
    line.detail =
        "quiz_id=" + std::to_string(quiz_id) + " session_id=" + std::to_string(session_id);
    TryEvidence(store, line);
  }
}

}  // namespace orvella::repository
