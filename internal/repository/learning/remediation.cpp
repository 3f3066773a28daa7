// Remediation of a weak node: experiments, remedial states and the quiz with its lesson.
#include "internal/repository/learning/remediation.h"

#include <exception>
#include <optional>

#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/remediation_quiz.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/lesson_roster.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

constexpr char kDefaultQuizTitle[] = "学情补救随堂测";
// PublishQuiz uses this as the quiz note when no lesson is running and none was to be opened.
constexpr char kNoRunningLesson[] = "未找到匹配的进行中课次";

// `ids` is out.experiment_ids itself, passed by reference, so the loop may change only the
// counter: adding to that list here would invalidate the iteration. IDs of 0 or below are passed
// over without a skip record but stay in the reported list. Each ID has its own try, so one
// failure does not stop the rest.
void AssignExperiments(Store& store, const AssignRemediationRequest& in,
                       const std::vector<int64_t>& ids, AssignRemediationResult& out) {
  for (const int64_t id : ids) {
    if (id <= 0) continue;
    try {
      CreateClassExperimentAssignment(store, in.org_class_id, id, std::nullopt, 0, "学情补救布置");
      ++out.assigned_experiments;
    } catch (const std::exception& e) {
      // Already assigned, gone, or not writable: only the count shows it.
      SkipStep("assign remediation experiment", e, {{"experiment_id", id}});
    }
  }
}

// Throws when the class's students cannot be read.
void MarkRemedial(Store& store, const AssignRemediationRequest& in, const std::string& node_type,
                  std::optional<int64_t> acting_user_id, AssignRemediationResult& out) {
  // Read once before the loop, so every student's state carries the same semester; an error here
  // ends the step before any state is written.
  const std::optional<int64_t> semester = GetCurrentSemesterID(store);
  for (const OrgStudent& s : ListOrgStudents(store, in.org_class_id)) {
    if (!s.is_active) continue;
    LearningStateUpsert w;
    w.org_class_id = in.org_class_id;
    w.org_student_id = s.id;
    w.textbook_id = in.textbook_id;
    w.semester_id = semester;
    w.node_type = node_type;
    w.node_id = in.node_id;
    w.status = "remedial";
    w.source = "system";
    w.write_evidence = true;
    w.evidence_title = "薄弱补救布置";
    w.created_by = acting_user_id;
    w.keep_higher = false;  // "remedial" replaces any earlier status
    try {
      UpsertStudentLearningState(store, w);
      ++out.remedial_students;
    } catch (const std::exception& e) {
      // This student is skipped; the count shows it.
      SkipStep("mark student remedial", e, {{"org_student_id", w.org_student_id}});
    }
  }
}

std::optional<int64_t> LowestEnabledExperiment(Store& store) {
  // MIN over no rows still gives one row holding NULL, so having no enabled experiment is a matter
  // for OptInt below, not for the empty() check.
  pg::Result r = store.pool.Query("SELECT MIN(id) FROM experiments WHERE status = 'enabled'");
  if (r.empty()) return std::nullopt;
  return pg::OptInt(r[0][0]);
}

// The refusals of opening and starting a lesson whose texts go into the quiz note.
template <typename F>
std::optional<std::string> RefusalText(F&& f) {
  // nullopt means f came through. Only the types listed here become text and others pass on to the
  // caller, so a new kind of refusal needs its own handler to reach the quiz note.
  try {
    f();
    return std::nullopt;
  } catch (const InvalidSessionInput& e) {
    return e.what();
  } catch (const InvalidSessionStatus& e) {
    return e.what();
  } catch (const LabHasRunningSession& e) {
    return e.what();
  } catch (const NotFound& e) {
    return e.what();
  } catch (const LearningRefused& e) {
    return e.what();
  }
}

