// Sets of allowed values and patterns that several domains check their input against. Built once
// on first use and read-only afterwards.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace re2 {
class RE2;
}

namespace orvella::repository {

using ValueSet = std::set<std::string, std::less<>>;

// "not_started", "learning", "practiced", "mastered", "remedial"
const ValueSet& LearningStatuses();
// "section", "knowledge_point"
const ValueSet& LearningNodeTypes();
// "teacher_note", "manual_score", "experiment", "quiz", "practice", "other"
const ValueSet& EvidenceTypes();
// Legacy roles that may be draw staff: "admin", "exam_staff", "draw_staff"
const ValueSet& DrawStaffUserRoles();
// "grader", "arbitrator", "chief"
const ValueSet& GradingRoles();
// Legacy roles that may grade: "admin", "exam_staff", "teacher", "grader"
const ValueSet& GraderUserRoles();
// Legacy roles that may proctor: "admin", "exam_staff", "teacher", "proctor"
const ValueSet& ProctorUserRoles();

// A seat number "<row>-<n>" or "<row>_<n>" of ASCII digits, whole text; captures row and n.
const re2::RE2& SeatRowPattern();
// Any character but 0-9, X and x: what ID-card normalisation removes.
const re2::RE2& IdCardStripPattern();

}  // namespace orvella::repository
