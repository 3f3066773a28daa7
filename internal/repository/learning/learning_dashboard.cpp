/*
 * Builds the learning dashboard: the students matching a filter, their state counts, the figures
 * of one class, and suggestions drawn from these. GetLearningDashboard settles the semester, reads
 * the students, takes the class of the first one for the overview, then counts states and derives
 * suggestions from the result filled so far. Reads of names, default textbook, overview and state
 * counts are optional: their failure is recorded and leaves defaults, while a failed student query
 * reaches the caller. ListTextbookMasteryOverlay gives the same per-node figures for one class and
 * textbook.
 */
#include "internal/repository/learning/learning_dashboard.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/roster/student_learning.h"
#include "pkg/text/text.h"
#include "platform/pg/params.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// Applied as the SQL limit. The student and class counts of the result are taken from the rows
// read, so they cover at most this many students.
constexpr int64_t kDashboardStudentCap = 500;
constexpr size_t kSuggestionCap = 8;

// Rounds to whole percent for display only: 0.35 gives "35", and 0.596 gives "60" although the
// rate is still below the 0.6 threshold.
std::string SuggestionPercent(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", rate * 100);
  return buf;
}

}  // namespace

// 0 stands for both "nothing assigned" and "read failed"; GetLearningDashboard takes it as no
// textbook. The ID settles ties in sort_order, so the choice is stable.
int64_t FirstAssignedTextbookID(Store& store, int64_t org_class_id) {
  try {
    pg::Result r = store.pool.Query(
        "SELECT textbook_id FROM class_textbook_assignments WHERE org_class_id = $1"
        " ORDER BY sort_order, id LIMIT 1",
        org_class_id);
    return r.empty() ? 0 : r[0][0].as<int64_t>();
  } catch (const std::exception& e) {
    SkipStep("read first textbook", e, {{"org_class_id", org_class_id}});
    return 0;
  }
}

// An empty name covers an unknown semester as well as a failed read, so the dashboard still
// answers without it.
std::string LearningSemesterName(Store& store, int64_t semester_id) {
  try {
    pg::Result r = store.pool.Query("SELECT name FROM school_semesters WHERE id = $1", semester_id);
    return r.empty() ? std::string() : r[0][0].as<std::string>();
  } catch (const std::exception& e) {
    SkipStep("read semester name", e, {{"semester_id", semester_id}});
    return {};
  }
}

namespace {

// Fills each row's counts from one grouped read of the selected students' states; a failed read
// leaves every row at zero.
void CountStudentStates(Store& store, std::vector<LearningDashboardStudentRow>& rows,
                        std::optional<int64_t> semester_id, int64_t textbook_id) {
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.org_student_id);
  struct Counts {
    int64_t mastered = 0, practiced = 0, learning = 0, remedial = 0, not_started = 0, touched = 0,
            total = 0;
  };
  // All groups are collected before any row is touched, so a read that fails midway leaves no mix
  // of filled and unfilled rows.
  std::map<int64_t, Counts> counts;
  try {
    // A textbook ID of 0 switches that filter off and counts states of every textbook. A null
    // semester matches only states without one.
    for (const pg::Row& r : store.pool.Query("SELECT org_student_id,"
                                             " COUNT(*) FILTER (WHERE status = 'mastered'),"
                                             " COUNT(*) FILTER (WHERE status = 'practiced'),"
                                             " COUNT(*) FILTER (WHERE status = 'learning'),"
                                             " COUNT(*) FILTER (WHERE status = 'remedial'),"
                                             " COUNT(*) FILTER (WHERE status = 'not_started'),"
                                             " COUNT(*) FILTER (WHERE status <> 'not_started'),"
                                             " COUNT(*)"
                                             " FROM student_learning_states"
                                             " WHERE org_student_id = ANY($1::bigint[])"
                                             "  AND semester_id IS NOT DISTINCT FROM $2::bigint"
                                             "  AND ($3::bigint = 0 OR textbook_id = $3)"
                                             " GROUP BY org_student_id",
                                             pg::IntArrayLiteral(ids), semester_id, textbook_id)) {
      // Filled by position: the columns after the student ID must keep the order of the fields in
      // Counts.
      counts[r[0].as<int64_t>()] =
          Counts{r[1].as<int64_t>(), r[2].as<int64_t>(), r[3].as<int64_t>(), r[4].as<int64_t>(),
                 r[5].as<int64_t>(), r[6].as<int64_t>(), r[7].as<int64_t>()};
    }
  } catch (const std::exception& e) {
    SkipStep("count student states", e);
    return;
  }
  for (auto& row : rows) {
    auto it = counts.find(row.org_student_id);
    // A student without matching states has no group in the result and keeps the zero defaults.
    if (it == counts.end()) continue;
    const Counts& c = it->second;
    row.mastered = c.mastered;
    row.practiced = c.practiced;
    row.learning = c.learning;
    row.remedial = c.remedial;
    row.not_started = c.not_started;
    if (c.total > 0) {
      // Touched means any status but "not_started". With 4 states, of which 1 is mastered, 2 are
      // learning and 1 is not started, coverage is 3/4 = 0.75 and mastery 1/4 = 0.25.
      row.coverage_rate = static_cast<double>(c.touched) / static_cast<double>(c.total);
      row.mastery_rate = static_cast<double>(c.mastered) / static_cast<double>(c.total);
    }
  }
}

}  // namespace

