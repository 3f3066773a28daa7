// The endpoints of teaching groups, group discussion and group voice, on one record made once by
// RegisterTeachingGroupsRows.
#pragma once

#include "internal/features/classroom/teachinggroups/teachinggroups.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct TeachingGroup;
}

namespace orvella::features::classroom::teachinggroups {

struct Handler {
  TeachingGroupsDeps deps;

  // ---- Teaching groups (groups.cpp)
  // GET|PUT /api/v1/lessons/:id/teaching-groups
  void Get(web::Context& c) const;
  void Put(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-groups/auto-generate {"group_size", "mode"}
  void AutoGenerate(web::Context& c) const;

  // ---- Group discussion (discussion.cpp)
  // GET|POST /api/v1/lessons/:id/teaching-groups/:groupId/discussion
  void ListDiscussion(web::Context& c) const;
  void PostDiscussion(web::Context& c) const;
  // GET|POST /api/v1/device/group-discussion: the group holding the terminal's seat
  void TerminalDiscussion(web::Context& c) const;
  void TerminalPostDiscussion(web::Context& c) const;

  // ---- Group voice (voice.cpp)
  // GET|PUT /api/v1/lessons/:id/group-voice
  void GetVoice(web::Context& c) const;
  void PutVoice(web::Context& c) const;
  // GET /api/v1/device/group-voice: {"item": the state when it applies to the seat, or null}
  void TerminalVoice(web::Context& c) const;
};

// "seat_nos" is [] when the group has no seats.
web::ojson ToJSON(const repository::TeachingGroup& g);

}  // namespace orvella::features::classroom::teachinggroups
