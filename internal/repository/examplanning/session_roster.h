// The student names of a session by seat number, for the seat grid, its name list, the labels of
// seat recordings and the peer review summary: who sits at which seat.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Seat number to student name; never an empty key or name.
// - A lesson: its answer sheets (session_exam_answers) by their seat's stored number, the trimmed
//   student name, else the trimmed student number; sheets with neither, or without a seat, are
//   skipped; of two sheets on one seat number the earlier wins.
// - An exam: the candidates of the session's own slot and room group by the session rule
//   (exam_session_rule.h), seat number and name as stored, both non-empty; of two candidates on one
//   seat number the later in seat number, student number, ID order wins. An exam session that
//   serves no slot has no names.
// - Any other type, or no such session: empty. Only database failures throw.
std::map<std::string, std::string> StudentNamesBySessionID(Store& store, int64_t session_id);

}  // namespace orvella::repository