std::vector<SchoolSemesterBrief> ListSemesterBriefs(Store& store) {
  std::vector<SchoolSemesterBrief> out;
  for (const pg::Row& r : store.pool.Query(
           "SELECT id, name, is_current FROM school_semesters ORDER BY start_date DESC, id DESC")) {
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<bool>()});
  }
  return out;
}

LearningDashboardResult GetLearningDashboard(Store& store, const LearningDashboardFilter& f) {
  LearningDashboardResult out;
  // May stay empty when no semester is current; the later reads then get a null semester.
  out.semester_id = f.semester_id ? f.semester_id : GetCurrentSemesterID(store);
  if (out.semester_id) out.semester_name = LearningSemesterName(store, *out.semester_id);

  // Add returns the number that goes after "$", so each value is bound in the same step that
  // writes its placeholder. With a class and a textbook set, they become $1 and $2, and no filter
  // value enters the SQL text itself.
  pg::Args args;
  std::string where = "os.is_active";
  // Only the first scope that is set applies, from narrow to wide: class, class list, major,
  // college. A class ID together with a major therefore filters by class alone. An empty class
  // list adds no condition.
  if (f.org_class_id > 0) {
    where += " AND os.org_class_id = $" + std::to_string(args.Add(f.org_class_id));
  } else if (!f.class_ids.empty()) {
    where += " AND os.org_class_id = ANY($" +
             std::to_string(args.Add(pg::IntArrayLiteral(f.class_ids))) + "::bigint[])";
  } else if (f.major_id > 0) {
    where += " AND c.major_id = $" + std::to_string(args.Add(f.major_id));
  } else if (f.college_id > 0) {
    where += " AND m.college_id = $" + std::to_string(args.Add(f.college_id));
  }
  // Narrows the scope above further. EXISTS is used because a join would repeat each student once
  // for every matching textbook of the class.
  if (!f.subject_code.empty()) {
    where +=
        " AND EXISTS (SELECT 1 FROM class_textbook_assignments a"
        " JOIN curriculum_textbooks t ON t.id = a.textbook_id"
        " WHERE a.org_class_id = os.org_class_id AND t.subject_code = $" +
        std::to_string(args.Add(f.subject_code)) + ")";
  }
  if (f.textbook_id > 0) {
    where +=
        " AND EXISTS (SELECT 1 FROM class_textbook_assignments a"
        " WHERE a.org_class_id = os.org_class_id AND a.textbook_id = $" +
        std::to_string(args.Add(f.textbook_id)) + ")";
  }
  // The sort order also decides whose overview is shown, as the first student's class is used for
  // it. The majors join supplies m.college_id for the college filter.
  const std::string sql =
      "SELECT os.id, os.name, os.student_no, c.name, c.grade, c.id"
      " FROM org_students os JOIN org_classes c ON c.id = os.org_class_id"
      " JOIN majors m ON m.id = c.major_id WHERE " +
      where + " ORDER BY c.grade, c.name, os.student_no, os.id LIMIT " +
      std::to_string(kDashboardStudentCap);
  std::set<int64_t> classes;
  for (const pg::Row& r : store.pool.Query(sql, args)) {
    LearningDashboardStudentRow row;
    row.org_student_id = r[0].as<int64_t>();
    row.student_name = r[1].as<std::string>();
    row.student_no = r[2].as<std::string>();
    row.class_name = r[3].as<std::string>();
    row.grade = r[4].as<std::string>();
    row.org_class_id = r[5].as<int64_t>();
    classes.insert(row.org_class_id);
    out.students.push_back(std::move(row));
  }
  out.student_count = static_cast<int64_t>(out.students.size());
  out.class_count = static_cast<int64_t>(classes.size());
  // Without students there is no class to take an overview from, so the result has no suggestions
  // either, not even the "info" one.
  if (out.students.empty()) return out;

  const int64_t overview_class = out.students.front().org_class_id;
  // The filter's textbook wins; otherwise the first one assigned to that class is used. If that
  // gives 0, the overview is skipped and the state counts below span all textbooks.
  const int64_t textbook_id =
      f.textbook_id > 0 ? f.textbook_id : FirstAssignedTextbookID(store, overview_class);
  if (textbook_id > 0) {
    try {
      ClassLearningOverview ov =
          GetClassLearningOverview(store, overview_class, textbook_id, out.semester_id);
      out.weak_nodes = std::move(ov.weak_nodes);
      out.mastery_rate = ov.mastery_rate;
      out.coverage_rate = ov.coverage_rate;
      // Size of the class's grid of nodes by students: 12 nodes and 30 students give 360.
      out.node_cells = ov.node_count * ov.student_count;
    } catch (const std::exception& e) {
      // The figures of the first class are optional: the student rows still answer.
      SkipStep("read class overview", e, {{"org_class_id", overview_class}});
    }
  }
  // Must come before the suggestions, which count students by the remedial figure filled in here.
  CountStudentStates(store, out.students, out.semester_id, textbook_id);
  out.suggestions = BuildLearningSuggestions(out, overview_class, textbook_id);
  return out;
}

