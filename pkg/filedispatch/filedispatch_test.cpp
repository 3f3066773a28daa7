#include "pkg/filedispatch/filedispatch.h"

#include <gtest/gtest.h>

namespace orvella::filedispatch {
namespace {

TEST(FileDispatch, ExtensionsAndRunWhitelist) {
  const struct {
    const char* name;
    const char* ext;
    bool run;
  } cases[] = {
      {"setup.exe", ".exe", true},  {"SETUP.EXE", ".EXE", true},
      {"a.b.Msi", ".Msi", true},    {"go.bat", ".bat", true},
      {"go.cmd", ".cmd", true},     {"notes.pdf", ".pdf", false},
      {"README", "", false},        {"dir.v2/README", "", false},
      {"dir.v2\\run", "", false},   {"archive.tar.gz", ".gz", false},
      {"x.exe.txt", ".txt", false}, {".exe", ".exe", true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(FileExtension(t.name), t.ext);
    EXPECT_EQ(IsRunAllowed(t.name), t.run);
  }
  EXPECT_EQ(RunWhitelist(), (std::vector<std::string>{".exe", ".bat", ".cmd", ".msi"}));
}

TEST(FileDispatch, PostActionsAreExact) {
  for (const char* a : {"run", "none", "reveal", "open_in_app", "open_system"}) {
    EXPECT_TRUE(IsPostAction(a)) << a;
  }
  for (const char* a : {"RUN", " run", "", "open"}) EXPECT_FALSE(IsPostAction(a)) << a;
}

TEST(FileDispatch, DetailLeavesOutEmptyDeliveries) {
  TaskDetail d;
  d.summary.id = 3;
  d.summary.title = "t";
  ojson j = ToJSON(d);
  EXPECT_TRUE(j["target_seat_nos"].is_null());
  EXPECT_EQ(j["files"], ojson::array());
  EXPECT_FALSE(j.contains("deliveries"));
  d.summary.target_seat_nos = std::vector<std::string>{};
  d.deliveries.push_back(
      {.id = 1, .file_id = 2, .device_id = "d", .seat_no = "01", .status = "pending"});
  j = ToJSON(d);
  EXPECT_EQ(j["target_seat_nos"], ojson::array());
  EXPECT_EQ(j["deliveries"][0].dump(),
            R"({"id":1,"file_id":2,"device_id":"d","seat_no":"01","status":"pending"})");
}

}  // namespace
}  // namespace orvella::filedispatch
