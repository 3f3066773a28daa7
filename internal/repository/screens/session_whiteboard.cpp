#include "internal/repository/screens/session_whiteboard.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

std::optional<std::string> Stored(const pg::Field& f) {
  if (f.is_null()) return std::nullopt;
  return pg::Text(f);
}

}  // namespace

whiteboard::SessionBoards GetSessionWhiteboardBoards(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query("SELECT whiteboard FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  return whiteboard::ParseSessionBoards(Stored(rows[0][0]), session_id);
}

whiteboard::State GetSessionWhiteboardForGroup(Store& store, int64_t session_id,
                                               std::optional<int64_t> group_id) {
  whiteboard::SessionBoards doc = GetSessionWhiteboardBoards(store, session_id);
  if (group_id && *group_id > 0) {
    if (auto it = doc.groups.find(*group_id); it != doc.groups.end()) return it->second;
    whiteboard::State fresh;
    fresh.session_id = session_id;
    fresh.teaching_group_id = *group_id;
    return fresh;
  }
  return doc.global;
}

whiteboard::State SaveSessionWhiteboardBoard(Store& store, int64_t session_id,
                                             std::optional<int64_t> group_id,
                                             whiteboard::State board) {
  return store.pool.WithTx([&](pg::Work& tx) {
    const pg::Result rows =
        pg::Exec(tx, "SELECT whiteboard FROM sessions WHERE id = $1 FOR UPDATE", session_id);
    if (rows.empty()) throw NotFound();
    whiteboard::SessionBoards doc = whiteboard::ParseSessionBoards(Stored(rows[0][0]), session_id);
    board.session_id = doc.session_id;
    if (group_id && *group_id > 0) {
      board.teaching_group_id = *group_id;
      doc.groups[*group_id] = board;
    } else {
      doc.global = board;
    }
    if (WriteSessionDocument(tx, session_id, SessionDocument::kWhiteboard,
                             whiteboard::ToJSON(doc).dump()) == 0) {
      throw NotFound();
    }
    return board;
  });
}

std::optional<whiteboard::State> GetSessionWhiteboardForSeat(Store& store, int64_t session_id,
                                                             const std::string& seat_no) {
  return whiteboard::VisibleToSeat(GetSessionWhiteboardBoards(store, session_id), seat_no);
}

}  // namespace orvella::repository
