/*
 * Lists the classes in one query together with the names of their major and college, then builds a
 * display label for each row in code.
 */
#include "internal/repository/roster/org_class_options.h"

#include <string>
#include <vector>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

std::vector<OrgClassOption> ListOrgClassOptions(Store& store) {
  // The student count is a subquery and not a join, so a class without active students still
  // appears, with 0.
  pg::Result rows = store.pool.Query(
      "SELECT oc.id, c.name, m.name, oc.name, oc.grade, "
      "(SELECT count(*) FROM org_students os WHERE os.org_class_id = oc.id AND os.is_active) "
      "FROM org_classes oc JOIN majors m ON m.id = oc.major_id "
      "JOIN colleges c ON c.id = m.college_id "
      "ORDER BY c.sort_order, c.id, m.sort_order, m.id, oc.sort_order, oc.id");
  std::vector<OrgClassOption> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    OrgClassOption o;
    o.id = r[0].as<int64_t>();
    o.college_name = r[1].as<std::string>();
    o.major_name = r[2].as<std::string>();
    o.class_name = r[3].as<std::string>();
    o.grade = r[4].as<std::string>();
    o.student_count = r[5].as<int64_t>();
    // Only the label uses the trimmed grade: " 高二 " with class "2班" gives "高二 2班", while o.grade
    // keeps its spaces.
    const std::string grade = text::TrimSpace(o.grade);
    const std::string class_part = grade.empty() ? o.class_name : grade + " " + o.class_name;
    o.label = o.college_name + " / " + o.major_name + " / " + class_part;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace orvella::repository
