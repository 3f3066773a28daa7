// The subject catalogue (table subjects): the school's teaching subjects under short lower-case
// codes. Rows are listed, created, changed and switched on and off; never deleted.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// One catalogue row. A NULL stages reads as "compulsory", a NULL remark as "".
struct Subject {
  std::string code;
  std::string name;
  std::string category;
  std::string default_runtime_mode;
  int sort_order = 0;
  bool enabled = false;
  std::string stages;
  std::string remark;
};

// No subject has the code. What() is "subject not found: <code>".
class SubjectNotFound : public NotFound {
 public:
  explicit SubjectNotFound(const std::string& code) : NotFound("subject not found: " + code) {}
};

// The fields of a create or update were refused: "code required" or "name required".
class SubjectInputError : public Refusal {
 public:
  explicit SubjectInputError(const std::string& text) : Refusal(kInvalid, text) {}
};

// Normalises the fields in place: code, mode lower-cased; all texts trimmed; an empty code
// (when required) or name refused with SubjectInputError; an empty category becomes "other", the
// mode goes through subjects::NormalizeRuntimeMode ("computer" when empty), empty stages become
// "compulsory". sort_order and enabled are kept.
void NormalizeSubjectInput(Subject& s, bool require_code);

// Every subject, or only the enabled ones; by sort_order, then code.
std::vector<Subject> ListSubjects(Store& store, bool include_disabled);

// The subject whose code equals `code` exactly, enabled or not; SubjectNotFound when none.
Subject GetSubjectAny(Store& store, const std::string& code);

// Normalises `in` (code required), inserts it and returns the row as stored. A code already
// present fails with the database's unique violation (SQLSTATE 23505).
Subject CreateSubject(Store& store, Subject in);

// Overwrites every column but the code of the row whose code is `in.code` trimmed and
// lower-cased, after normalisation without the code check; SubjectNotFound when no row changed.
Subject UpdateSubject(Store& store, Subject in);

// Sets only the enabled flag of the subject with that code (trimmed, lower-cased);
// SubjectNotFound when no row changed, else the row as stored.
Subject SetSubjectEnabled(Store& store, const std::string& code, bool enabled);

}  // namespace orvella::repository
