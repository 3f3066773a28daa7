// The reply forms of the statistic rows that the school's statistics and the upper node's
// statistics share.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct SchoolSubjectStatRow;
struct SchoolGradeStatRow;
struct SchoolClassStatRow;
struct SchoolTeacherStatRow;
struct SchoolSemesterStatRow;

nlohmann::ordered_json ToJSON(const SchoolSubjectStatRow& r);
nlohmann::ordered_json ToJSON(const SchoolGradeStatRow& r);
nlohmann::ordered_json ToJSON(const SchoolClassStatRow& r);
// "teacher_user_id" is left out when absent.
nlohmann::ordered_json ToJSON(const SchoolTeacherStatRow& r);
nlohmann::ordered_json ToJSON(const SchoolSemesterStatRow& r);

}  // namespace orvella::repository
