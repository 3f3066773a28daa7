/*
 * Compares the full JSON text of stage and grade records built in memory, so the key order and the
 * set of keys are both fixed.
 */
#include "internal/features/roster/stages/handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/roster/school_stages.h"
#include "platform/web/json_writer.h"

namespace orvella::features::roster::stages {
namespace {

TEST(StageJSON, KeysInTheRecordsOrder) {
  // Filled by position: 20 is the sort order and the last text the remark, which is written even
  // when empty.
  repository::SchoolStage s{"junior", "初中", 20, false, ""};
  EXPECT_EQ(web::DumpJSON(ToJSON(s)),
            R"({"code":"junior","name":"初中","sort_order":20,"enabled":false,"remark":""})");
}

// A grade of a stage without a name is written without "stage_name".
TEST(GradeJSON, StageNameOnlyWhenTheStageHasOne) {
  // The cases differ in the grade's fourth member: empty for "bx", which drops the key, and set
  // for "g7", which puts it after "stage_code".
  struct Case {
    repository::SchoolGrade grade;
    const char* want;
  } cases[] = {
      {{"bx", "X", "b_extra", "", 1, true, ""},
       R"({"code":"bx","name":"X","stage_code":"b_extra","sort_order":1,"enabled":true,)"
       R"("remark":""})"},
      {{"g7", "七年级", "junior", "初中", 70, true, ""},
       R"({"code":"g7","name":"七年级","stage_code":"junior","stage_name":"初中",)"
       R"("sort_order":70,"enabled":true,"remark":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::DumpJSON(ToJSON(c.grade)), c.want) << c.grade.code;
}

}  // namespace
}  // namespace orvella::features::roster::stages
