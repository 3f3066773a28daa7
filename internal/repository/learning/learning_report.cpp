/*
 * Builds one student's printable HTML report and looks up the experiments linked to a curriculum
 * node. The report first checks that the student belongs to the class, then gathers student,
 * semester, textbook, states and evidence, and only then appends the page, section by section, to
 * a single string. Reads inside try blocks fall back to empty values, so the page still comes out
 * with gaps or placeholder rows; exceptions from the other calls reach the caller. Text taken from
 * records passes through EscapeReportHTML on its way into the page.
 */
#include "internal/repository/learning/learning_report.h"

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/learning/learning_analytics.h"
#include "internal/repository/learning/learning_dashboard.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/student_learning.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

constexpr size_t kReportRemedialItems = 8;
constexpr int64_t kReportEvidence = 40;
constexpr size_t kReportExperimentNames = 3;

std::string ReportNumber(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// An unknown status gives an empty cell. The labels enter the page unescaped, so they must stay
// free of markup characters.
const char* ReportStatusLabel(std::string_view status) {
  if (status == "not_started") return "未学";
  if (status == "learning") return "学习中";
  if (status == "practiced") return "已练";
  if (status == "mastered") return "已掌握";
  if (status == "remedial") return "需补救";
  return "";
}

std::string ReportShortTime(std::chrono::system_clock::time_point t) {
  return FormatLearningLocalTime(t, "%m-%d %H:%M");
}

// "弱匹配分 <score>" when the payload marks a weak match, else empty.
std::string WeakMatchText(const std::optional<std::string>& payload) {
  if (!payload) return {};
  // Parsing without exceptions yields a discarded value for malformed text; that is not an object,
  // so the next line returns empty for it.
  const nlohmann::json doc = nlohmann::json::parse(*payload, nullptr, false);
  if (!doc.is_object()) return {};
  auto weak = doc.find("weak_match");
  // Only a JSON true counts; 1 or "true" does not. The type is checked first because get<bool>
  // throws on another type.
  if (weak == doc.end() || !weak->is_boolean() || !weak->get<bool>()) return {};
  // Stays in the text when a weak match has no score. Its angle brackets are one reason the caller
  // must escape the result.
  std::string score = "<nil>";
  if (auto it = doc.find("match_score"); it != doc.end()) {
    score = it->is_number() ? text::FormatFloat(it->get<double>()) : it->dump();
  }
  return "弱匹配分 " + score;
}

struct ReportStudent {
  std::string name, student_no, class_name, grade;
};

// The query matches student and class together, so a student of another class finds no row. No row
// and a failed read both give four empty strings.
ReportStudent ReadReportStudent(Store& store, int64_t org_class_id, int64_t org_student_id) {
  try {
    pg::Result r = store.pool.Query(
        "SELECT os.name, os.student_no, c.name, c.grade FROM org_students os"
        " JOIN org_classes c ON c.id = os.org_class_id WHERE os.id = $1 AND c.id = $2",
        org_student_id, org_class_id);
    if (r.empty()) return {};
    return {r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
            r[0][3].as<std::string>()};
  } catch (const std::exception& e) {
    SkipStep("read report student", e, {{"org_student_id", org_student_id}});
    return {};
  }
}

// Returns text ready for the page: the names are escaped here and the caller appends the result as
// it is. It runs a query per call, which the cap on listed remedial nodes keeps to eight per
// report.
std::string ExperimentText(Store& store, const LearningState& s) {
  std::vector<NodeExperimentLink> links;
  try {
    links = ListExperimentsForLearningNode(store, s.node_type, s.node_id);
  } catch (const std::exception& e) {
    SkipStep("read node experiments", e, {{"node_id", s.node_id}});
    links.clear();  // a failed lookup reads as no linked experiment
  }
  if (links.empty()) return "暂无挂接实验";
  std::string names;
  // With five links, the first three names are joined and the other two are dropped without a
  // note.
  for (size_t i = 0; i < links.size() && i < kReportExperimentNames; ++i) {
    if (i > 0) names += "、";
    names += links[i].experiment_name;
  }
  return "建议实验：" + EscapeReportHTML(names);
}

constexpr std::string_view kReportStyle =
    "body{font-family:\"PingFang SC\",\"Microsoft YaHei\",\"Noto Sans CJK SC\",sans-serif;"
    "margin:24px;color:#222}"
    "table{width:100%;border-collapse:collapse;margin:8px 0 16px}"
    "th,td{border:1px solid #ccc;padding:4px 6px;text-align:left;font-size:13px}"
    ".meta{color:#888;font-size:12px}"
    ".figs span{display:inline-block;margin-right:18px;font-weight:bold}";

}  // namespace

std::string_view LearningReportStyle() { return kReportStyle; }

