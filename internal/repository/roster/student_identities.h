// Student identities (table student_identities): one per person, keyed by the normalised ID-card
// number, tying together the rostered students, the exam candidates and everything a student owns
// (scores, wrong questions, learning records). Also the student login check of the portal.
//
// Normalised ID-card number: trimmed, upper-cased, only the digits 0-9 and the letter X kept
// (NormalizeIDCardNo). SQL applies the same rule to the stored numbers of exam_candidates.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "pkg/text/text.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

using text::NormalizeIDCardNo;

// Every refused student login: the same text for an unknown number and a wrong name.
class InvalidIDCardOrName : public std::runtime_error {
 public:
  InvalidIDCardOrName() : std::runtime_error("invalid id_card_no or name") {}
};

// Another candidate of the same exam task already has the number.
class IDCardNoExistsInTask : public std::runtime_error {
 public:
  IDCardNoExistsInTask() : std::runtime_error("id_card_no already exists in this exam task") {}
};

struct StudentIdentity {
  int64_t id = 0;
  std::string id_card_no;  // as first given, trimmed
  std::string name;
  std::string home_school_name;
  std::string student_record_no;
  std::string registration_no;
  std::string grade;
  std::string class_name;
  std::string gender;
  std::string photo_object_key;
};

// What a roster or candidate record knows of a student. Values are taken trimmed; an empty value
// never overwrites a stored one.
struct StudentIdentityProfile {
  std::string id_card_no;
  std::string name;
  std::string home_school_name;
  std::string student_record_no;
  std::string registration_no;
  std::string grade;
  std::string class_name;
  std::string gender;
  std::string photo_object_key;
};

// Names match when equal once trimmed, or equal under Unicode case folding once every white-space
// character is removed.
bool StudentNamesMatch(std::string_view stored, std::string_view given);
// The name without any white-space character (also inside it).
std::string NormalizeStudentName(std::string_view name);

// Throws NotFound.
StudentIdentity GetStudentIdentity(Store& store, int64_t id);
// By normalised number; throws NotFound.
StudentIdentity FindStudentIdentityByIDCardNorm(Store& store, const std::string& norm);

// The identity of the profile's number, created when there is none; a found identity gets the
// profile's non-empty values (best effort: a failed refresh is not reported). Returns 0 when the
// number normalises to empty. Two callers creating the same number at once get the same row.
int64_t ResolveOrCreateStudentIdentity(Store& store, const StudentIdentityProfile& profile);
// The same inside the caller's transaction, so that the identity and the record that points to it
// are written together or not at all. Every failure (a failed refresh included) is thrown, since
// the transaction is lost with it anyway.
int64_t ResolveOrCreateStudentIdentity(pg::Tx& tx,
                                       const StudentIdentityProfile& profile);

// Sets each profile column to the profile's trimmed value when that is not empty; the ID-card
// columns never change.
void UpdateStudentIdentityProfile(Store& store, int64_t id, const StudentIdentityProfile& profile);

// Throws IDCardNoExistsInTask when a candidate of the task other than `exclude_candidate_id`
// (0: none) has a number that normalises to `norm`. An empty norm passes.
void AssertUniqueIDCardInExamTask(Store& store, int64_t exam_task_id, const std::string& norm,
                                  int64_t exclude_candidate_id);
void AssertUniqueIDCardInExamTask(pg::Tx& tx, int64_t exam_task_id,
                                  const std::string& norm, int64_t exclude_candidate_id);

// Resolves the identity of the candidate's number and stores it in the candidate (NULL when the
// number is unusable). Throws NotFound for an unknown candidate.
void LinkExamCandidateToIdentity(Store& store, int64_t exam_candidate_id);
void LinkExamCandidateToIdentity(pg::Tx& tx, int64_t exam_candidate_id);

// The login check: number and name as typed. The first login of a number known only from exam
// candidates creates the identity from the latest of them whose name matches. Throws
// InvalidIDCardOrName for every refusal; a database failure of the first lookup passes up as it
// is.
StudentIdentity AuthenticateStudent(Store& store, std::string_view id_card_no,
                                    std::string_view name);

}  // namespace orvella::repository
