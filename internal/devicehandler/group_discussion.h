// The reply and push forms of group discussion, shared by the terminal's and the teacher's
// discussion endpoints.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct GroupDiscussionMessage;
struct TeachingGroup;
}  // namespace orvella::repository

namespace orvella::devicehandler {

// "actor_user_id" left out when none, "actor_name" when empty; "created_at" RFC 3339.
web::ojson ToJSON(const repository::GroupDiscussionMessage& m);

// The "lesson.group_discussion" payload: {"message", "teaching_group_id",
// "teaching_group_name", "target_seat_nos" (the group's seats, [] when none)}.
web::ojson GroupDiscussionPayload(const repository::GroupDiscussionMessage& m,
                                  const repository::TeachingGroup& g);

}  // namespace orvella::devicehandler