// Makes one suggestion per weak node, in the given order, then one for students needing remedial
// work. It reads only weak_nodes and students of the result, so both must be filled before the
// call.
std::vector<LearningSuggestion> BuildLearningSuggestions(const LearningDashboardResult& r,
                                                         int64_t org_class_id,
                                                         int64_t textbook_id) {
  std::vector<LearningSuggestion> out;
  for (const ClassLearningNodeStat& n : r.weak_nodes) {
    LearningSuggestion s;
    const double rate = n.mastery_rate;
    // A rate of 0.35 is "critical", 0.4 and 0.5 are "warn", and 0.6 or more gives no suggestion. A
    // node below 0.4 for which no students are counted falls through to "warn".
    if (rate < 0.4 && n.student_count > 0) {
      s.level = "critical";
      s.title = "薄弱课次：" + n.node_title;
      s.detail = n.unit_title + " / " + n.node_title + " 掌握率仅 " + SuggestionPercent(rate) +
                 "%，建议安排补救课或分组辅导。";
      s.action = "打开班级学情并一键布置关联实验";
    } else if (rate < 0.6) {
      s.level = "warn";
      s.title = "关注：" + n.node_title;
      s.detail =
          n.node_title + " 掌握率 " + SuggestionPercent(rate) + "%，可增加随堂测或实验巩固。";
      s.action = "布置关联实验并批量评价";
    } else {
      continue;
    }
    // Type and ID together form the key, so nodes of different types with the same ID stay
    // distinct.
    s.node_key = n.node_type + ":" + std::to_string(n.node_id);
    s.org_class_id = org_class_id;
    // The node's own textbook goes first; the caller's fills in when the node has none (0).
    s.textbook_id = n.textbook_id != 0 ? n.textbook_id : textbook_id;
    s.node_type = n.node_type;
    s.node_id = n.node_id;
    out.push_back(std::move(s));
  }
  int64_t remedial_students = 0;
  for (const auto& st : r.students) {
    // Counts students, not states: one student with three remedial nodes adds 1.
    if (st.remedial > 0) ++remedial_students;
  }
  if (remedial_students > 0) {
    LearningSuggestion s;
    s.level = "warn";
    s.title = std::to_string(remedial_students) + " 名学生存在需补救节点";
    s.detail = "建议导出名单并安排分层练习。";
    s.action = "导出 CSV 或打开班级学情";
    s.org_class_id = org_class_id;
    s.textbook_id = textbook_id;
    out.push_back(std::move(s));
  }
  // Stands in only when nothing above applied, so a dashboard with students always has at least
  // one suggestion. It keeps the default class and textbook IDs, as it points at no class.
  if (out.empty()) {
    LearningSuggestion s;
    s.level = "info";
    s.title = "学情整体平稳";
    s.detail = "当前筛选范围内暂无显著薄弱点，可继续保持形成性评价节奏。";
    s.action = "定期查看证据流水与实验完成情况";
    out.push_back(std::move(s));
  }
  // Cuts from the end, so node suggestions come first: nine of them plus the remedial one make 10,
  // and the first eight nodes remain.
  if (out.size() > kSuggestionCap) out.resize(kSuggestionCap);
  return out;
}

// Runs the full class overview and keeps six figures per node. Unlike in GetLearningDashboard, an
// error from the overview is passed on to the caller, since there is nothing else to show.
std::vector<TextbookMasteryNode> ListTextbookMasteryOverlay(Store& store, int64_t org_class_id,
                                                            int64_t textbook_id,
                                                            std::optional<int64_t> semester_id) {
  std::vector<TextbookMasteryNode> out;
  for (const ClassLearningNodeStat& n :
       GetClassLearningOverview(store, org_class_id, textbook_id, semester_id).nodes) {
    // Filled by position, so the order must follow the fields of TextbookMasteryNode; swapping the
    // two rates would still compile.
    out.push_back(
        {n.node_type, n.node_id, n.mastery_rate, n.coverage_rate, n.mastered, n.student_count});
  }
  return out;
}

}  // namespace orvella::repository
