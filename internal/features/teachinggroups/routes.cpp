/*
 * Maps the teaching group, discussion and voice endpoints onto three route groups: lesson readers
 * for the console's reads, teachers for its writes, and terminals for the device paths. One const
 * handler serves them all.
 */
#include <memory>

#include "internal/features/teachinggroups/handler.h"
#include "internal/features/teachinggroups/teachinggroups.h"

namespace orvella::features {

void RegisterTeachingGroupsRows(middleware::RouteGroups& g, TeachingGroupsDeps deps) {
  using H = teachinggroups::TeachingGroups;
  const auto h = std::make_shared<const H>(H{deps});
  // Both lambdas copy the shared pointer, so the handler lives as long as a route still holds it.
  // It takes const methods, as the handler is const.
  const auto bind = [h](void (H::*method)(web::Context&) const) {
    return [h, method](web::Context& c) { (h.get()->*method)(c); };
  };
  // References, not copies: the rows must land in the caller's groups.
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  web::Group& t = g.terminal;

  read.GET("/lessons/:id/teaching-groups", bind(&H::Get), "list groups failed");
  write.PUT("/lessons/:id/teaching-groups", bind(&H::Put), "save groups failed");
  write.POST("/lessons/:id/teaching-groups/auto-generate", bind(&H::AutoGenerate),
             "save groups failed");
  read.GET("/lessons/:id/teaching-groups/:groupId/discussion", bind(&H::ListDiscussion),
           "list failed");
  write.POST("/lessons/:id/teaching-groups/:groupId/discussion", bind(&H::PostDiscussion),
             "get session failed");
  read.GET("/lessons/:id/group-voice", bind(&H::GetVoice), "get failed");
  write.PUT("/lessons/:id/group-voice", bind(&H::PutVoice), "save failed");

  t.GET("/device/group-discussion", bind(&H::TerminalDiscussion), "list failed");
  t.POST("/device/group-discussion", bind(&H::TerminalPostDiscussion), "lookup session failed");
  t.GET("/device/group-voice", bind(&H::TerminalVoice), "load failed");
}

}  // namespace orvella::features
