/*
 * Compares the dumped text of one option, so a changed key order fails as well as a changed value.
 */
#include "internal/repository/roster/org_class_options_json.h"

#include <gtest/gtest.h>

#include "internal/repository/roster/org_class_options.h"

namespace orvella::repository {
namespace {

TEST(OrgClassOptionForm, KeysInOrder) {
  OrgClassOption o;
  o.id = 12;
  o.label = "工学院 / 机械 / 高二 2班";
  o.college_name = "工学院";
  o.major_name = "机械";
  o.class_name = "2班";
  // The outer spaces must survive in the output, which shows that ToJSON does no trimming.
  o.grade = " 高二 ";
  o.student_count = 2;
  EXPECT_EQ(ToJSON(o).dump(),
            R"({"id":12,"label":"工学院 / 机械 / 高二 2班","college_name":"工学院",)"
            R"("major_name":"机械","class_name":"2班","grade":" 高二 ","student_count":2})");
}

}  // namespace
}  // namespace orvella::repository
