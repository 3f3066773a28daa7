// The upper node's statistics over the sessions its children pushed: an overview, and rows by
// child, experiment, semester (the node's own calendar), subject, grade, class, teacher and day.
// Every query takes the admitted children (empty: every child) as a condition of its own, so
// the figures and the row limits cover admitted children only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/school_stats.h"

namespace orvella::repository {

struct UpperStats {
  int64_t school_count = 0;
  int64_t session_count = 0;
  int64_t lesson_count = 0;
  int64_t exam_count = 0;
  int64_t submitted_total = 0;
  int64_t recording_count = 0;
};

struct UpperSchoolStatRow {
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int64_t session_count = 0;
  int64_t lesson_count = 0;
  int64_t exam_count = 0;
  int64_t submitted_total = 0;
  int64_t recording_count = 0;
};

struct UpperSchoolLessonStatRow {
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int64_t session_count = 0;
  int64_t submission_count = 0;
};

struct UpperExperimentStatRow {
  std::string experiment_name;
  int64_t session_count = 0;
  int64_t submitted_total = 0;
};

struct UpperTrendRow {
  std::string date;  // YYYY-MM-DD of the end time, UTC
  int64_t session_count = 0;
  int64_t submitted_total = 0;
};

struct UpperOrgScale {
  int64_t school_count = 0;
  int64_t class_count = 0;
};

struct UpperStatsDetail {
  UpperStats overview;
  std::vector<UpperSchoolStatRow> by_school;
  std::vector<UpperSchoolLessonStatRow> by_school_lesson;
  std::vector<UpperExperimentStatRow> by_experiment;
  std::vector<SchoolSemesterStatRow> by_semester;
  std::vector<SchoolSubjectStatRow> by_subject;
  std::vector<SchoolGradeStatRow> by_grade;
  std::vector<SchoolClassStatRow> by_class;
  std::vector<SchoolTeacherStatRow> by_teacher;
  std::vector<UpperTrendRow> trend;
  int64_t days = 0;
};

// The filters of the queries: the day window (1 or more: sessions ended that many days before
// now), the child (1 or more: that child only) and the admitted children.
struct UpperStatsFilter {
  int64_t days = 0;
  int64_t child = 0;
  std::vector<int64_t> admitted;
};

UpperStats GetUpperStatsFiltered(Store& store, const UpperStatsFilter& f);
std::vector<UpperSchoolStatRow> GetUpperStatsBySchool(Store& store, const UpperStatsFilter& f);
std::vector<UpperSchoolLessonStatRow> GetUpperStatsBySchoolLesson(Store& store,
                                                                  const UpperStatsFilter& f);
std::vector<UpperExperimentStatRow> GetUpperStatsByExperiment(Store& store,
                                                              const UpperStatsFilter& f, int limit);
std::vector<UpperTrendRow> GetUpperStatsTrend(Store& store, const UpperStatsFilter& f);
// Every semester of the node's calendar; the window and the child do not apply.
std::vector<SchoolSemesterStatRow> GetUpperStatsBySemester(Store& store,
                                                           const std::vector<int64_t>& admitted);
std::vector<SchoolSubjectStatRow> GetUpperStatsBySubject(Store& store, const UpperStatsFilter& f);
std::vector<SchoolGradeStatRow> GetUpperStatsByGrade(Store& store, const UpperStatsFilter& f);
std::vector<SchoolClassStatRow> GetUpperStatsByClass(Store& store, const UpperStatsFilter& f,
                                                     int limit);
std::vector<SchoolTeacherStatRow> GetUpperStatsByTeacher(Store& store, const UpperStatsFilter& f,
                                                         int limit);
// The ten queries above in one round trip (10 experiments, 50 classes, 30 teachers); the first
// failure fails the whole record.
UpperStatsDetail GetUpperStatsDetail(Store& store, const UpperStatsFilter& f);
UpperOrgScale GetUpperOrgScale(Store& store, int64_t days);

}  // namespace orvella::repository