// A pending lesson for the class, started at once. A start that is refused removes the lesson
// again, so no stray pending session is left in the room. Throws the refusals of both steps
// (LearningRefused "无可用实验室" without a room).
int64_t AutoOpenRemediationLesson(Store& store, const AssignRemediationResult& res,
                                  int64_t experiment_id, const AssignRemediationRequest& in,
                                  std::optional<int64_t> acting_user_id) {
  int64_t lab_id = in.lab_id;
  if (lab_id <= 0) {
    std::vector<Lab> labs;
    try {
      labs = ListLabs(store);
    } catch (const std::exception& e) {
      SkipStep("list rooms", e);
      labs.clear();  // counts as no room
    }
    // Picks the smallest ID: with rooms 7, 3 and 5, lab_id goes 0, 7, 3, 3. The `<= 0` test lets
    // the first room in.
    for (const Lab& l : labs) {
      if (lab_id <= 0 || l.id < lab_id) lab_id = l.id;
    }
    if (lab_id <= 0) throw LearningRefused("无可用实验室");
  }
  CreateSessionInput s;
  // Grade "七年级" and class "2班" give "补救课·七年级2班"; without a class name the grade is left out too.
  s.title = res.lesson_class.empty() ? std::string("学情补救课")
                                     : "补救课·" + res.lesson_grade + res.lesson_class;
  s.experiment_id = experiment_id;
  s.lab_id = lab_id;
  s.grade = res.lesson_grade;
  s.class_name = res.lesson_class;
  s.session_type = "lesson";
  s.duration_minutes = 45;
  s.teacher_user_id = acting_user_id;
  s.runtime_mode = "experimental";
  s.recording_enabled = true;
  // Outside the try: when creating is refused there is no session to remove yet.
  const int64_t id = CreateSession(store, s).id;
  try {
    StartSessionWithOptions(store, id, false);
  } catch (const StartedSessionUnreadable& e) {
    // This handler has to stay ahead of the catch-all, which would otherwise try to delete a
    // lesson that has already started.
    SkipStep("read started lesson", e, {{"session_id", id}});
    return id;  // started; only the read back failed
  } catch (...) {
    DeletePendingSession(store, id);
    throw;
  }
  return id;
}

std::string ErrorText(const std::exception& e) { return e.what(); }

// Works in stages: find or open a lesson, build the questions, create a draft, publish it. Each
// stage writes its findings to `out` at once, so an early return leaves what is known so far: a
// set quiz_id with quiz_published false is a draft that was not published.
void PublishQuiz(Store& store, const AssignRemediationRequest& in, const std::string& node_type,
                 const std::vector<int64_t>& experiments, std::optional<int64_t> acting_user_id,
                 AssignRemediationResult& out) {
  try {
    const OrgClass cls = GetOrgClass(store, in.org_class_id);
    out.lesson_grade = cls.grade;
    out.lesson_class = cls.name;
  } catch (const NotFound&) {
    // No class: both texts stay empty.
  }
  // Reported even when no lesson has to be opened. A requested ID of 0 or below can land here; it
  // is replaced by the lowest enabled one only when a lesson is to be opened.
  if (!experiments.empty()) out.lesson_experiment_id = experiments.front();

  RunningLessonLookup running;
  try {
    running = FindRunningLessonSessionForClass(store, in.org_class_id);
  } catch (const NotFound&) {
    // A missing class leaves the message empty too, so the general note further down is used.
    running = {};
  }
  int64_t session_id = running.session_id;
  bool opened = false;
  if (session_id == 0 && in.auto_open_lesson) {
    if (out.lesson_experiment_id < 1) {
      if (const auto lowest = LowestEnabledExperiment(store)) out.lesson_experiment_id = *lowest;
    }
    if (out.lesson_experiment_id >= 1) {
      int64_t opened_id = 0;
      const std::optional<std::string> refused = RefusalText([&] {
        opened_id =
            AutoOpenRemediationLesson(store, out, out.lesson_experiment_id, in, acting_user_id);
      });
      if (refused) {
        // session_id stays 0, so control falls into the block below, which keeps this note because
        // it is not empty.
        out.need_open_lesson = true;
        out.quiz_note = "自动开课失败：" + *refused;
      } else {
        out.opened_session_id = opened_id;
        session_id = opened_id;
        opened = true;
      }
    } else {
      out.need_open_lesson = true;
      out.quiz_note = "自动开课失败：无可用实验";
    }
  }

  if (session_id == 0) {
    out.need_open_lesson = true;
    if (out.quiz_note.empty()) out.quiz_note = running.message;
    if (out.quiz_note.empty()) {
      out.quiz_note = "当前班级无进行中课次，已跳过随堂测；请先开课后再布置";
    }
    return;
  }

  RemediationQuizQuestions built =
      BuildRemediationQuizQuestions(store, in.textbook_id, node_type, in.node_id, 5);
  // Source and count are taken before the questions are moved into `q`, and they stay in the
  // result even if the quiz is then refused.
  out.quiz_source = built.source;
  out.quiz_question_count = static_cast<int64_t>(built.questions.size());
  NewClassQuiz q;
  q.session_id = session_id;
  q.title = text::TrimSpace(in.quiz_title);
  if (q.title.empty()) q.title = kDefaultQuizTitle;
  q.mode = "test";
  q.anonymous = false;
  q.created_by = acting_user_id;
  q.questions = std::move(built.questions);
  classquiz::Quiz quiz;
  try {
    quiz = CreateClassQuiz(store, q);
  } catch (const ClassQuizRefused& e) {
    // A lesson opened above stays: nothing here removes it, and opened_session_id still names it.
    out.quiz_note = "创建随堂测失败：" + ErrorText(e);
    return;
  }
  out.quiz_session_id = session_id;
  out.quiz_id = quiz.id;
  try {
    quiz = PublishClassQuiz(store, session_id, quiz.id);
  } catch (const ClassQuizRefused& e) {
    out.quiz_note = "已创建草稿，发布失败：" + ErrorText(e);
    return;
  } catch (const ClassQuizNotFound& e) {
    out.quiz_note = "已创建草稿，发布失败：" + ErrorText(e);
    return;
  }
  out.quiz_published = true;
  out.quiz_id = quiz.id;
  out.need_open_lesson = false;
  // Five questions in a lesson opened here can read "已自动开课并发布随堂测（5 题，来源 question_pool+template）".
  out.quiz_note = std::string(opened ? "已自动开课并发布随堂测" : "已在进行中课次发布随堂测") +
                  "（" + std::to_string(out.quiz_question_count) + " 题，来源 " + out.quiz_source +
                  "）";
}

}  // namespace

