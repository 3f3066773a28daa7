// Group discussion on the teacher's side: the messages of one teaching group, read by "since_id"
// and posted to while the lesson runs.
#include <string>

#include <nlohmann/json.hpp>

#include "internal/repository/teachinggroups/group_discussion_json.h"
#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_group_discussion.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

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

}  // namespace

void Handler::ListGroupDiscussion(web::Context& c) const {
  const int64_t session_id = web::PathInt(c);
  const repository::TeachingGroup group = RouteGroup(store, c, session_id);
  c.SetFailText("list failed");
  const auto list = repository::ListGroupDiscussionMessages(
      store, session_id, group.id, web::QueryInt(c, "since_id").value_or(0), kDiscussionPage);
  web::ojson items = web::ojson::array();
  for (const auto& m : list) items.push_back(repository::ToJSON(m));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::PostGroupDiscussion(web::Context& c) const {
  std::string content;
  web::Binder b(c);
  b.Text("content", content).Required();
  if (!b.Ok()) return b.Fail();
  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  const repository::TeachingGroup group = RouteGroup(store, c, s.id);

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
  try {
    msg = repository::InsertGroupDiscussionMessage(store, msg);
  } catch (const std::exception& e) {
    // Blank content ("content required") and a failed insert alike answer 400 with the text.
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  msg.teaching_group_id = group.id;
  detail::FollowUp("group discussion push", s.id, [&] {
    push.LessonGroupDiscussion(s.lab_id, repository::GroupDiscussionPayload(msg, group));
  });
  AppendEventFromRequest(c, s.id, repository::session_event::kGroupDiscussionMessage,
                         web::ojson{{"teaching_group_id", group.id}, {"sender_role", "teacher"}});
  c.JSON(200, repository::ToJSON(msg));
}

}  // namespace orvella::lessonhandler
