// Teaching groups: named, coloured sets of seats inside one lesson session, the addressees of
// group discussion, group voice, class quizzes and group whiteboards. A session's groups are
// only ever replaced as a whole (every replacement gives new identifiers); member seat numbers
// are stored trimmed and otherwise as given, never checked against the session's seats and never
// normalised (7 and 07 are different members).
//
// Replacements of one session are serialised: each locks the session's row in its transaction
// before it deletes the former set, so two at once end with exactly one of the two sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// One stored group. Reply keys: "id", "session_id", "name", "color", "sort_order", "seat_nos"
// (never null).
struct TeachingGroup {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string name;
  std::string color;
  int sort_order = 0;
  std::vector<std::string> seat_nos;
};

// A group before storage: no identifier, no JSON form.
struct TeachingGroupDraft {
  std::string name;
  std::string color;
  std::vector<std::string> seat_nos;
};

// The session's groups ordered by sort_order, then id, each with its seat numbers in the
// database's text order; empty when none. One statement.
std::vector<TeachingGroup> ListTeachingGroups(Store& store, int64_t session_id);

// One group of the session with its seat numbers (same order). Throws NotFound for an unknown
// group and for a group of another session. One statement.
TeachingGroup GetTeachingGroup(Store& store, int64_t session_id, int64_t group_id);

// Replaces the session's groups in one transaction and returns the new ones in draft order. Draft
// i gets its trimmed name or "第<i+1>组", its trimmed colour or palette entry i mod 8, sort_order
// i; its seat numbers are trimmed, and empty ones and those already placed in this replacement
// (in this group or an earlier one) are skipped; the kept ones keep the given order. An empty
// list leaves the session without groups. Discussion messages of the former groups stay and
// never block a replacement. Throws NotFound when the session does not exist; on any failure the
// former groups stay. Four statements whatever the size.
std::vector<TeachingGroup> ReplaceTeachingGroups(Store& store, int64_t session_id,
                                                 const std::vector<TeachingGroupDraft>& drafts);

// The seat numbers of the session's terminal rows, trimmed, without empty ones and repeats,
// sorted with seatorder::Compare. One statement.
std::vector<std::string> ListSessionSeatNos(Store& store, int64_t session_id);

// The group of the session holding the seat: a member equal to the trimmed seat number, or, when
// both are ASCII digits only, equal once leading zeros are stripped (a number of zeros only
// matches by equal text alone). An exact match wins over a match by value, then the lower
// sort_order, then the lower id. Throws NotFound for an empty seat or no match. One statement.
TeachingGroup GetTeachingGroupForSeat(Store& store, int64_t session_id, std::string_view seat_no);

}  // namespace orvella::repository
