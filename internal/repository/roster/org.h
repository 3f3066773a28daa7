// The organisation roster: colleges, the majors of a college, the classes of a major and the
// rostered students of a class (tables colleges, majors, org_classes, org_students).
//
// Reads of a missing row, changes and deletes that touch no row and finders without a match throw
// repository::NotFound. Nothing is deleted in cascade: a node with children is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Deleting a college with majors, a major with classes or a class with students.
class OrgNodeHasChildren : public Refusal {
 public:
  OrgNodeHasChildren() : Refusal(kConflict, "org node has children or members") {}
};

// A student number already used in the class (unique violation on insert or change).
class OrgStudentNoExists : public Refusal {
 public:
  OrgStudentNoExists() : Refusal(kConflict, "student_no already exists in this class") {}
};

// A student without a student number ("student_no required") or a name ("name required") after
// trimming.
class OrgStudentInvalid : public Refusal {
 public:
  explicit OrgStudentInvalid(const std::string& text) : Refusal(kInvalid, text) {}
};

using OrgTime = std::chrono::system_clock::time_point;

struct College {
  int64_t id = 0;
  std::string name;
  std::string code;
  std::string remark;
  int sort_order = 0;
  OrgTime created_at{};
  OrgTime updated_at{};
};

struct Major {
  int64_t id = 0;
  int64_t college_id = 0;
  std::string name;
  std::string code;
  std::string remark;
  int sort_order = 0;
  OrgTime created_at{};
  OrgTime updated_at{};
};

struct OrgClass {
  int64_t id = 0;
  int64_t major_id = 0;
  std::string name;
  std::string grade;
  int enrollment_year = 0;
  std::string remark;
  int sort_order = 0;
  OrgTime created_at{};
  OrgTime updated_at{};
};

struct OrgStudent {
  int64_t id = 0;
  int64_t org_class_id = 0;
  std::string student_no;
  std::string name;
  std::string id_card_no;
  std::string gender;
  std::string phone;
  std::string remark;
  int64_t student_identity_id = 0;  // 0: no identity linked
  bool is_active = true;
  OrgTime created_at{};
  OrgTime updated_at{};
};

// A student with the names of its class, major and college.
struct OrgStudentListItem {
  OrgStudent student;
  std::string class_name;
  std::string grade;  // the class's grade
  int64_t major_id = 0;
  std::string major_name;
  int64_t college_id = 0;
  std::string college_name;
};

struct OrgStudentListPage {
  std::vector<OrgStudentListItem> items;
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

struct OrgClassNode {
  int64_t id = 0;
  std::string name;
  std::string grade;
  int enrollment_year = 0;
  int sort_order = 0;
};

struct OrgMajorNode {
  int64_t id = 0;
  std::string name;
  std::string code;
  int sort_order = 0;
  std::vector<OrgClassNode> classes;
};

struct OrgCollegeNode {
  int64_t id = 0;
  std::string name;
  std::string code;
  int sort_order = 0;
  std::vector<OrgMajorNode> majors;
};

// Where a class sits: the names along its chain.
struct OrgClassContext {
  std::string college_name;
  std::string major_name;
  std::string class_name;
  std::string class_grade;
};

// The filter of the roster-wide student list.
struct OrgStudentFilter {
  std::string search;  // name, student number or ID-card number contains it, any case
  int64_t college_id = 0;
  int64_t major_id = 0;
  int64_t class_id = 0;
  std::optional<bool> active;
};

// ---- Tree and colleges
// ---------------------------------------------------------------------------

// The whole roster down to classes, every level by sort order, then ID.
std::vector<OrgCollegeNode> GetOrgTree(Store& store);

std::vector<College> ListColleges(Store& store);
College GetCollege(Store& store, int64_t id);
College CreateCollege(Store& store, const std::string& name, const std::string& code,
                      const std::string& remark, int sort_order);
College UpdateCollege(Store& store, int64_t id, const std::string& name, const std::string& code,
                      const std::string& remark, int sort_order);
// Throws OrgNodeHasChildren when the college has majors.
void DeleteCollege(Store& store, int64_t id);

// ---- Majors
// --------------------------------------------------------------------------------------

// An unknown college gives an empty list.
std::vector<Major> ListMajorsByCollege(Store& store, int64_t college_id);
Major GetMajor(Store& store, int64_t id);
// The college must exist (NotFound).
Major CreateMajor(Store& store, int64_t college_id, const std::string& name,
                  const std::string& code, const std::string& remark, int sort_order);
// The college of a major never changes.
Major UpdateMajor(Store& store, int64_t id, const std::string& name, const std::string& code,
                  const std::string& remark, int sort_order);
// Throws OrgNodeHasChildren when the major has classes.
void DeleteMajor(Store& store, int64_t id);

// ---- Classes
// -------------------------------------------------------------------------------------

std::vector<OrgClass> ListOrgClassesByMajor(Store& store, int64_t major_id);
OrgClass GetOrgClass(Store& store, int64_t id);
OrgClass GetOrgClass(pg::Tx& tx, int64_t id);
OrgClassContext GetOrgClassContext(Store& store, int64_t class_id);
OrgClassContext GetOrgClassContext(pg::Tx& tx, int64_t class_id);
// The major must exist (NotFound).
OrgClass CreateOrgClass(Store& store, int64_t major_id, const std::string& name,
                        const std::string& grade, int enrollment_year, const std::string& remark,
                        int sort_order);
// The major of a class never changes.
OrgClass UpdateOrgClass(Store& store, int64_t id, const std::string& name, const std::string& grade,
                        int enrollment_year, const std::string& remark, int sort_order);
// Throws OrgNodeHasChildren when the class has any student row, active or not.
void DeleteOrgClass(Store& store, int64_t id);

// ---- Students
// ------------------------------------------------------------------------------------

// Every student of the class, active or not, by student number, then ID.
std::vector<OrgStudent> ListOrgStudents(Store& store, int64_t class_id);

// The roster-wide list. Paging is on when page or page_size is above 0 (page below 1 becomes 1,
// size below 1 becomes 20, above 200 becomes 200); both 0 or less returns every row and reports
// page 1 with the row count as page size (20 when none).
OrgStudentListPage ListOrgStudentsPaged(Store& store, const OrgStudentFilter& filter, int page,
                                        int page_size);

OrgStudent GetOrgStudent(Store& store, int64_t id);

// Creates the student with its texts trimmed and links the student identity of its ID-card number
// (found or created). The identity step and the insert share one transaction: a refused insert
// leaves the identity as it was. Throws NotFound (class), OrgStudentInvalid, OrgStudentNoExists.
OrgStudent CreateOrgStudent(Store& store, int64_t class_id, const std::string& student_no,
                            const std::string& name, const std::string& id_card_no,
                            const std::string& gender, const std::string& phone,
                            const std::string& remark);

// Rewrites the student (its class never changes) and relinks its identity, in one transaction.
// Throws NotFound, OrgStudentInvalid, OrgStudentNoExists.
OrgStudent UpdateOrgStudent(Store& store, int64_t id, const std::string& student_no,
                            const std::string& name, bool is_active, const std::string& id_card_no,
                            const std::string& gender, const std::string& phone,
                            const std::string& remark);

void DeleteOrgStudent(Store& store, int64_t id);

// ---- Finders (exact, case-sensitive match of the trimmed name, the lowest ID of several; an empty
// name: NotFound)

College FindCollegeByName(Store& store, const std::string& name);
Major FindMajorByName(Store& store, int64_t college_id, const std::string& name);
OrgClass FindOrgClassByName(Store& store, int64_t major_id, const std::string& name);

}  // namespace orvella::repository
