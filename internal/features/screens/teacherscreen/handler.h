// The endpoints of the teacher screen and the teacher demo, on one record made once by
// RegisterTeacherScreenRows.
#pragma once

#include "internal/features/screens/teacherscreen/teacherscreen.h"
#include "internal/services/screens/screenshare/screenshare.h"
#include "platform/web/web.h"

namespace orvella::features::screens::teacherscreen {

struct Handler : TeacherScreenDeps {
  // ---- Teacher screen publishing and recording (teacher_screen.cpp)
  // GET /api/v1/lessons/:id/teacher-screen/publish
  void GetTeacherScreenPublish(web::Context& c) const;
  // GET /api/v1/lessons/:id/teacher-screen/recording
  void GetTeacherScreenRecording(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/recording/start {"stream_name"} (optional body)
  void StartTeacherScreenRecording(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/recording/stop {"title", "save_as_asset",
  // "share_to_wall"} (optional body)
  void StopTeacherScreenRecording(web::Context& c) const;

  // ---- Teacher demo (teacher_demo.cpp)
  // POST /api/v1/lessons/:id/teacher-screen/demo/start {"target_seat_nos", "sync_display",
  // "rtsp_src", "stream_name", "record"} (optional body)
  void StartTeacherDemo(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/demo/stop {"title", "share_to_wall"} (optional body)
  void StopTeacherDemo(web::Context& c) const;

  // The session's live share (and through it the display wall) over this record's store and
  // services.
  screenshare::LiveShares Shares() const;
};

// Default titles of kept teacher screen recordings, followed by the local time "HH:MM".
inline constexpr char kTeacherScreenAssetTitle[] = "教师屏幕录播 ";
inline constexpr char kTeacherDemoAssetTitle[] = "教师演示录播 ";

}  // namespace orvella::features::screens::teacherscreen
