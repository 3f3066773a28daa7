// How the school's laboratory is used: lessons, exams and submissions over a semester or a window
// of recent days, spread over experiments, subjects, grades, classes, teachers, rooms, months,
// semesters and days.
//
// Scope of a report: a chosen semester's days (the session's creation date in the database
// connection's time zone, both ends included); else the sessions created within the last `days`
// days (a rolling window from now); else every session. The overview counts sessions of every
// type; every other section counts lesson sessions only. In each row session_count counts
// distinct sessions and submission_count every submission of those sessions, whatever its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

// Labels shown for empty stored values.
inline constexpr const char* kStatsUnnamedExperiment = "未命名实验";
inline constexpr const char* kStatsUnclassifiedSubject = "未分类";
inline constexpr const char* kStatsBlankGradeOrClass = "未填写";
inline constexpr const char* kStatsNoTeacher = "未指定";
inline constexpr const char* kStatsUnnamedLab = "未命名";

struct SchoolStatsScope {
  int64_t days = 0;
  // The chosen semester's first and last day (midnight UTC); both absent without a semester.
  std::optional<std::chrono::system_clock::time_point> start_date;
  std::optional<std::chrono::system_clock::time_point> end_date;
};

struct SchoolStatsOverview {
  int64_t lesson_count = 0;
  int64_t exam_count = 0;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  int64_t finished_sessions = 0;
  friend bool operator==(const SchoolStatsOverview&, const SchoolStatsOverview&) = default;
};

struct SchoolExperimentStatRow {
  std::string experiment_name;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolExperimentStatRow&, const SchoolExperimentStatRow&) = default;
};

struct SchoolSubjectStatRow {
  std::string subject;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolSubjectStatRow&, const SchoolSubjectStatRow&) = default;
};

struct SchoolGradeStatRow {
  std::string grade;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolGradeStatRow&, const SchoolGradeStatRow&) = default;
};

struct SchoolClassStatRow {
  std::string grade;
  std::string class_name;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolClassStatRow&, const SchoolClassStatRow&) = default;
};

struct SchoolTeacherStatRow {
  std::optional<int64_t> teacher_user_id;  // absent for sessions without a teacher
  std::string teacher_name;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  int64_t reviewed_count = 0;
  friend bool operator==(const SchoolTeacherStatRow&, const SchoolTeacherStatRow&) = default;
};

struct SchoolLabStatRow {
  std::string lab_name;
  int64_t session_count = 0;
  friend bool operator==(const SchoolLabStatRow&, const SchoolLabStatRow&) = default;
};

struct SchoolMonthStatRow {
  std::string month;  // YYYY-MM, UTC
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolMonthStatRow&, const SchoolMonthStatRow&) = default;
};

struct SchoolSemesterStatRow {
  int64_t semester_id = 0;
  std::string semester_name;
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolSemesterStatRow&, const SchoolSemesterStatRow&) = default;
};

struct SchoolTrendRow {
  std::string date;  // YYYY-MM-DD, UTC
  int64_t session_count = 0;
  int64_t submission_count = 0;
  friend bool operator==(const SchoolTrendRow&, const SchoolTrendRow&) = default;
};

struct SchoolStatsDetail {
  SchoolStatsOverview overview;
  std::vector<SchoolExperimentStatRow> by_experiment;  // at most 20, most sessions first
  std::vector<SchoolSubjectStatRow> by_subject;
  std::vector<SchoolGradeStatRow> by_grade;
  std::vector<SchoolClassStatRow> by_class;      // at most 50
  std::vector<SchoolTeacherStatRow> by_teacher;  // at most 30
  std::vector<SchoolLabStatRow> by_lab;
  std::vector<SchoolMonthStatRow> by_month;        // oldest first
  std::vector<SchoolSemesterStatRow> by_semester;  // every semester, all time, latest start first
  std::vector<SchoolTrendRow> trend;               // oldest first
  int64_t days = 0;                                // the day count asked for
  friend bool operator==(const SchoolStatsDetail&, const SchoolStatsDetail&) = default;
};

// The report for the semester (when `semester_id` > 0) or the day window. Throws NotFound for an
// unknown semester; any failing section fails the whole report.
SchoolStatsDetail GetSchoolStatsDetail(Store& store, int64_t days, int64_t semester_id);

// The scope of a report: with a semester, its days and day count 0 (throws NotFound when it does
// not exist); else the day count alone.
SchoolStatsScope ResolveSchoolStatsScope(Store& store, int64_t days, int64_t semester_id);

// The condition on the sessions of a scope, for statements of the statistics.
struct SessionCondition {
  std::string sql;  // e.g. "s.created_at::date BETWEEN $1 AND $2 AND s.session_type = 'lesson'"
  pg::Args args;    // the values of its placeholders, in order
  int next = 0;     // the next free placeholder number
};
// `alias` names the sessions table; the placeholders start at `first`. With `lesson_only` the
// sessions must be lessons.
SessionCondition SessionWhere(const SchoolStatsScope& scope, std::string_view alias, int first,
                              bool lesson_only);

// Readers of open result sets, each column in the record's field order (labels, then counts).
std::vector<SchoolSubjectStatRow> ScanSubjectRows(const pg::Result& rows);
std::vector<SchoolGradeStatRow> ScanGradeRows(const pg::Result& rows);
std::vector<SchoolClassStatRow> ScanClassRows(const pg::Result& rows);
// The first column is the teacher's ID (NULL when none).
std::vector<SchoolTeacherStatRow> ScanTeacherRows(const pg::Result& rows);
std::vector<SchoolLabStatRow> ScanLabRows(const pg::Result& rows);
std::vector<SchoolMonthStatRow> ScanMonthRows(const pg::Result& rows);

}  // namespace orvella::repository
