/*
 * Binds the teacher screen and teacher demo endpoints to their URLs. One immutable Handler, built
 * from the dependencies, serves the six routes: the two reads go to the lesson readers' group and
 * the four writes to the teachers' group. The last argument of each route is its failure text.
 */
#include <memory>

#include "internal/features/screens/teacherscreen/handler.h"
#include "internal/features/screens/teacherscreen/teacherscreen.h"

namespace orvella::features::screens {

void RegisterTeacherScreenRows(middleware::RouteGroups& g, TeacherScreenDeps deps) {
  using H = teacherscreen::Handler;
  using middleware::Bind;
  // Copying deps copies references, not the store or the services, so those must outlive the
  // handler.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  // The teacher demo: the teacher stream shared and recorded.
  write.POST("/lessons/:id/teacher-screen/demo/start", Bind(h, &H::StartTeacherDemo),
             "start demo failed");
  write.POST("/lessons/:id/teacher-screen/demo/stop", Bind(h, &H::StopTeacherDemo),
             "stop demo failed");
  // Teacher screen publishing and recording.
  read.GET("/lessons/:id/teacher-screen/publish", Bind(h, &H::GetTeacherScreenPublish),
           "get session failed");
  read.GET("/lessons/:id/teacher-screen/recording", Bind(h, &H::GetTeacherScreenRecording),
           "lookup failed");
  write.POST("/lessons/:id/teacher-screen/recording/start",
             Bind(h, &H::StartTeacherScreenRecording), "get session failed");
  write.POST("/lessons/:id/teacher-screen/recording/stop", Bind(h, &H::StopTeacherScreenRecording),
             "get session failed");
}

}  // namespace orvella::features::screens
