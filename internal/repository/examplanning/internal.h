// What the candidate and login sources of exam planning share (not part of the store's
// interface): the SQL form of a candidate's normalised ID-card number and its profile columns.
#pragma once

#include "internal/repository/roster/student_identities.h"

namespace orvella::pg {
class Row;
}  // namespace orvella::pg

namespace orvella::repository::examplanning {

// The normalised form of a stored exam_candidates.id_card_no over "c"; equal to NormalizeIDCardNo
// of the same text (trimming and dropping blanks fall out of keeping only 0-9, X and x).
inline constexpr const char* kCandidateCardNorm =
    "upper(regexp_replace(c.id_card_no, '[^0-9Xx]', '', 'g'))";

// The select list of a candidate's identity profile over "c", read by CandidateProfile.
inline constexpr const char* kCandidateProfileColumns =
    "SELECT c.id_card_no, c.name, c.home_school_name, c.student_record_no, c.registration_no,"
    " c.grade, c.class_name, c.gender, c.photo_object_key";

StudentIdentityProfile CandidateProfile(const pg::Row& r);

}  // namespace orvella::repository::examplanning
