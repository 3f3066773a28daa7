// Group discussion: the text messages the teacher and the students at a teaching group's seats
// post to the group during a running lesson. Messages belong to the group identifier they were
// posted to and are never edited or deleted; after a replacement of the groups the new groups
// start with empty discussions (the old messages stay, unseen).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kSenderStudent[] = "student";
inline constexpr char kSenderTeacher[] = "teacher";

// Reply keys: "id", "session_id", "teaching_group_id", "seat_no", "sender_role",
// "actor_user_id" (left out when none), "actor_name" (left out when empty), "content",
// "created_at" (RFC 3339).
struct GroupDiscussionMessage {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  int64_t teaching_group_id = 0;
  std::string seat_no;      // "" for the teacher
  std::string sender_role;  // "student" or "teacher"
  std::optional<int64_t> actor_user_id;
  std::string actor_name;  // not stored: the staff user's display name, else user name
  std::string content;
  TimePoint created_at;
};

// A message whose content is blank.
class DiscussionContentRequired : public Refusal {
 public:
  DiscussionContentRequired() : Refusal(kInvalid, "content required") {}
};

// Messages of the group in ascending id: with `since_id` above 0 those after it, oldest first;
// else the newest. At most `limit` (outside 1..200: 100). One statement.
std::vector<GroupDiscussionMessage> ListGroupDiscussionMessages(Store& store, int64_t session_id,
                                                                int64_t group_id, int64_t since_id,
                                                                int limit);

// Stores a message: content trimmed (blank: DiscussionContentRequired), sender role trimmed
// (blank: "student"), seat trimmed. Returns it with its new id and created_at and the caller's
// actor name.
GroupDiscussionMessage InsertGroupDiscussionMessage(Store& store, GroupDiscussionMessage msg);

}  // namespace orvella::repository
