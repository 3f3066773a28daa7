// The reply and push forms of group discussion, shared by the terminal's and the teacher's
// discussion endpoints.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct GroupDiscussionMessage;
struct TeachingGroup;

// "actor_user_id" left out when none, "actor_name" when empty; "created_at" RFC 3339.
nlohmann::ordered_json ToJSON(const GroupDiscussionMessage& m);
// The "lesson.group_discussion" payload: {"message", "teaching_group_id",
// "teaching_group_name", "target_seat_nos" (the group's seats, [] when none)}.
nlohmann::ordered_json GroupDiscussionPayload(const GroupDiscussionMessage& m,
                                              const TeachingGroup& g);

}  // namespace orvella::repository
