// Which submissions a student identity owns: the one rule shared by the student's scores, grades,
// submission details and report updates.
#pragma once

#include <string>

namespace orvella::repository {

// "WITH my_c AS (…), seat_keys AS (…), mine AS (…)" for the student identity bound to $1; "mine"
// holds the IDs of the student's submissions. A submission with an exam candidate belongs to that
// candidate's identity. An exam submission without a candidate belongs to the candidate seated at
// its seat in the slot and room group its session serves (the session rule, so each room of a
// venue-pool slot has its own group): the seated check-in at that slot and seat, else the
// candidate of the slot's task and that room group with that seat number planned for that slot,
// else one planned for no slot; two candidates at the best of these levels make the seat
// ambiguous and the submission belongs to nobody, so a student never sees another student's work.
// With `by_identity`, rows that carry the identity itself count too. Callers append further CTEs
// after a comma.
std::string StudentSubmissionsCTE(bool by_identity);

// The exam slot a session serves by the session rule (ExamScopeSQL: a room's session of a
// venue-pool slot included), as a scalar subquery; `session` is the SQL expression of the
// session's ID.
std::string ExamSlotOfSession(const std::string& session);

}  // namespace orvella::repository
