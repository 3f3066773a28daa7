// What the sources of exam planning share (not part of the store's interface): a candidate's
// texts as stored, the SQL form of its normalised ID-card number, its profile columns, and bound
// times.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/roster/student_identities.h"

namespace orvella::pg {
class Row;
}  // namespace orvella::pg

namespace orvella::repository {
struct ExamCandidateImportRow;
}  // namespace orvella::repository

namespace orvella::repository::examplanning {

// A candidate's texts as stored: each trimmed, and the seat number normalised as the rooms' seats
// are (text::NormalizeSeatNo: "7" is "07"), so a candidate's seat compares equal with the room
// seat, check-in and terminal of that number.
void TidyCandidateRow(ExamCandidateImportRow& r);
// A seat number given to a candidate, normalised the same way.
std::string CandidateSeatNo(std::string_view seat_no);

// The normalised form of a stored exam_candidates.id_card_no over "c"; equal to NormalizeIDCardNo
// of the same text (trimming and dropping blanks fall out of keeping only 0-9, X and x).
inline constexpr const char* kCandidateCardNorm =
    "upper(regexp_replace(c.id_card_no, '[^0-9Xx]', '', 'g'))";

// The select list of a candidate's identity profile over "c", read by CandidateProfile.
inline constexpr const char* kCandidateProfileColumns =
    "SELECT c.id_card_no, c.name, c.home_school_name, c.student_record_no, c.registration_no,"
    " c.grade, c.class_name, c.gender, c.photo_object_key";

StudentIdentityProfile CandidateProfile(const pg::Row& r);

// The single read of tasks over "t" (every column with the counts), to be followed by a WHERE
// clause, and its row.
const std::string& ExamTaskFullSelect();
ExamTask ReadExamTaskFull(const pg::Row& r);

// A time bound as epoch microseconds (NULL for none), and the SQL that reads placeholder $n so
// bound as a timestamptz.
inline std::optional<int64_t> MicrosOf(
    const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}
inline std::string TimeParam(int n) {
  return "('epoch'::timestamptz + $" + std::to_string(n) + "::bigint * interval '1 microsecond')";
}

}  // namespace orvella::repository::examplanning
