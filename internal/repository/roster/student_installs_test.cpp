/*
 * Checks the upserts of installations by reading whole rows back, and both statistics readers by
 * exact counts. The helpers insert terminals and schools with plain SQL, so a test can choose a
 * status directly. The scenarios build on their own earlier rows, so the order of statements
 * within a test matters.
 */
#include "internal/repository/roster/student_installs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/upper/registered_schools.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

class StudentInstalls : public StoreSuite {
 protected:
  StudentInstalls() : StoreSuite({"student_installs", "client_devices", "registered_schools"}) {}

  // The defaulted comparison lets a test check five columns in one assertion, so a column changed
  // by mistake fails too.
  struct Row {
    std::string kind, platform, app_version, status, linked_device_id;
    bool operator==(const Row&) const = default;
  };
  Row Get(const std::string& install_id) {
    auto r = pool().QueryRow(
        "SELECT kind, platform, app_version, status, linked_device_id FROM student_installs"
        " WHERE install_id = $1",
        install_id);
    return {r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
            r[3].as<std::string>(), r[4].as<std::string>()};
  }
  int64_t Rows() { return Count("student_installs"); }
  void Device(const std::string& id, const std::string& status) {
    pool().Exec("INSERT INTO client_devices (device_id, status) VALUES ($1, $2)", id, status);
  }
  void School(const std::string& code, const std::string& status, int la, int lt, int ba, int bt) {
    pool().Exec(
        "INSERT INTO registered_schools (school_code, status, stats_lab_terminals_active,"
        " stats_lab_terminals_total, stats_byod_active, stats_byod_total)"
        " VALUES ($1, $2, $3, $4, $5, $6)",
        code, status, la, lt, ba, bt);
  }
};

TEST_F(StudentInstalls, ReportsKeepTheKindAndTerminalLinksMakeItLab) {
  UpsertStudentInstall(store(), "pad-1", "", "android", "1.0");
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(Get("pad-1"), (Row{"byod", "android", "1.0", "active", ""}));

  // Retires the row so that the next report has to bring it back to "active"; that report also
  // claims "lab", which must not replace the stored "byod".
  pool().Exec("UPDATE student_installs SET status = 'retired'");
  UpsertStudentInstall(store(), "pad-1", "lab", "ios", "1.1");
  EXPECT_EQ(Get("pad-1"), (Row{"byod", "ios", "1.1", "active", ""}));

  LinkStudentInstallToDevice(store(), "pad-1", "dev-9");
  EXPECT_EQ(Get("pad-1"), (Row{"lab", "ios", "1.1", "active", "dev-9"}));
  // No report came before this link, so the insert branch runs and leaves platform and app version
  // empty.
  LinkStudentInstallToDevice(store(), "dev-2", "dev-2");
  EXPECT_EQ(Get("dev-2"), (Row{"lab", "", "", "active", "dev-2"}));

  LinkStudentInstallToDevice(store(), "", "dev-3");
  LinkStudentInstallToDevice(store(), "dev-3", "");
  EXPECT_EQ(Rows(), 2);
}

TEST_F(StudentInstalls, CountsOfThisNode) {
  nlohmann::ordered_json zeros = GetInstallationStats(store());
  // Compares the serialised text, so the order of the keys is checked along with the zeros.
  EXPECT_EQ(zeros.dump(), R"({"lab_terminals_active":0,"lab_terminals_total":0,"byod_active":0,)"
                          R"("byod_total":0,"total_active":0,"total":0})");

  Device("d1", "active");
  Device("d2", "active");
  Device("d3", "disabled");
  UpsertStudentInstall(store(), "p1", "", "android", "1");
  UpsertStudentInstall(store(), "p2", "byod", "android", "1");
  UpsertStudentInstall(store(), "p3", "byod", "android", "1");
  pool().Exec("UPDATE student_installs SET status = 'retired' WHERE install_id = 'p3'");
  // A byod installation that becomes a terminal's leaves the byod counts; lab rows never count.
  LinkStudentInstallToDevice(store(), "p2", "d2");

  // Terminals: d1 and d2 are active out of three. Own devices: p1 is active and p3 retired, while
  // p2 became "lab" and drops out. The sums are 2 + 1 = 3 active and 3 + 2 = 5 in total.
  InstallationStats s = GetInstallationStats(store());
  EXPECT_EQ(s.lab_terminals_active, 2);
  EXPECT_EQ(s.lab_terminals_total, 3);
  EXPECT_EQ(s.byod_active, 1);
  EXPECT_EQ(s.byod_total, 2);
  EXPECT_EQ(s.total_active, 3);
  EXPECT_EQ(s.total, 5);
}

TEST_F(StudentInstalls, UpperNodeSumsActiveChildren) {
  // With no schools the sums run over no rows and must still come out as 0.
  InstallationStats none = GetAggregatedInstallationStats(store());
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(none.total_active, 0);

  School("s1", "active", 1, 2, 3, 4);
  School("s2", "active", 10, 20, 30, 40);
  School("s3", "disabled", 100, 200, 300, 400);
  const int64_t s1 = pool()
                         .QueryRow("SELECT id FROM registered_schools WHERE school_code = 's1'")[0]
                         .as<int64_t>();
  // Replaces the figures s1 was inserted with; the new ones are not added to the old.
  UpdateSchoolDeviceStats(store(), s1, 5, 6, 7, 8);
  UpdateSchoolDeviceStats(store(), s1 + 1000, 9, 9, 9, 9);  // unknown: nothing happens

  // s1 now counts with 5, 6, 7, 8 and s2 with 10, 20, 30, 40, giving 15, 26, 37 and 48. The sums
  // are 15 + 37 = 52 and 26 + 48 = 74; the disabled s3 adds nothing.
  InstallationStats s = GetAggregatedInstallationStats(store());
  EXPECT_EQ(s.lab_terminals_active, 15);
  EXPECT_EQ(s.lab_terminals_total, 26);
  EXPECT_EQ(s.byod_active, 37);
  EXPECT_EQ(s.byod_total, 48);
  EXPECT_EQ(s.total_active, 52);
  EXPECT_EQ(s.total, 74);
  EXPECT_FALSE(
      pool()
          .QueryRow("SELECT stats_reported_at FROM registered_schools WHERE id = $1", s1)[0]
          .is_null());
}

}  // namespace
}  // namespace orvella::repository
