/*
 * Describes the tables, sample questions and terms of each server mode as fixed data, and renders
 * them as plain text or JSON. SchemaTables picks the table set, and SchemaText and SchemaResponse
 * both walk it, so a table added there shows up in both forms. The sample questions also end up in
 * the clarifications built by rules.cpp. Lists are built anew on each call and no state is kept.
 */
#include "internal/services/ai/nlquery/schema.h"

namespace orvella::nlquery {
namespace {

// Must agree with IsUpper in rules.cpp: if the two differed, a question could be judged by one
// mode's rules and answered with the other's samples.
bool Upper(std::string_view mode) { return mode == "upper"; }

}  // namespace

// The summary flag changes just the name of the second table, nl_class_exam_stats instead of
// nl_exam_scores. The column list is the same under both names; "(汇总视图)" in a description marks
// the columns that belong to the summary view.
std::vector<SchemaTable> SchoolSchemaTables(bool summary) {
  return {
      {"nl_lesson_stats",
       "实验课次汇总",
       {{"session_id", "bigint", "课次 ID"},
        {"title", "text", "课次标题"},
        {"subject", "text", "学科"},
        {"grade", "text", "年级"},
        {"class_name", "text", "班级"},
        {"teacher_name", "text", "教师"},
        {"semester_name", "text", "学期"},
        {"submission_count", "int", "提交数"},
        {"started_at", "timestamptz", "开始时间"}}},
      {summary ? "nl_class_exam_stats" : "nl_exam_scores",
       "考试/成绩相关",
       {{"exam_task_id", "bigint", "考务 ID"},
        {"exam_title", "text", "考务名称"},
        {"subject", "text", "学科"},
        {"grade", "text", "年级"},
        {"class_name", "text", "班级"},
        {"student_name", "text", "学生姓名"},
        {"student_no", "text", "学号"},
        {"score", "int", "得分"},
        {"avg_score", "numeric", "平均分(汇总视图)"},
        {"pass_count", "int", "及格人数(汇总视图)"}}},
      {"nl_semester_dim",
       "学期",
       {{"id", "bigint", "学期 ID"},
        {"name", "text", "学期名称"},
        {"is_current", "bool", "是否当前学期"}}},
      {"nl_exam_tasks",
       "考务任务",
       {{"id", "bigint", "考务 ID"},
        {"title", "text", "名称"},
        {"status", "text", "状态"},
        {"semester_name", "text", "学期"}}},
      {"nl_school_org_scale",
       "本校组织规模（班级/学生/教师/学院人数）",
       {{"metric", "text", "指标：class_count/student_count/teacher_count/college_count"},
        {"value", "int", "数量"}}},
      {"nl_org_classes",
       "学籍班级列表",
       {{"class_id", "bigint", "班级 ID"},
        {"class_name", "text", "班级名称"},
        {"grade", "text", "年级"},
        {"major_name", "text", "专业"},
        {"college_name", "text", "学院"},
        {"student_count", "int", "在读学生数"}}},
      {"nl_org_students",
       "在读学生列表",
       {{"student_id", "bigint", "学生 ID"},
        {"student_no", "text", "学号"},
        {"student_name", "text", "姓名"},
        {"class_name", "text", "班级"},
        {"grade", "text", "年级"},
        {"major_name", "text", "专业"},
        {"college_name", "text", "学院"}}},
      {"nl_school_staff",
       "教职工（教师/管理员）",
       {{"user_id", "bigint", "用户 ID"},
        {"name", "text", "姓名"},
        {"role_group", "text", "角色组"},
        {"role", "text", "角色"}}},
      {"nl_exam_tasks_enriched",
       "考务列表（含学期/参考人数）",
       {{"id", "bigint", "考务 ID"},
        {"title", "text", "名称"},
        {"subject", "text", "学科"},
        {"status", "text", "状态"},
        {"semester_name", "text", "学期"},
        {"candidate_count", "int", "考生数"},
        {"submitted_count", "int", "已交卷数"},
        {"plan_start_at", "timestamptz", "计划开始"}}},
      {"nl_lesson_daily_trend",
       "实验课次日趋势",
       {{"stat_date", "date", "日期"},
        {"session_count", "int", "课次数"},
        {"submission_count", "int", "提交数"}}},
  };
}

// No table here lists students, in line with the clarification in CheckIntentCoverage that sends
// student numbers to the school side.
std::vector<SchemaTable> UpperSchemaTables() {
  return {
      {"nl_upper_sessions",
       "同步课次",
       {{"school_name", "text", "学校"},
        {"subject", "text", "学科"},
        {"grade", "text", "年级"},
        {"class_name", "text", "班级"},
        {"session_count", "int", "课次数"},
        {"submitted_total", "int", "提交总数"}}},
      {"nl_upper_exam_analytics",
       "同步考务分析",
       {{"school_name", "text", "学校"},
        {"task_name", "text", "考务名称"},
        {"semester_name", "text", "学期"},
        {"avg_score", "numeric", "平均分"},
        {"pass_rate", "numeric", "及格率"},
        {"examined_count", "int", "参考人数"}}},
      {"nl_upper_school_summary",
       "各校课次汇总（按校）",
       {{"school_name", "text", "学校"},
        {"session_count", "int", "课次数"},
        {"submitted_total", "int", "提交总数"}}},
      {"nl_upper_daily_trend",
       "各校课次日趋势",
       {{"school_name", "text", "学校"},
        {"stat_date", "date", "日期"},
        {"session_count", "int", "课次数"},
        {"submitted_total", "int", "提交数"}}},
  };
}

// The summary flag has no effect in upper mode.
std::vector<SchemaTable> SchemaTables(std::string_view mode, bool summary) {
  return Upper(mode) ? UpperSchemaTables() : SchoolSchemaTables(summary);
}

// A new sample needs a word from kStatsKeywords and must not read as chit-chat; otherwise
// PrecheckQuestion would answer it with the very clarification that suggests it. Order and wording
// are visible to users and compared in rules_test.cpp.
std::vector<std::string> ExampleQuestions(std::string_view mode) {
  if (Upper(mode)) {
    return {"各校课次汇总",         "按学校统计课次", "按年级班级统计课次",
            "有多少学校、多少班级", "各校课次趋势",   "各校考务及格率对比"};
  }
  return {"最近30天各学科实验课次数",     "各班级课次和提交数", "这学期各教师上课次数",
          "咱们学校有几个班级、几个学生", "在读学生名单",       "最近30天课次趋势",
          "某次考试各班平均分",           "组织成绩汇总"};
}

// Shared terms come first, then those of the mode, then one shared counter-example: ten entries
// for upper, eleven for school.
std::vector<GlossaryEntry> GlossaryEntries(std::string_view mode) {
  std::vector<GlossaryEntry> out = {
      {"及格率", "score >= pass_line 的人数 / 参考人数"},
      {"参考人数", "已交卷的考生人数"},
      {"课次", "实验课或考试场次 sessions"},
      {"闲聊拒答", "你好、谢谢等非问数输入不查库，提示示例问法"},
  };
  if (Upper(mode)) {
    // Terms that name an intent or a table are plain strings here, so renaming one in the rules or
    // the table lists means changing it here by hand.
    out.insert(out.end(),
               {
                   {"upper_stats_overview", "辖校数、课次总数、提交总数；不含班级明细与学籍学生数"},
                   {"upper_stats_by_school", "按学校列出课次与提交数"},
                   {"upper_org_scale", "学校数+同步班级去重数；学籍学生数需在学校端查询"},
                   {"nl_upper_daily_trend", "各校课次日趋势，适合跨校趋势问法"},
                   {"nl_upper_school_summary", "按校汇总课次与提交，等同「各校课次汇总」SQL 路径"},
               });
  } else {
    // The counter-example for "几个班级" agrees with RemapIntentFromQuestion, which turns a count of
    // classes, students or teachers into school_org_scale.
    out.insert(out.end(),
               {
                   {"school_org_scale", "本校学籍班级数、在读学生数、教师人数、学院数"},
                   {"org_grade_summary", "按学院/班级/学生查询组织成绩汇总（需有成绩提交）"},
                   {"反例-几个班级",
                    "几个班级/几个学生/几个老师 → school_org_scale，不是课次统计或成绩汇总"},
                   {"nl_org_students", "在读学生名单，适合「学生列表/有哪些学生」类问法"},
                   {"nl_exam_tasks_enriched", "考务列表，含学期、考生数、交卷数"},
                   {"nl_lesson_daily_trend", "实验课次日趋势，适合「课次趋势/每天多少课」"},
               });
  }
  // Matches PrecheckQuestion, which gives a greeting the intent "unknown".
  out.push_back({"反例-你好", "你好 → unknown，不返回统计数据"});
  return out;
}

// Writes one line per table and an indented line per column, for example "nl_semester_dim: 学期"
// followed by "  id bigint — 学期 ID". Tables follow each other without a blank line, so the indent
// is what separates columns from tables.
std::string SchemaText(std::string_view mode, bool summary) {
  std::string out;
  for (const SchemaTable& t : SchemaTables(mode, summary)) {
    out += t.name + ": " + t.description + "\n";
    for (const SchemaColumn& c : t.columns) {
      out += "  " + c.name + " " + c.type + " \u2014 " + c.description + "\n";
    }
  }
  return out;
}

nlohmann::ordered_json SchemaResponse(std::string_view mode, bool summary) {
  using ojson = nlohmann::ordered_json;
  // Starting from array() keeps the value a JSON array even with no elements; a default ojson
  // would be null.
  ojson tables = ojson::array();
  for (const SchemaTable& t : SchemaTables(mode, summary)) {
    ojson cols = ojson::array();
    for (const SchemaColumn& c : t.columns) {
      // A braced list whose elements are pairs starting with a string becomes a JSON object, not
      // an array of arrays.
      cols.push_back(ojson{{"name", c.name}, {"type", c.type}, {"description", c.description}});
    }
    tables.push_back(ojson{{"name", t.name}, {"description", t.description}, {"columns", cols}});
  }
  ojson glossary = ojson::array();
  // The glossary depends on the mode alone, not on the summary flag.
  for (const GlossaryEntry& g : GlossaryEntries(mode)) {
    glossary.push_back(ojson{{"term", g.term}, {"definition", g.definition}});
  }
  ojson out;
  out["tables"] = std::move(tables);
  // The vector of strings converts directly to a JSON array in the same order.
  out["examples"] = ExampleQuestions(mode);
  out["glossary"] = std::move(glossary);
  return out;
}

}  // namespace orvella::nlquery
