#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/screens/display_state.h"
#include "internal/repository/screens/teacher_pointer.h"
#include "internal/repository/screens/terminal_controls.h"
#include "internal/repository/screens/wall_courseware.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ScreenDocuments : public testing::StoreSuite {
 protected:
  ScreenDocuments() : StoreSuite({"sessions"}) {}
  static int64_t Session() {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id) VALUES ('lesson',"
            " 'running', 'x', 1) RETURNING id")[0]
        .as<int64_t>();
  }
  static void SetColumn(int64_t id, const std::string& column, const char* value) {
    if (value == nullptr) {
      pool().Exec("UPDATE sessions SET " + column + " = NULL WHERE id = $1", id);
    } else {
      pool().Exec("UPDATE sessions SET " + column + " = $2 WHERE id = $1", id, std::string(value));
    }
  }
};

TEST_F(ScreenDocuments, NothingStoredReadsAsTheEmptyDocument) {
  const int64_t id = Session();
  for (const char* stored : {static_cast<const char*>(nullptr), "", "null"}) {
    SCOPED_TRACE(stored == nullptr ? "NULL" : stored);
    SetColumn(id, "teacher_pointer", stored);
    SetColumn(id, "wall_courseware", stored);
    SetColumn(id, "display_state", stored);
    EXPECT_EQ(ToJSON(GetSessionTeacherPointer(store(), id)).dump(),
              R"({"session_id":)" + std::to_string(id) +
                  R"(,"active":false,"x":0.0,"y":0.0,"visible":false,"updated_at":0})");
    const WallCourseware w = GetSessionWallCourseware(store(), id);
    EXPECT_EQ(w.session_id, id);
    EXPECT_EQ(w.page, 1);
    EXPECT_FALSE(w.active);
    EXPECT_FALSE(GetSessionDisplayState(store(), id).has_value());
  }
  EXPECT_THROW(GetSessionTeacherPointer(store(), id + 1000), NotFound);
  EXPECT_THROW(GetSessionWallCourseware(store(), id + 1000), NotFound);
  EXPECT_THROW(GetSessionDisplayState(store(), id + 1000), NotFound);
}

TEST_F(ScreenDocuments, SavesReplaceTheWholeDocument) {
  const int64_t id = Session();
  pool().Exec("UPDATE sessions SET updated_at = now() - interval '1 hour' WHERE id = $1", id);
  TeacherPointer p;
  p.session_id = id;
  p.active = true;
  p.x = 0.25;
  p.y = 1;
  p.visible = true;
  p.updated_at = 1700000000;
  SaveSessionTeacherPointer(store(), id, p);
  EXPECT_EQ(ToJSON(GetSessionTeacherPointer(store(), id)), ToJSON(p));

  WallCourseware w;
  w.session_id = id;
  w.active = true;
  w.asset_id = "a";
  w.asset_type = "pdf";
  w.url = "http://x/a.pdf";
  w.page = 3;
  w.page_count = 9;
  w.current_time = 1.5;
  SaveSessionWallCourseware(store(), id, w);
  EXPECT_EQ(ToJSON(GetSessionWallCourseware(store(), id)), ToJSON(w));
  // Empty optional keys stay out of the stored text.
  const std::string stored =
      pool()
          .QueryRow("SELECT wall_courseware FROM sessions WHERE id = $1", id)[0]
          .as<std::string>();
  EXPECT_EQ(stored.find("\"title\""), std::string::npos) << stored;

  SetSessionAiAssistant(store(), id, false);
  EXPECT_FALSE(
      pool().QueryRow("SELECT ai_assistant_enabled FROM sessions WHERE id = $1", id)[0].as<bool>());
  // Every write touches the session.
  EXPECT_TRUE(pool()
                  .QueryRow("SELECT updated_at > now() - interval '1 minute' FROM sessions"
                            " WHERE id = $1",
                            id)[0]
                  .as<bool>());

  EXPECT_THROW(SaveSessionTeacherPointer(store(), id + 1000, p), NotFound);
  EXPECT_THROW(SaveSessionWallCourseware(store(), id + 1000, w), NotFound);
  EXPECT_THROW(SetSessionAiAssistant(store(), id + 1000, true), NotFound);
}

TEST_F(ScreenDocuments, UnreadableDocumentsFail) {
  const int64_t id = Session();
  for (const char* bad : {"{", "[1]", R"({"x":"far"})", "7"}) {
    SCOPED_TRACE(bad);
    SetColumn(id, "teacher_pointer", bad);
    EXPECT_ANY_THROW(GetSessionTeacherPointer(store(), id));
  }
  for (const char* bad : {"{", "[1]", R"({"page":"one"})"}) {
    SCOPED_TRACE(bad);
    SetColumn(id, "wall_courseware", bad);
    EXPECT_ANY_THROW(GetSessionWallCourseware(store(), id));
  }
  SetColumn(id, "wall_courseware", R"({"session_id":0,"page":-2,"url":"u"})");
  const WallCourseware w = GetSessionWallCourseware(store(), id);
  EXPECT_EQ(w.session_id, id);
  EXPECT_EQ(w.page, 1);
  EXPECT_EQ(w.url, "u");
}

}  // namespace
}  // namespace orvella::repository
