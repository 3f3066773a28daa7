#include "internal/services/ai/nlquery/clarify.h"

#include <algorithm>
#include <initializer_list>

#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/roster/semesters.h"
#include "internal/services/ai/nlquery/rules.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::nlquery {
namespace {

bool ThisSemester(std::string_view n) { return HasAnyWord(n, {"这学期", "本学期", "当前学期"}); }

// The exam task a question names (0 when none, or when the search fails).
int64_t HintedExamTask(repository::Store& store, const std::string& question) {
  try {
    return repository::FindExamTaskIDByQuestionHint(store, question);
  } catch (const std::exception& e) {
    log::Warn("nl query exam task search failed", {{"error", e.what()}});
    return 0;
  }
}

}  // namespace

bool NeedsExamTask(std::string_view intent) {
  return intent == "exam_analytics_summary" || intent == "exam_score_report" ||
         intent == "exam_grading_stats";
}

bool QuestionImpliesExam(std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  if (HasAnyWord(n, {"组织成绩", "学院成绩", "学籍成绩"})) return false;
  return HasAnyWord(n, {"考试", "考务", "考卷", "卷子", "及格率", "平均分", "成绩", "阅卷",
                        "参考人数", "通过率", "补考", "分数"});
}

std::string GuessExamIntent(std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  if (HasAnyWord(n, {"阅卷", "批改"})) return "exam_grading_stats";
  if (HasAnyWord(n, {"最高分", "最低分", "多少人", "参加"})) return "exam_analytics_summary";
  if (!HasAnyWord(n, {"平均分", "成绩报表", "分数"})) return "exam_analytics_summary";
  return "exam_score_report";
}

std::string RefineExamIntentForQuestion(std::string_view q, std::string_view intent) {
  if (!NeedsExamTask(intent) && !QuestionImpliesExam(q)) return std::string(intent);
  const std::string n = NormalizeQuestion(q);
  if (HasAnyWord(n, {"最高分", "最低分", "多少人", "参加", "及格率"}))
    return "exam_analytics_summary";
  if (intent == "stats_overview" || intent == "unknown") return GuessExamIntent(n);
  return std::string(intent);
}

bool ShouldClarifyExamTask(std::string_view q, std::string_view intent) {
  if (NeedsExamTask(intent)) return true;
  if (intent == "org_grade_summary") return false;
  const std::string n = NormalizeQuestion(q);
  if (HasAnyWord(n, {"组织成绩", "学院成绩"})) return false;
  return QuestionImpliesExam(n);
}

bool QuestionNeedsSemesterChoice(std::string_view q, const IntentParams* p) {
  if (p == nullptr || p->semester_id > 0) return false;
  const std::string n = NormalizeQuestion(q);
  if (!HasWord(n, "学期") || ThisSemester(n)) return false;
  return HasWord(n, "哪") || HasWord(n, "什么学期");
}

void ExamAndSemesterResolver::ResolveExamTaskFromQuestion(const QueryInput* in,
                                                          IntentParams* p) const {
  if (in == nullptr || p == nullptr) return;
  if (in->exam_task_id > 0) {
    p->exam_task_id = in->exam_task_id;
    return;
  }
  if (text::TrimSpace(in->question).empty()) return;
  if (const int64_t id = HintedExamTask(store, in->question); id > 0) p->exam_task_id = id;
}

bool ExamAndSemesterResolver::HasResolvedExamInQuestion(const QueryInput* in) const {
  if (mode == "upper" || in == nullptr || !QuestionImpliesExam(in->question)) return false;
  if (in->exam_task_id > 0) return true;
  return HintedExamTask(store, in->question) > 0;
}

void ExamAndSemesterResolver::ResolveCurrentSemester(const QueryInput* in, IntentParams* p) const {
  if (in == nullptr || p == nullptr || in->semester_id >= 1) return;
  p->semester_id = 0;
  const std::string n = NormalizeQuestion(in->question);
  if (ThisSemester(n)) {
    if (p->days == 0) p->days = 30;
    return;
  }
  if (!HasWord(n, "学期")) return;
  try {
    for (const repository::SchoolSemester& s : repository::ListSchoolSemesters(store)) {
      if (s.is_current) {
        p->semester_id = s.id;
        return;
      }
    }
  } catch (const std::exception& e) {
    log::Warn("nl query semester read failed", {{"error", e.what()}});
  }
}

Result ExamAndSemesterResolver::ClarifyExamTask(const QueryInput& in, std::string intent) const {
  Result r;
  r.intent = intent.empty() ? GuessExamIntent(in.question) : std::move(intent);
  std::vector<repository::ExamTask> tasks;
  try {
    tasks = repository::ListExamTasks(store, "");
  } catch (const std::exception& e) {
    log::Warn("nl query exam task list failed", {{"error", e.what()}});
    r.clarification = "请说明是哪场考试（可在问题中写上考务名称）";
    return r;
  }
  if (tasks.empty()) {
    r.clarification = "当前没有考务记录，请先在考务管理中创建考试任务。";
    return r;
  }
  std::sort(
      tasks.begin(), tasks.end(),
      [](const repository::ExamTask& a, const repository::ExamTask& b) { return a.id > b.id; });
  for (size_t i = 0; i < tasks.size() && i < 12; ++i) {
    const repository::ExamTask& t = tasks[i];
    r.clarification_choices.push_back(
        {.type = "exam_task",
         .id = t.id,
         .label = t.name,
         .meta = text::TrimSpace(t.subject + " · " + t.grade_level + " · " + t.status)});
  }
  r.clarification = "您问的是哪场考试？请点击选择：";
  return r;
}

Result ExamAndSemesterResolver::ClarifySemester(const QueryInput& in, std::string intent) const {
  (void)in;
  Result r;
  r.intent = std::move(intent);
  std::vector<repository::SchoolSemester> semesters;
  try {
    semesters = repository::ListSchoolSemesters(store);
  } catch (const std::exception& e) {
    log::Warn("nl query semester read failed", {{"error", e.what()}});
  }
  if (semesters.empty()) {
    r.clarification = "请说明是哪个学期（可在问题中写上学期名称）";
    return r;
  }
  for (size_t i = 0; i < semesters.size() && i < 8; ++i) {
    const repository::SchoolSemester& s = semesters[i];
    r.clarification_choices.push_back(
        {.type = "semester", .id = s.id, .label = s.name, .meta = s.is_current ? "当前学期" : ""});
  }
  r.clarification = "您问的是哪个学期？请点击选择：";
  return r;
}

}  // namespace orvella::nlquery
