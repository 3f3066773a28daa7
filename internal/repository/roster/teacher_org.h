// Teacher assignments: one teacher user tied to a college, a major or a class of the organisation
// roster (table teacher_org_assignments), and the bulk import of such assignments.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

struct User;

// The same user already holds an assignment to the same target.
class TeacherAssignmentExists : public Refusal {
 public:
  TeacherAssignmentExists() : Refusal(kConflict, "teacher assignment already exists") {}
};

// An assignment refused by its rules: "user is not a teacher", "major does not belong to
// college", "college, major or class required".
class TeacherAssignmentInvalid : public Refusal {
 public:
  explicit TeacherAssignmentInvalid(const std::string& text) : Refusal(kInvalid, text) {}
};

// An import row whose names cannot be resolved; what() is the row's message ("teacher not
// found: x", "college not found: x", ...).
class TeacherAssignmentRowRefused : public Refusal {
 public:
  explicit TeacherAssignmentRowRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

struct TeacherOrgAssignment {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string username;
  std::string display_name;
  std::string subject;
  std::string role;
  int64_t primary_role_group_id = 0;  // 0: none
  std::string primary_role_group_name;
  int64_t college_id = 0;  // 0: none
  int64_t major_id = 0;
  int64_t org_class_id = 0;
  std::string college_name;
  std::string major_name;
  std::string class_name;
  std::string assignment_type;
  std::string remark;
  std::chrono::system_clock::time_point created_at{};
  std::chrono::system_clock::time_point updated_at{};
};

// One data row of an assignment import file, fields trimmed.
struct TeacherAssignmentImportRow {
  std::string username;
  std::string college_name;
  std::string major_name;
  std::string class_name;
  std::string assignment_type;
  std::string remark;
  int line = 0;  // the line of the file the row stands on (from 1), named by its refusal
};

// The target a row resolves to (0: that level is not named).
struct ResolvedTeacherAssignment {
  int64_t user_id = 0;
  int64_t college_id = 0;
  int64_t major_id = 0;
  int64_t org_class_id = 0;
};

struct TeacherAssignmentImportResult {
  int imported = 0;
  int skipped = 0;  // already assigned
  int failed = 0;
  std::vector<std::string> errors;  // "line N: text", the first 50
};

// Throws NotFound.
TeacherOrgAssignment GetTeacherOrgAssignment(Store& store, int64_t id);

// Assignments whose college (major) is the given one, held by users with the role "teacher", by
// display name, then assignment ID. A major or class assignment also carries its college, so a
// college's list includes them.
std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByCollege(Store& store, int64_t college_id);
std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByMajor(Store& store, int64_t major_id);

// Every assignment of the user, by ID.
std::vector<TeacherOrgAssignment> ListTeacherAssignmentsByUser(Store& store, int64_t user_id);

// Adds the assignment of a teacher to the deepest level given (0 = none); the levels above it are
// taken from the roster: a class fixes its major, a major its college. A teacher whose account has
// neither college nor major gets the assignment's. Throws UserNotFound, TeacherAssignmentInvalid,
// NotFound (class, major or college), TeacherAssignmentExists.
TeacherOrgAssignment AddTeacherOrgAssignment(Store& store, int64_t user_id, int64_t college_id,
                                             int64_t major_id, int64_t org_class_id,
                                             const std::string& assignment_type,
                                             const std::string& remark);

// Throws NotFound. The college and major recorded on the user stay.
void DeleteTeacherOrgAssignment(Store& store, int64_t id);

// The account with exactly that (trimmed) user name. Throws UserNotFound.
User GetTeacherUserByUsername(Store& store, const std::string& username);

// The user and target of an import row by names. Throws TeacherAssignmentRowRefused with the
// row's message ("teacher not found: x", "college not found: x", ...); a failed read throws.
ResolvedTeacherAssignment ResolveTeacherAssignmentImportRow(Store& store,
                                                            const TeacherAssignmentImportRow& row);

// Each row on its own, in order: resolved and added; an existing assignment counts as skipped,
// a refused row as failed with its message. A failed read or write throws.
TeacherAssignmentImportResult ImportTeacherOrgAssignments(
    Store& store, const std::vector<TeacherAssignmentImportRow>& rows);

}  // namespace orvella::repository
