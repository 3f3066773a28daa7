// Group discussion on the terminal: the discussion of the group that holds the terminal's seat
// in its running session, read by "since_id" and posted to.
#include "internal/repository/teachinggroups/group_discussion_json.h"

#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/store.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/teachinggroups/session_group_discussion.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::devicehandler {

namespace {

// Page size handed to the list call on each read. The reply carries no sign that more messages
// wait.
constexpr int kDiscussionPage = 100;

// Starts from an explicit array, so a list without messages gives [] and not null.
web::ojson MessagesJSON(const std::vector<repository::GroupDiscussionMessage>& list) {
  web::ojson items = web::ojson::array();
  for (const auto& m : list) items.push_back(ToJSON(m));
  return items;
}

}  // namespace

// A terminal without a session, or whose seat has no group, gets a 200 with a null group, so
// reading works at any time. Unlike posting, it does not ask for a running lesson.
void Handler::GetGroupDiscussion(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"group", nullptr}, {"items", web::ojson::array()}});
    return;
  }
  const int64_t session_id = active->session.id;
  const std::string& seat = active->device.seat_no;
  repository::TeachingGroup group;
  // Names the step under way for an exception that leaves the handler. It is set again before the
  // next load so that the text fits the step that failed.
  c.SetFailText("load group failed");
  try {
    group = repository::GetTeachingGroupForSeat(store, session_id, seat);
  } catch (const repository::NotFound&) {
    // Seat and session are still sent here, which tells this case apart from the reply without a
    // session.
    c.JSON(200, web::ojson{{"group", nullptr},
                           {"items", web::ojson::array()},
                           {"seat_no", seat},
                           {"session_id", session_id}});
    return;
  }
  c.SetFailText("list failed");
  // Without a since_id the read starts from 0.
  const auto list = repository::ListGroupDiscussionMessages(
      store, session_id, group.id, web::QueryInt(c, "since_id").value_or(0), kDiscussionPage);
  c.JSON(200, web::ojson{{"group", web::ojson{{"id", group.id}, {"name", group.name}}},
                         {"items", MessagesJSON(list)},
                         {"seat_no", seat},
                         {"session_id", session_id}});
}

// Checks run from the request to the stored state: unusable content ends in Fail, then a missing
// session, a session that is not a running lesson and a seat without a group each answer 409. Only
// after these is the message inserted, pushed and returned.
void Handler::PostGroupDiscussion(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  std::string content;
  web::Binder b(c);
  b.Text("content", content).Required();
  if (!b.Ok()) return b.Fail();
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) throw web::HttpError(409, "no active session");
  // Refers into `active`, which has to stay alive until the push below has read lab_id.
  const repository::Session& s = active->session;
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  // One trimmed copy serves both the group lookup and the stored message, so the two agree on the
  // seat.
  const std::string seat = text::TrimSpace(active->device.seat_no);
  repository::TeachingGroup group;
  c.SetFailText("load group failed");
  try {
    group = repository::GetTeachingGroupForSeat(store, s.id, seat);
  } catch (const repository::NotFound&) {
    throw web::HttpError(409, "not in a teaching group");
  }
  repository::GroupDiscussionMessage msg;
  msg.session_id = s.id;
  msg.teaching_group_id = group.id;
  msg.seat_no = seat;
  msg.sender_role = repository::kSenderStudent;
  msg.content = content;
  try {
    // The returned row replaces the draft, so the push and the reply both carry what the insert
    // gave back.
    msg = repository::InsertGroupDiscussionMessage(store, msg);
  } catch (const std::exception& e) {
    // Blank content ("content required") and a failed insert alike answer 400 with the text.
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  // Comes after the insert, so a message that failed to be stored is not announced.
  push.LessonGroupDiscussion(s.lab_id, repository::GroupDiscussionPayload(msg, group));
  c.JSON(200, ToJSON(msg));
}

}  // namespace orvella::devicehandler
