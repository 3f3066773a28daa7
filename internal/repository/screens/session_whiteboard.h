// The whiteboards of a session, kept as one document in the session's whiteboard column. A save
// reads the document, replaces one board and writes the document back under the session row's
// lock, so that concurrent saves never drop each other's boards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"
#include "pkg/whiteboard/whiteboard.h"

namespace orvella::repository {

// The session's document (whiteboard::ParseSessionBoards). Throws NotFound for a missing session
// and the decoding error of a document that does not read.
whiteboard::SessionBoards GetSessionWhiteboardBoards(Store& store, int64_t session_id);

// A group's board for a group ID above 0 (a new inactive empty board carrying that ID when the
// group has none; nothing is stored), else the global board. Throws as above.
whiteboard::State GetSessionWhiteboardForGroup(Store& store, int64_t session_id,
                                               std::optional<int64_t> group_id);

// Stores the board as the group's (group ID above 0, its teaching_group_id set to it) or as the
// global board, with the document's session ID, and returns it as stored. One transaction that
// locks the session's row. Throws NotFound for a missing session and the decoding error of a
// stored document that does not read (nothing is written then).
whiteboard::State SaveSessionWhiteboardBoard(Store& store, int64_t session_id,
                                             std::optional<int64_t> group_id,
                                             whiteboard::State board);

// The board the seat sees (whiteboard::VisibleToSeat), or none. Throws as the read above.
std::optional<whiteboard::State> GetSessionWhiteboardForSeat(Store& store, int64_t session_id,
                                                             const std::string& seat_no);

}  // namespace orvella::repository
