// The route dump (`orvella-server -routes`): every row of each mode's table with its guard group
// and the folder that registered it. The counts pin the table: a row lost or registered twice in a
// restructuring shows here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

struct Row {
  std::string mode, method, path, group, folder;
};

std::vector<Row> Dump(const TestServerOptions& options) {
  // The dump builds the server as a start does (its stores and buckets must be there), then prints
  // the table instead of serving: it runs beside a started server of the same configuration.
  TestServer srv(options);
  const std::string cmd =
      "ORVELLA_TEST_S3_ACCESS_KEY='" + EnvOr("ORVELLA_TEST_S3_ACCESS_KEY", "S3RVER") +
      "' ORVELLA_TEST_S3_SECRET_KEY='" + EnvOr("ORVELLA_TEST_S3_SECRET_KEY", "S3RVER") + "' " +
      ServerBinary() + " -routes -config " + srv.ConfigPath() + " 2>" + srv.ConfigPath() + ".err";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err(srv.ConfigPath() + ".err");
    ADD_FAILURE() << "exit status " << status << ": "
                  << std::string(std::istreambuf_iterator<char>(err), {});
  }
  std::vector<Row> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    Row r;
    std::istringstream f(line);
    std::getline(f, r.mode, '\t');
    std::getline(f, r.method, '\t');
    std::getline(f, r.path, '\t');
    std::getline(f, r.group, '\t');
    std::getline(f, r.folder, '\t');
    rows.push_back(r);
  }
  return rows;
}

TEST(RouteTable, EachModeListsItsRowsWithGroupAndFolder) {
  struct Case {
    const char* mode;
    TestServerOptions options;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"school", {}, 764},
      {"school+media",
       {.extra_yaml = "media:\n  enabled: true\n  go2rtc_api: \"http://127.0.0.1:1\"\n"},
       773},
      {"upper", {.mode = "upper"}, 190},
  };
  // Rows registered outside a feature folder: the setup page, the admin app's mount and the
  // media server's player proxy.
  const std::set<std::string> mounts = {"internal/server/setup", "internal/server/adminstatic",
                                        "internal/services/media/mediaserver", "internal/server"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<Row> rows = Dump(c.options);
    EXPECT_EQ(rows.size(), c.rows);
    std::set<std::string> seen;
    std::map<std::string, int> folders;
    for (const Row& r : rows) {
      EXPECT_EQ(r.mode, c.mode);
      EXPECT_TRUE(seen.insert(r.method + " " + r.path).second) << "twice: " << r.path;
      EXPECT_FALSE(r.group.empty()) << r.method << " " << r.path;
      EXPECT_FALSE(r.group == "root" && r.path.starts_with("/api/")) << r.path;
      const bool feature =
          r.folder.find('/') != std::string::npos && !r.folder.starts_with("internal/");
      EXPECT_TRUE(feature || mounts.count(r.folder) == 1)
          << r.method << " " << r.path << " from " << r.folder;
      ++folders[r.folder];
    }
    if (c.rows > 0) {
      EXPECT_GT(folders.size(), 10u);
    }
  }
}

TEST(RouteTable, RowsNameTheirGuardGroup) {
  const std::vector<Row> rows = Dump({});
  std::map<std::string, Row> by;
  for (const Row& r : rows) by[r.method + " " + r.path] = r;
  struct Want {
    const char* row;
    const char* group;
    const char* folder;
  };
  for (const Want& w : std::vector<Want>{
           {"GET /api/v1/info", "engine", "core/health"},
           {"GET /api/v1/users", "admin", "identity/users"},
           {"POST /api/v1/device/heartbeat", "terminal_token", "terminals/heartbeat"},
       }) {
    SCOPED_TRACE(w.row);
    ASSERT_EQ(by.count(w.row), 1u);
    EXPECT_EQ(by[w.row].group, w.group);
    EXPECT_EQ(by[w.row].folder, w.folder);
  }
}

}  // namespace
}  // namespace orvella::testing
