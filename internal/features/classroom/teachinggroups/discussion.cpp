// Group discussion: the messages of one teaching group, read by "since_id" and posted to while the
// lesson runs, by the teacher (any group of the session) and by the terminals (the group that
// holds the terminal's seat).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/teachinggroups/handler.h"
#include "internal/middleware/caller.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/group_discussion_json.h"
#include "internal/repository/teachinggroups/session_group_discussion.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::teachinggroups {

namespace {

constexpr int kDiscussionPage = 100;
// The name of a teacher's message when the token carries no user name.
constexpr char kDefaultTeacherName[] = "教师";

// The group of the route's ":groupId" in the route's session.
repository::TeachingGroup RouteGroup(repository::Store& store, web::Context& c,
                                     int64_t session_id) {
  c.SetFailText("load group failed");
  try {
    return repository::GetTeachingGroup(store, session_id, web::PathInt(c, "groupId"));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "teaching group not found");
  }
}

// A page of the group's messages after the query's "since_id" (absent or not a number: the
// newest).
web::ojson MessagesPage(repository::Store& store, web::Context& c, int64_t session_id,
                        int64_t group_id) {
  c.SetFailText("list failed");
  const std::vector<repository::GroupDiscussionMessage> list =
      repository::ListGroupDiscussionMessages(
          store, session_id, group_id, web::QueryInt(c, "since_id").value_or(0), kDiscussionPage);
  web::ojson items = web::ojson::array();
  for (const auto& m : list) items.push_back(repository::ToJSON(m));
  return items;
}

// Stores the message; blank content answers 400 "content required".
repository::GroupDiscussionMessage Insert(repository::Store& store, web::Context& c,
                                          const repository::GroupDiscussionMessage& msg) {
  c.SetFailText("save failed");
  try {
    return repository::InsertGroupDiscussionMessage(store, msg);
  } catch (const repository::DiscussionContentRequired& e) {
    throw web::HttpError(400, e.what());
  }
}

// The "content" of a POST body, required: 400 with the binder's message otherwise.
std::string ContentOfBody(web::Context& c) {
  std::string content;
  web::Binder b(c);
  b.Text("content", content).Required();
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return content;
}

}  // namespace

void Handler::ListDiscussion(web::Context& c) const {
  const int64_t session_id = web::PathInt(c);
  const repository::TeachingGroup group = RouteGroup(deps.store, c, session_id);
  c.JSON(200, web::ojson{{"items", MessagesPage(deps.store, c, session_id, group.id)}});
}

void Handler::PostDiscussion(web::Context& c) const {
  const std::string content = ContentOfBody(c);
  const repository::Session s =
      lessonkit::RequireSession(deps.store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  const repository::TeachingGroup group = RouteGroup(deps.store, c, s.id);

  repository::GroupDiscussionMessage msg;
  msg.session_id = s.id;
  msg.teaching_group_id = group.id;
  msg.sender_role = repository::kSenderTeacher;
  msg.content = content;
  std::string name;
  if (const auth::Claims* me = middleware::FindCaller(c); me != nullptr) {
    msg.actor_user_id = me->user_id;
    name = me->username;
  }
  msg.actor_name = text::TrimSpace(name).empty() ? kDefaultTeacherName : name;
  msg = Insert(deps.store, c, msg);
  msg.teaching_group_id = group.id;
  lessonkit::FollowUp("group discussion push", s.id, [&] {
    deps.push.LessonGroupDiscussion(s.lab_id, repository::GroupDiscussionPayload(msg, group));
  });
  lessonkit::AppendEventFromRequest(
      deps.store, c, s.id, repository::session_event::kGroupDiscussionMessage,
      web::ojson{{"teaching_group_id", group.id}, {"sender_role", "teacher"}});
  c.JSON(200, repository::ToJSON(msg));
}

void Handler::TerminalDiscussion(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(deps.store, c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"group", nullptr}, {"items", web::ojson::array()}});
    return;
  }
  const int64_t session_id = active->session.id;
  const std::string& seat = active->device.seat_no;
  repository::TeachingGroup group;
  c.SetFailText("load group failed");
  try {
    group = repository::GetTeachingGroupForSeat(deps.store, session_id, seat);
  } catch (const repository::NotFound&) {
    c.JSON(200, web::ojson{{"group", nullptr},
                           {"items", web::ojson::array()},
                           {"seat_no", seat},
                           {"session_id", session_id}});
    return;
  }
  c.JSON(200, web::ojson{{"group", web::ojson{{"id", group.id}, {"name", group.name}}},
                         {"items", MessagesPage(deps.store, c, session_id, group.id)},
                         {"seat_no", seat},
                         {"session_id", session_id}});
}

void Handler::TerminalPostDiscussion(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::string content = ContentOfBody(c);
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(deps.store, c, dev.device_id);
  if (!active) throw web::HttpError(409, "no active session");
  const repository::Session& s = active->session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  const std::string seat = text::TrimSpace(active->device.seat_no);
  repository::TeachingGroup group;
  c.SetFailText("load group failed");
  try {
    group = repository::GetTeachingGroupForSeat(deps.store, s.id, seat);
  } catch (const repository::NotFound&) {
    throw web::HttpError(409, "not in a teaching group");
  }
  repository::GroupDiscussionMessage msg;
  msg.session_id = s.id;
  msg.teaching_group_id = group.id;
  msg.seat_no = seat;
  msg.sender_role = repository::kSenderStudent;
  msg.content = content;
  msg = Insert(deps.store, c, msg);
  deps.push.LessonGroupDiscussion(s.lab_id, repository::GroupDiscussionPayload(msg, group));
  c.JSON(200, repository::ToJSON(msg));
}

}  // namespace orvella::features::classroom::teachinggroups