// Links of a deleted experiment are skipped (the link keeps the experiment as a plain ID).
std::vector<NodeExperimentLink> ListExperimentsForLearningNode(Store& store,
                                                               std::string_view node_type,
                                                               int64_t node_id) {
  const std::string type = NormalizeLearningNodeType(node_type);
  // A knowledge point lists its own links in their sort order. Any other type is looked up as a
  // section: it collects links of the points placed in the section and of points of its chapter
  // that have no section. DISTINCT works on pairs of experiment and point, and the link's sort
  // order is not among them, so this branch orders by IDs. Both stop at 8 rows.
  pg::Result rows =
      type == "knowledge_point"
          ? store.pool.Query(
                "SELECT l.experiment_id, e.name, l.knowledge_point_id"
                " FROM curriculum_kp_experiments l"
                " JOIN experiments e ON e.id = l.experiment_id"
                " WHERE l.knowledge_point_id = $1 ORDER BY l.sort_order, l.id LIMIT 8",
                node_id)
          : store.pool.Query(
                "SELECT p.experiment_id, e.name, p.knowledge_point_id FROM ("
                " SELECT DISTINCT l.experiment_id, l.knowledge_point_id"
                " FROM curriculum_kp_experiments l"
                " JOIN curriculum_knowledge_points kp ON kp.id = l.knowledge_point_id"
                " JOIN curriculum_sections s ON s.id = $1"
                " WHERE kp.section_id = s.id"
                "  OR (kp.section_id IS NULL AND kp.chapter_id = s.chapter_id)) p"
                " JOIN experiments e ON e.id = p.experiment_id"
                " ORDER BY p.experiment_id, p.knowledge_point_id LIMIT 8",
                node_id);
  std::vector<NodeExperimentLink> out;
  for (const pg::Row& r : rows) {
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<int64_t>()});
  }
  return out;
}