RunningLessonLookup FindRunningLessonSessionForClass(Store& store, int64_t org_class_id) {
  const OrgClass cls = GetOrgClass(store, org_class_id);
  // Grade and name fill $1 and $2, the placeholders handed to LessonHeldForClassSQL, so the
  // argument order must follow them. The highest ID wins when several lessons run.
  pg::Result r = store.pool.Query(
      "SELECT s.id FROM sessions s WHERE s.session_type = 'lesson' AND s.status = 'running'"
      " AND " +
          LessonHeldForClassSQL("s", "$1", "$2") + " ORDER BY s.id DESC LIMIT 1",
      cls.grade, cls.name);
  if (r.empty()) return {0, kNoRunningLesson};
  return {pg::Int(r[0][0]), ""};
}

AssignRemediationResult AssignLearningRemediation(Store& store, const AssignRemediationRequest& in,
                                                  std::optional<int64_t> acting_user_id) {
  if (in.org_class_id < 1 || in.textbook_id < 1 || in.node_id < 1) {
    throw LearningRefused("class/textbook/node required");
  }
  const std::string node_type = NormalizeLearningNodeType(in.node_type);
  AssignRemediationResult out;
  // Requested IDs are taken as they come, with no check against the node. The lookup runs even
  // with assign_experiment off, since the list is also reported and its first entry serves a
  // lesson opened for the quiz.
  if (!in.experiment_ids.empty()) {
    out.experiment_ids = in.experiment_ids;
  } else {
    for (const NodeExperimentLink& l :
         ListExperimentsForLearningNode(store, node_type, in.node_id)) {
      out.experiment_ids.push_back(l.experiment_id);
    }
  }
  if (in.assign_experiment) AssignExperiments(store, in, out.experiment_ids, out);
  if (in.mark_remedial) MarkRemedial(store, in, node_type, acting_user_id, out);
  if (in.publish_quiz) PublishQuiz(store, in, node_type, out.experiment_ids, acting_user_id, out);
  return out;
}

}  // namespace orvella::repository
