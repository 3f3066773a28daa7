#include <memory>

#include "internal/features/classroom/teachinggroups/handler.h"
#include "internal/features/classroom/teachinggroups/teachinggroups.h"

namespace orvella::features::classroom {

void RegisterTeachingGroupsRows(middleware::RouteGroups& g, TeachingGroupsDeps deps) {
  using middleware::Bind;
  using H = teachinggroups::Handler;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  web::Group& t = g.terminal;

  read.GET("/lessons/:id/teaching-groups", Bind(h, &H::Get), "list groups failed");
  write.PUT("/lessons/:id/teaching-groups", Bind(h, &H::Put), "save groups failed");
  write.POST("/lessons/:id/teaching-groups/auto-generate", Bind(h, &H::AutoGenerate),
             "save groups failed");
  read.GET("/lessons/:id/teaching-groups/:groupId/discussion", Bind(h, &H::ListDiscussion),
           "list failed");
  write.POST("/lessons/:id/teaching-groups/:groupId/discussion", Bind(h, &H::PostDiscussion),
             "get session failed");
  read.GET("/lessons/:id/group-voice", Bind(h, &H::GetVoice), "get failed");
  write.PUT("/lessons/:id/group-voice", Bind(h, &H::PutVoice), "save failed");

  t.GET("/device/group-discussion", Bind(h, &H::TerminalDiscussion), "list failed");
  t.POST("/device/group-discussion", Bind(h, &H::TerminalPostDiscussion), "lookup session failed");
  t.GET("/device/group-voice", Bind(h, &H::TerminalVoice), "load failed");
}

}  // namespace orvella::features::classroom