// Works byte by byte, which suits UTF-8: the bytes of a multi-byte character never equal one of
// these ASCII characters. Apostrophes are kept, so the result belongs in element text or a
// double-quoted attribute.
std::string EscapeReportHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string BuildStudentLearningReportHTML(Store& store, int64_t org_class_id,
                                           int64_t org_student_id,
                                           std::optional<int64_t> textbook_id) {
  // Comes first and outside any try block, so a failed membership check ends the report before any
  // of the student's data is read.
  EnsureStudentInClass(store, org_class_id, org_student_id);
  const ReportStudent student = ReadReportStudent(store, org_class_id, org_student_id);
  const std::optional<int64_t> semester_id = GetCurrentSemesterID(store);
  const std::string semester_name =
      semester_id ? LearningSemesterName(store, *semester_id) : std::string();
  // 0 means the class has no textbook; name and states then stay empty, and the detail table shows
  // its placeholder row.
  const int64_t book = textbook_id ? *textbook_id : FirstAssignedTextbookID(store, org_class_id);
  std::string textbook_name;
  if (book > 0) {
    try {
      textbook_name = GetCurriculumTextbook(store, book).name;
    } catch (const std::exception& e) {
      SkipStep("read report textbook", e, {{"textbook_id", book}});
      textbook_name.clear();  // a missing textbook leaves the name empty
    }
  }
  std::vector<LearningState> states;
  if (book > 0) {
    try {
      states = ListStudentLearningStates(store, org_class_id, org_student_id, book, semester_id);
    } catch (const std::exception& e) {
      SkipStep("read report states", e, {{"org_student_id", org_student_id}});
      states.clear();
    }
  }
  std::vector<LearningEvidence> evidence;
  try {
    evidence =
        ListLearningEvidence(store, org_class_id, org_student_id, textbook_id, kReportEvidence);
  } catch (const std::exception& e) {
    SkipStep("read report evidence", e, {{"org_student_id", org_student_id}});
    evidence.clear();
  }

  int64_t mastered = 0, covered = 0;
  // Points into states, which must not be changed from here until the page is finished.
  std::vector<const LearningState*> remedial;
  for (const LearningState& s : states) {
    if (s.status == "mastered") ++mastered;
    if (s.status == "remedial") remedial.push_back(&s);
    // Everything but "not_started" is covered, remedial included. One node each of mastered,
    // remedial, learning and not started gives 4 nodes, 1 mastered, 1 remedial, 3 covered and a
    // mastery rate of 25.0%.
    if (s.status != "not_started") ++covered;
  }
  const int64_t nodes = static_cast<int64_t>(states.size());
  // The guard avoids dividing by zero for a student without states. The result is a percentage
  // from 0 to 100, not a fraction.
  const double percent =
      nodes > 0 ? static_cast<double>(mastered) / static_cast<double>(nodes) * 100 : 0;

  std::string h;
  h.reserve(8192);
  h += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>学情报告 "
       "- ";
  h += EscapeReportHTML(student.name);
  h += "</title>\n<style>";
  // Goes in raw, because a style element does not decode entities and escaping would break the
  // quoted font names.
  h += kReportStyle;
  h += "</style>\n</head>\n<body>\n<h1>学生学习情况报告</h1>\n<p class=\"meta\">学生：";
  h += EscapeReportHTML(student.name) + "（" + EscapeReportHTML(student.student_no) + "）　班级：" +
       EscapeReportHTML(student.grade) + " " + EscapeReportHTML(student.class_name) +
       "<br>\n教材：" + EscapeReportHTML(textbook_name) + "　学期：" +
       EscapeReportHTML(semester_name) + "　生成时间：" +
       FormatLearningLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M") + "</p>\n";
  h += "<p class=\"figs\"><span>节点 " + std::to_string(nodes) + "</span><span>已掌握 " +
       std::to_string(mastered) + "</span><span>需补救 " + std::to_string(remedial.size()) +
       "</span><span>覆盖 " + std::to_string(covered) + "</span><span>掌握率 " +
       ReportNumber("%.1f", percent) + "%</span></p>\n";

  h += "<h2>薄弱与建议</h2>\n<ul>\n";
  for (size_t i = 0; i < remedial.size() && i < kReportRemedialItems; ++i) {
    const LearningState& s = *remedial[i];
    h += "<li><b>" + EscapeReportHTML(s.unit_title) + " / " + EscapeReportHTML(s.node_title) +
         "</b> — 建议安排补救练习或分组辅导；" + ExperimentText(store, s) + "</li>\n";
  }
  // The comparison also keeps the unsigned subtraction from wrapping: 11 remedial nodes list eight
  // and report 3 more.
  if (remedial.size() > kReportRemedialItems) {
    h += "<li>另有 " + std::to_string(remedial.size() - kReportRemedialItems) +
         " 个需补救节点未列出。</li>\n";
  }
  if (remedial.empty()) h += "<li>暂无「需补救」节点，可继续巩固低掌握单元。</li>\n";
  h += "</ul>\n";

  h += "<h2>掌握明细</h2>\n<table>\n<tr><th>单元</th><th>课次/知识点</th><th>状态</th>"
       "<th>得分</th><th>最近证据</th></tr>\n";
  for (const LearningState& s : states) {
    // A missing score leaves the cell empty, while a score of 0 prints "0", so the two stay
    // distinguishable.
    h += "<tr><td>" + EscapeReportHTML(s.unit_title) + "</td><td>" +
         EscapeReportHTML(s.node_title) + "</td><td>" + ReportStatusLabel(s.status) + "</td><td>" +
         (s.score ? ReportNumber("%.0f", *s.score) : std::string()) + "</td><td>" +
         (s.last_evidence_at ? ReportShortTime(*s.last_evidence_at) : std::string()) +
         "</td></tr>\n";
  }
  if (states.empty()) h += "<tr><td colspan=\"5\">暂无状态记录</td></tr>\n";
  h += "</table>\n";

  h +=
      "<h2>测验得分</h2>\n<table>\n<tr><th>时间</th><th>标题</th><th>得分</th><th>说明</th></tr>\n";
  // Needed because evidence can be present without a single quiz or manual score; testing
  // evidence.empty() would then leave the table without its placeholder.
  bool scored = false;
  for (const LearningEvidence& ev : evidence) {
    if (ev.evidence_type != "quiz" && ev.evidence_type != "manual_score") continue;
    scored = true;
    h += "<tr><td>" + ReportShortTime(ev.occurred_at) + "</td><td>" + EscapeReportHTML(ev.title) +
         "</td><td>" + (ev.score ? ReportNumber("%.1f", *ev.score) : std::string()) + "</td><td>" +
         EscapeReportHTML(ev.detail) + "</td></tr>\n";
  }
  if (!scored) h += "<tr><td colspan=\"4\">暂无测验/评分记录</td></tr>\n";
  h += "</table>\n";

  h += "<h2>最近证据</h2>\n<table>\n<tr><th>时间</th><th>类型</th><th>标题</th><th>关联</th>"
       "<th>匹配</th></tr>\n";
  // Lists all fetched evidence, so quiz and manual score rows appear here as well as in the table
  // above. The type is printed as stored, without a label, and is therefore escaped.
  for (const LearningEvidence& ev : evidence) {
    h += "<tr><td>" + ReportShortTime(ev.occurred_at) + "</td><td>" +
         EscapeReportHTML(ev.evidence_type) + "</td><td>" + EscapeReportHTML(ev.title) +
         "</td><td>" + EscapeReportHTML(ev.node_title) + "</td><td>" +
         EscapeReportHTML(WeakMatchText(ev.payload_json)) + "</td></tr>\n";
  }
  if (evidence.empty()) h += "<tr><td colspan=\"5\">暂无证据</td></tr>\n";
  h += "</table>\n";
  h += "<p class=\"meta\">本报告由实验教学平台自动生成，可直接打印或浏览器「另存为 PDF」。</p>\n";
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace orvella::repository
