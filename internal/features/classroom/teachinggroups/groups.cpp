// Teaching groups of a session: read with the seats no group holds, replaced by hand, or drawn
// from the session's seats by one of four modes. Every replacement is logged as a session event
// and announced to the room.
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/teachinggroups/handler.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/auto_group.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::classroom::teachinggroups {

web::ojson ToJSON(const repository::TeachingGroup& g) {
  web::ojson seats = web::ojson::array();
  for (const auto& s : g.seat_nos) seats.push_back(s);
  return web::ojson{
      {"id", g.id},       {"session_id", g.session_id}, {"name", g.name},
      {"color", g.color}, {"sort_order", g.sort_order}, {"seat_nos", std::move(seats)}};
}

namespace {

web::ojson GroupsJSON(const std::vector<repository::TeachingGroup>& groups) {
  web::ojson out = web::ojson::array();
  for (const auto& g : groups) out.push_back(ToJSON(g));
  return out;
}

// The session of the route, whose groups may be replaced: a pending or running lesson.
repository::Session RequireEditableLessonForGroups(repository::Store& store, web::Context& c) {
  repository::Session s = lessonkit::ReadSession(store, c);
  if (s.status != repository::kSessionRunning && s.status != repository::kSessionPending) {
    throw web::HttpError(409, "session is not editable");
  }
  if (s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "not a lesson session");
  }
  return s;
}

// The groups of a PUT body: "groups", a list of {"name", "color", "seat_nos"}; a missing list is
// empty. A value of the wrong type answers 400 with the binder's message.
std::vector<repository::TeachingGroupDraft> DraftsOfBody(web::Context& c) {
  web::json groups;
  web::Binder b(c);
  b.Raw("groups", groups);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  std::vector<repository::TeachingGroupDraft> drafts;
  if (groups.is_null()) return drafts;
  if (!groups.is_array()) {
    throw web::HttpError(400, "json: cannot unmarshal " + std::string(groups.type_name()) +
                                  " into field groups of type []teachingGroupInput");
  }
  for (const auto& item : groups) {
    repository::TeachingGroupDraft d;
    web::Binder eb(item.dump());
    eb.Text("name", d.name);
    eb.Text("color", d.color);
    eb.Texts("seat_nos", d.seat_nos);
    if (!eb.Ok()) throw web::HttpError(400, eb.Message());
    drafts.push_back(std::move(d));
  }
  return drafts;
}

// After a replacement: the session read again for its room; a failed read sends nothing.
void AnnounceGroups(const TeachingGroupsDeps& deps, int64_t session_id, size_t count) {
  lessonkit::FollowUp("teaching groups push", session_id, [&] {
    const repository::Session s = repository::GetSession(deps.store, session_id);
    deps.push.LessonTeachingGroups(s.lab_id,
                                   web::ojson{{"session_id", session_id}, {"group_count", count}});
  });
}

}  // namespace

void Handler::Get(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(deps.store, c);
  c.SetFailText("list groups failed");
  const std::vector<repository::TeachingGroup> groups =
      repository::ListTeachingGroups(deps.store, s.id);
  c.SetFailText("list seats failed");
  const std::vector<std::string> seats = repository::ListSessionSeatNos(deps.store, s.id);
  std::set<std::string> members;
  for (const auto& g : groups) members.insert(g.seat_nos.begin(), g.seat_nos.end());
  web::ojson unassigned = web::ojson::array();
  for (const auto& seat : seats) {
    if (members.count(seat) == 0) unassigned.push_back(seat);
  }
  c.JSON(200, web::ojson{{"groups", GroupsJSON(groups)},
                         {"unassigned_seats", std::move(unassigned)},
                         {"default_group_size", repository::kDefaultTeachingGroupSize}});
}

void Handler::Put(web::Context& c) const {
  const repository::Session s = RequireEditableLessonForGroups(deps.store, c);
  const std::vector<repository::TeachingGroupDraft> drafts = DraftsOfBody(c);
  c.SetFailText("save groups failed");
  const std::vector<repository::TeachingGroup> groups =
      repository::ReplaceTeachingGroups(deps.store, s.id, drafts);
  lessonkit::AppendEventFromRequest(deps.store, c, s.id,
                                    repository::session_event::kTeachingGroupsUpdated,
                                    web::ojson{{"group_count", groups.size()}});
  AnnounceGroups(deps, s.id, groups.size());
  c.JSON(200, web::ojson{{"groups", GroupsJSON(groups)}});
}

void Handler::AutoGenerate(web::Context& c) const {
  const repository::Session s = RequireEditableLessonForGroups(deps.store, c);
  // The body is optional: what cannot be read keeps its default.
  int64_t size = 0;
  std::string mode;
  {
    web::Binder b(c);
    b.Int("group_size", size);
    b.Text("mode", mode);
  }
  if (size <= 0) size = repository::kDefaultTeachingGroupSize;
  mode = text::TrimSpace(mode);
  if (mode.empty()) mode = repository::kGroupModeSequential;
  if (mode != repository::kGroupModeSequential && mode != repository::kGroupModeRandom &&
      mode != repository::kGroupModeByRow && mode != repository::kGroupModeHalfSplit) {
    throw web::HttpError(400, "unsupported mode");
  }
  c.SetFailText("list seats failed");
  const std::vector<std::string> seats = repository::ListSessionSeatNos(deps.store, s.id);
  if (seats.empty()) throw web::HttpError(400, "no seats in session");
  // Sizes beyond the seat count make one group; the cut never needs more.
  const int cut = size > static_cast<int64_t>(seats.size()) ? static_cast<int>(seats.size())
                                                            : static_cast<int>(size);
  const std::vector<repository::TeachingGroupDraft> drafts =
      repository::AutoGenerateTeachingGroups(seats, cut, mode);
  c.SetFailText("save groups failed");
  const std::vector<repository::TeachingGroup> groups =
      repository::ReplaceTeachingGroups(deps.store, s.id, drafts);
  lessonkit::AppendEventFromRequest(
      deps.store, c, s.id, repository::session_event::kTeachingGroupsAutoGenerated,
      web::ojson{{"mode", mode}, {"group_size", size}, {"group_count", groups.size()}});
  AnnounceGroups(deps, s.id, groups.size());
  c.JSON(200, web::ojson{{"groups", GroupsJSON(groups)}, {"mode", mode}, {"group_size", size}});
}

}  // namespace orvella::features::classroom::teachinggroups
