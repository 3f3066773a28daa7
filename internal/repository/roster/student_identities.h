// Student identities (table student_identities): one per person, keyed by the normalised ID-card
// number, tying together the rostered students, the exam candidates and everything a student owns
// (scores, wrong questions, learning records). Exam planning links its candidates to them and
// checks the student login (examplanning/student_login.h).
//
// Normalised ID-card number: trimmed, upper-cased, only the digits 0-9 and the letter X kept
// (NormalizeIDCardNo).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "pkg/text/text.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

using text::NormalizeIDCardNo;

// The row error of an import whose ID-card number is not written as one (text::IsIDCardNo): the
// student and candidate imports refuse such a row, never storing it.
inline constexpr const char* kInvalidIDCardNo = "invalid id_card_no";

// The number as the student portal shows it: normalised, and when longer than 8 characters its
// first 4, eight asterisks and its last 4.
std::string MaskIDCard(std::string_view id_card_no);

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

// The identity of the profile's number, created from the profile when there is none; a found
// identity gets the profile's non-empty values. Returns 0 when the number normalises to empty.
// One statement: two callers creating the same number at once get the same row.
int64_t ResolveOrCreateStudentIdentity(Store& store, const StudentIdentityProfile& profile);
// The same inside the caller's transaction, so that the identity and the record that points to it
// are written together or not at all.
int64_t ResolveOrCreateStudentIdentity(pg::Tx& tx, const StudentIdentityProfile& profile);
// The same for many profiles in one statement, the identities in the profiles' order (0 for a
// number that normalises to empty); a number given twice takes its last profile.
std::vector<int64_t> ResolveOrCreateStudentIdentities(
    Store& store, const std::vector<StudentIdentityProfile>& profiles);
std::vector<int64_t> ResolveOrCreateStudentIdentities(
    pg::Tx& tx, const std::vector<StudentIdentityProfile>& profiles);

}  // namespace orvella::repository
