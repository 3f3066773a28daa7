#include "internal/services/ai/nlquery/intents.h"

#include <array>
#include <utility>

#include "internal/services/ai/nlquery/rules.h"

namespace orvella::nlquery {
namespace {

struct IntentInfo {
  std::string_view name;
  std::string_view mode;  // "school", "upper" or "" for both
  std::string_view meaning;
};

constexpr std::array<IntentInfo, 23> kIntents = {{
    {"stats_overview", "school", "教学概览"},
    {"stats_by_subject", "school", "按学科"},
    {"stats_by_grade", "school", "按年级"},
    {"stats_by_class", "school", "按班级"},
    {"stats_by_teacher", "school", "按教师"},
    {"stats_by_lab", "school", "按实验室"},
    {"stats_by_month", "school", "按月"},
    {"stats_trend", "school", "日趋势"},
    {"stats_by_semester", "school", "按学期"},
    {"stats_by_experiment", "school", "按实验项目"},
    {"exam_analytics_summary", "school", "某次考试分析（需 exam_task_id）"},
    {"exam_score_report", "school", "某次考试成绩报表（需 exam_task_id）"},
    {"exam_grading_stats", "school", "某次考试阅卷进度（需 exam_task_id）"},
    {"org_grade_summary", "school", "组织/学籍学生成绩汇总"},
    {"school_org_scale", "school", "本校组织规模（几个班级/学生/老师/学院）"},
    {"list_semesters", "school", "学期列表"},
    {"upper_stats_overview", "upper", "辖校与课次/提交总数概览（不含班级明细、不含学籍学生数）"},
    {"upper_stats_by_school", "upper", "按学校统计课次与提交"},
    {"upper_stats_by_subject", "upper", "按学科统计同步课次"},
    {"upper_stats_by_class", "upper", "按年级班级统计课次（同步数据）"},
    {"upper_stats_by_grade", "upper", "按年级统计课次"},
    {"upper_org_scale", "upper", "同时问学校数/班级规模（班级为同步课次去重，非学籍）"},
    {"unknown", "", "非问数或无法识别"},
}};

struct KeywordRule {
  std::string_view intent;
  std::initializer_list<std::string_view> words;
};

const std::array<KeywordRule, 17>& KeywordRules() {
  static const std::array<KeywordRule, 17> rules = {{
      {"list_semesters", {"学期", "有哪些学期"}},
      {"org_grade_summary", {"组织成绩", "学院成绩", "学籍"}},
      {"school_org_scale",
       {"几个班级", "几个学生", "几个老师", "多少班级", "多少学生", "多少老师", "学校有几个",
        "咱们学校"}},
      {"stats_by_subject", {"学科", "物理", "化学", "生物"}},
      {"stats_by_grade", {"年级"}},
      {"stats_by_class", {"班级", "班"}},
      {"stats_by_teacher", {"教师", "老师"}},
      {"stats_by_lab", {"实验室"}},
      {"stats_by_month", {"按月", "每月"}},
      {"stats_trend", {"趋势", "每天"}},
      {"exam_grading_stats", {"阅卷", "批改"}},
      {"exam_score_report", {"平均分", "成绩报表"}},
      {"exam_analytics_summary", {"及格率", "考试分析", "考务分析"}},
      {"upper_stats_by_school", {"按学校", "各校明细"}},
      {"upper_stats_overview", {"各校课次", "课次汇总", "各校课次汇总"}},
      {"upper_org_scale", {"学校", "班级", "学生"}},
      {"stats_overview", {"概览", "overview"}},
  }};
  return rules;
}

struct SQLExample {
  std::string_view mode, question, sql;
};

constexpr std::array<SQLExample, 11> kSQLExamples = {{
    {"school", "各学科实验课次数",
     "SELECT subject, COUNT(*) AS session_count FROM nl_lesson_stats GROUP BY subject ORDER BY "
     "session_count DESC LIMIT 100"},
    {"school", "各班级平均得分",
     "SELECT grade, class_name, AVG(score) AS avg_score FROM nl_exam_scores WHERE score IS NOT "
     "NULL GROUP BY grade, class_name ORDER BY avg_score DESC LIMIT 100"},
    {"school", "学校有几个班级和学生", "SELECT metric, value FROM nl_school_org_scale LIMIT 10"},
    {"school", "有几个老师",
     "SELECT metric, value FROM nl_school_org_scale WHERE metric = 'teacher_count' LIMIT 10"},
    {"school", "在读学生名单",
     "SELECT student_name, student_no, class_name, college_name FROM nl_org_students ORDER BY "
     "class_name, student_name LIMIT 100"},
    {"school", "教师名单",
     "SELECT name, role_group FROM nl_school_staff WHERE role = 'teacher' ORDER BY name LIMIT 100"},
    {"school", "有哪些考务",
     "SELECT title, status, semester_name, candidate_count FROM nl_exam_tasks_enriched ORDER BY "
     "created_at DESC LIMIT 50"},
    {"school", "最近30天课次趋势",
     "SELECT stat_date, session_count, submission_count FROM nl_lesson_daily_trend ORDER BY "
     "stat_date DESC LIMIT 30"},
    {"upper", "各校课次与提交",
     "SELECT school_name, session_count, submitted_total FROM nl_upper_school_summary ORDER BY "
     "session_count DESC LIMIT 100"},
    {"upper", "各校考务及格率",
     "SELECT school_name, task_name, pass_rate FROM nl_upper_exam_analytics ORDER BY pass_rate "
     "DESC LIMIT 100"},
    {"upper", "各校最近课次趋势",
     "SELECT school_name, stat_date, session_count FROM nl_upper_daily_trend ORDER BY stat_date "
     "DESC LIMIT 100"},
}};

std::string_view ModeOf(std::string_view mode) { return mode == "upper" ? "upper" : "school"; }

}  // namespace

bool IsKnownIntent(std::string_view intent) {
  for (const IntentInfo& i : kIntents) {
    if (i.name == intent) return true;
  }
  return false;
}

bool IsExecutableIntent(std::string_view intent) {
  return !intent.empty() && intent != "unknown" && IsKnownIntent(intent);
}

std::string NormalizeIntentForMode(std::string_view mode, std::string_view intent) {
  if (mode == "upper") {
    if (intent == "stats_by_class") return "upper_stats_by_class";
    if (intent == "stats_by_grade") return "upper_stats_by_grade";
    if (intent == "stats_overview") return "upper_stats_overview";
    if (intent == "stats_by_subject") return "upper_stats_by_subject";
  }
  return std::string(intent);
}

std::string IntentSystemPrompt(std::string_view mode, std::string_view knowledge) {
  std::string p =
      "你是 orvella 智能问数助手。根据用户问题输出 JSON，格式：\n"
      R"({"intent":"<意图ID>","confidence":0.9,"days":30,"semester_id":0,"exam_task_id":0,"limit":20})"
      "\n"
      "字段说明：\n"
      "- intent 必填，从下列 ID 选择；无法归类时用 unknown\n"
      "- confidence 0~1，表示分类把握；闲聊或模糊问法请填 0.3 并 intent=unknown\n"
      "- days 默认 30；全部历史用 0\n"
      "- semester_id、exam_task_id 无则填 0\n"
      "- limit 默认 20\n"
      "\n"
      "规则：\n"
      "- 打招呼、闲聊、感谢 → intent=unknown，confidence≤0.3\n"
      "- 问法过于模糊（如「看看数据」）→ intent=unknown\n"
      "- 不要把无关问题强行映射到 overview\n"
      "- 用户同时问多个当前意图无法覆盖的指标时，选最接近的意图并降低 confidence\n"
      "\n";
  const std::string_view m = ModeOf(mode);
  p += m == "upper" ? "上级平台意图：\n" : "校级意图：\n";
  for (const IntentInfo& i : kIntents) {
    if (i.mode == m) p += "- " + std::string(i.name) + " " + std::string(i.meaning) + "\n";
  }
  p += "- unknown " + std::string(kIntents.back().meaning) + "\n";
  if (!knowledge.empty()) {
    p += "\n参考知识：\n";
    p += knowledge;
    p += "\n";
  }
  p += "\n只输出 JSON，不要解释。";
  return p;
}

std::string SQLSystemPrompt(std::string_view schema, std::string_view examples,
                            std::string_view knowledge) {
  std::string p =
      "你是 PostgreSQL 专家。根据 Schema 和用户问题，只输出一条 SELECT 语句。\n"
      "规则：\n"
      "1. 只能查询 nl_ 前缀 VIEW\n"
      "2. 必须包含 LIMIT\n"
      "3. 不要解释\n"
      "\n"
      "Schema:\n";
  p += schema;
  p += "\n\n示例:\n";
  p += examples;
  if (!knowledge.empty()) {
    p += "\n\n参考知识:\n";
    p += knowledge;
  }
  p += "\n\n只输出 SQL。";
  return p;
}

std::string SQLExamples(std::string_view mode) {
  const std::string_view m = ModeOf(mode);
  std::string out = "\n";
  bool first = true;
  for (const SQLExample& e : kSQLExamples) {
    if (e.mode != m) continue;
    if (!first) out += "\n";
    first = false;
    out += "Q: " + std::string(e.question) + "\nSQL: " + std::string(e.sql) + "\n";
  }
  return out;
}

IntentParams FallbackIntent(std::string_view question, const QueryInput* input,
                            std::string_view mode) {
  const std::string n = NormalizeQuestion(question);
  IntentParams p{.confidence = 0.4, .days = 30, .limit = 20};
  if (input != nullptr) {
    if (input->days > 0) {
      p.days = input->days;
    } else if (input->days == 0 && n.find("全部") != std::string::npos) {
      p.days = 0;
    }
    if (input->semester_id > 0) p.semester_id = input->semester_id;
    if (input->exam_task_id > 0) p.exam_task_id = input->exam_task_id;
    if (input->limit > 0) p.limit = input->limit;
  }
  if (IsChitchat(n) || !HasStatsKeyword(n)) {
    p.intent = "unknown";
    return p;
  }
  for (const KeywordRule& rule : KeywordRules()) {
    for (std::string_view w : rule.words) {
      if (n.find(w) == std::string::npos) continue;
      p.intent = NormalizeIntentForMode(mode, rule.intent);
      p.confidence = 0.85;
      RemapIntentFromQuestion(mode, &p, n);
      return p;
    }
  }
  if (p.exam_task_id > 0) {
    p.intent = "exam_analytics_summary";
    p.confidence = 0.85;
  } else {
    p.intent = "unknown";
  }
  return p;
}

void ReconcileIntentConfidence(std::string_view mode, std::string_view question, IntentParams* p) {
  if (p == nullptr || !IsExecutableIntent(p->intent)) return;
  if (ShouldUseSchoolOrgScale(mode, question) && p->intent == "school_org_scale") {
    p->confidence = 0.9;
  } else if (ShouldUseUpperOrgScale(mode, question) && p->intent == "upper_org_scale") {
    p->confidence = 0.9;
  } else if (ShouldUseSchoolOrgSummary(mode, question) && p->intent == "org_grade_summary") {
    p->confidence = 0.85;
  } else {
    const IntentParams f = FallbackIntent(question, nullptr, mode);
    if (f.intent == p->intent && f.intent != "unknown") p->confidence = 0.85;
  }
}

}  // namespace orvella::nlquery
