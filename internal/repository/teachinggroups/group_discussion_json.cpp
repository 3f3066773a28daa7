/*
 * Builds the JSON of a discussion message and wraps it with its group for the push payload. The
 * ordered JSON type keeps keys in the order they are inserted, so moving a line here changes the
 * output.
 */
#include "internal/repository/teachinggroups/group_discussion_json.h"

#include "internal/repository/teachinggroups/session_group_discussion.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const GroupDiscussionMessage& m) {
  ojson out{{"id", m.id},
            {"session_id", m.session_id},
            {"teaching_group_id", m.teaching_group_id},
            {"seat_no", m.seat_no},
            {"sender_role", m.sender_role}};
  // Absent values drop the key instead of writing null.
  if (m.actor_user_id) out["actor_user_id"] = *m.actor_user_id;
  if (!m.actor_name.empty()) out["actor_name"] = m.actor_name;
  out["content"] = m.content;
  out["created_at"] = text::FormatRFC3339(m.created_at);
  return out;
}

ojson GroupDiscussionPayload(const GroupDiscussionMessage& m, const TeachingGroup& g) {
  // Starts as an explicit array, because a default JSON value with nothing pushed would serialise
  // as null instead of [].
  ojson seats = ojson::array();
  for (const auto& s : g.seat_nos) seats.push_back(s);
  return ojson{{"message", ToJSON(m)},
               {"teaching_group_id", g.id},
               {"teaching_group_name", g.name},
               {"target_seat_nos", std::move(seats)}};
}

}  // namespace orvella::repository
