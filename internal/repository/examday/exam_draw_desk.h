// The draw desk's view of a user's draw posts: one row per post with its task, group, figures of
// candidates and check-ins, and the slot open for check-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// One draw post of a user. A task-level post (the central desk) has group 0, the group name
// "总抽签台" and the room name "跨场分座", and counts over the whole task; a group post counts its
// group, and its slot figures include the task's venue-pool slots.
struct MyDrawTaskRow {
  int64_t exam_task_id = 0;
  std::string task_name;
  int64_t exam_group_id = 0;
  std::string group_name;
  std::string lab_name;  // "" without a room
  std::string task_status;
  std::string admission_mode;  // "preplanned" when unset
  std::string runtime_mode;    // "computer" when unset
  int candidate_count = 0;
  int seated_count = 0;
  int closed_slot_count = 0;
  int open_slot_count = 0;
  int slot_count = 0;
  std::optional<int64_t> open_slot_id;  // the newest slot open for check-in
  std::string open_slot_title;
};

// The user's posts of tasks in "draft", "grouping", "scheduled" or "active": task ID descending,
// the central desk before group posts, then group sort order and ID. Paged as the request kit
// pages (neither key: every row). Two statements, sent together.
PageOf<MyDrawTaskRow> ListMyDrawTasksPaged(Store& store, int64_t user_id, PageReq page);

}  // namespace orvella::repository
