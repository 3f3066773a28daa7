// The account list reply: key order, the keys left out when empty and the empty list, byte for
// byte as the reply tree of every account wrote them (the expected texts were written by it).
#include "internal/repository/identity/user_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/repository/identity/users.h"

namespace orvella::repository {
namespace {

// Compares whole strings, so a moved key, an added space or a changed time format fails the test.
// No database is needed, as the records are filled by hand.
TEST(UserListJSON, AsTheTreesWroteIt) {
  User bare;
  bare.id = 7;
  bare.username = "t";
  bare.role = "viewer";
  bare.is_active = true;
  // Half a second past 07:08:09 must print as "09.5Z", without trailing zeros; updated_at below, a
  // whole second, must print with no fraction.
  bare.created_at =
      User::TimePoint(std::chrono::seconds(1714979289) + std::chrono::microseconds(500000));
  bare.updated_at = User::TimePoint(std::chrono::seconds(1714979289));
  // The copy keeps username, role, is_active and both record times, so these appear in both
  // expected objects.
  User full = bare;
  full.id = 8;
  // The quotes inside the name must come out escaped, while the Chinese characters stay as they
  // are.
  full.display_name = "王 \"老师\"";
  full.subject = "physics";
  full.email = "w@example.com";
  full.college_id = 1;
  full.major_id = 2;
  full.college_name = "理学院";
  full.major_name = "物理";
  full.primary_role_group_id = 3;
  full.primary_role_group_name = "教师";
  full.must_change_password = true;
  full.login_count = 4;
  // One microsecond is the smallest step kept, so the zeros before it must survive: "20.000001Z".
  full.last_login_at =
      User::TimePoint(std::chrono::seconds(1714979300) + std::chrono::microseconds(1));
  full.previous_login_at = bare.updated_at;
  // The totals are copied from the page and not derived from the items.
  EXPECT_EQ(UserPageJSON({{}, 0, 5, 1, 20}),
            R"({"items":[],"total":0,"teacher_total":5,"page":1,"page_size":20})");
  EXPECT_EQ(
      UserPageJSON({{full, bare}, 12, 5, 2, 2}),
      R"({"items":[{"id":8,"username":"t","display_name":"王 \"老师\"","role":"viewer","subject":"physics",)"
      R"("email":"w@example.com","college_id":1,"major_id":2,"college_name":"理学院","major_name":"物理",)"
      R"("primary_role_group_id":3,"primary_role_group_name":"教师","is_active":true,"must_change_password":true,)"
      R"("login_count":4,"last_login_at":"2024-05-06T07:08:20.000001Z","previous_login_at":"2024-05-06T07:08:09Z",)"
      R"("created_at":"2024-05-06T07:08:09.5Z","updated_at":"2024-05-06T07:08:09Z"},{"id":7,"username":"t",)"
      R"("display_name":"","role":"viewer","subject":"","email":"","is_active":true,"must_change_password":false,)"
      R"("login_count":0,"created_at":"2024-05-06T07:08:09.5Z","updated_at":"2024-05-06T07:08:09Z"}],)"
      R"("total":12,"teacher_total":5,"page":2,"page_size":2})");
}

}  // namespace
}  // namespace orvella::repository
