/*
 * Checks the rules of account creation, the CSV import's parsing and template, and the JSON form
 * of an account. The tests call the functions directly on literal input, without a store or
 * requests. Parsing and validation are tested apart because the parser only splits, trims and
 * fills in the display name, leaving usernames, roles and e-mail addresses to the rule functions.
 */
#include "internal/features/identity/users/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/identity/users.h"
#include "platform/csv/csv.h"

namespace orvella::features::identity::users {
namespace {

// The length rule comes before the mobile rule: for a teacher, "ab" is reported as too short while
// "abc" gets the mobile message.
TEST(RulesTest, UsernameForRole) {
  const std::string kShort = "username too short";
  const std::string kMobile = "teacher username must be a valid 11-digit mobile number";
  struct Case {
    std::string username, role;
    std::optional<std::string> want;
  };
  // The three ASCII numbers refused for a teacher each break one part of the rule: a second digit
  // of 2, twelve digits, and ten digits.
  const Case cases[] = {
      {"13800000000", "teacher", std::nullopt},
      {"19912345678", "teacher", std::nullopt},
      {" 13800000000 ", "teacher", std::nullopt},  // trimmed first
      {"12800000000", "teacher", kMobile},
      {"138000000001", "teacher", kMobile},
      {"1380000000", "teacher", kMobile},
      {"１３８００００００００", "teacher", kMobile},  // full-width digits are not digits here
      {"abc", "teacher", kMobile},
      {"ab", "teacher", kShort},
      {"abc", "proctor", std::nullopt},
      {"12800000000", "Teacher", std::nullopt},  // only the exact role has the mobile rule
      {" ab ", "viewer", kShort},
      {"王", "viewer", std::nullopt},  // three bytes
      {"", "admin", kShort},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateUsernameForRole(c.username, c.role), c.want) << c.username << " / " << c.role;
  }
}

TEST(RulesTest, EmailAndRoles) {
  struct Case {
    std::string in;
    std::string email;
    std::optional<std::string> error;
  };
  // A blank address is no error, since the e-mail is optional. With an error the returned address
  // is "", so a refused value cannot be taken for a usable one.
  const Case cases[] = {
      {"", "", std::nullopt},
      {"  \t ", "", std::nullopt},
      {"  Wang.Li@Example.COM ", "wang.li@example.com", std::nullopt},
      {"a@b.c.d", "a@b.c.d", std::nullopt},
      {"a@b", "", "invalid email format"},
      {"a@@b.c", "", "invalid email format"},
      {"a b@c.d", "", "invalid email format"},
      {"@b.c", "", "invalid email format"},
      {"a@.c", "", "invalid email format"},
      {std::string(122, 'x') + "@ex.com", "", "email too long"},  // 129 bytes
  };
  for (const Case& c : cases) {
    EmailResult r = NormalizeEmail(c.in);
    EXPECT_EQ(r.email, c.email) << c.in;
    EXPECT_EQ(r.error, c.error) << c.in;
  }
  // The limit is inclusive: 122 bytes plus the 6 of "@e.com" make 128 and pass, while the 7 of
  // "@ex.com" above make 129 and fail.
  EXPECT_FALSE(NormalizeEmail(std::string(122, 'x') + "@e.com").error);  // exactly 128 bytes

  for (const char* role :
       {"admin", "teacher", "exam_staff", "viewer", "draw_staff", "proctor", "grader"}) {
    EXPECT_TRUE(IsValidRole(role)) << role;
  }
  // Roles are compared as they stand, so neither a capital nor a leading blank is forgiven, unlike
  // the trimming done for usernames and e-mail addresses.
  for (const char* role : {"Admin", " teacher", "student", "", "superuser"}) {
    EXPECT_FALSE(IsValidRole(role)) << role;
  }
}

TEST(ImportParseTest, RowsByPositionHeaderAndBlanks) {
  // Header recognised in any case, trimmed; blank rows skipped; short rows padded; extra fields
  // ignored; blanks around fields dropped; display name defaults to the username.
  std::vector<CsvUserRow> rows = ParseUserCSV(
      " UserName ,pw,x\r\n"
      "13800000001, Secret1 ,王老师,teacher,chemistry,W@x.io,extra\r\n"
      "\r\n"
      "   \r\n"
      "solo\n"
      ",,,\n"
      "\"q,uoted\",\"p\"\"w\",,viewer\n");
  // Seven lines go in; the header, the empty line and the line of blanks drop out, leaving four.
  // ASSERT stops the test here on a wrong count, as the checks below index the rows.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].username, "13800000001");
  EXPECT_EQ(rows[0].password, "Secret1");
  EXPECT_EQ(rows[0].display_name, "王老师");
  EXPECT_EQ(rows[0].role, "teacher");
  EXPECT_EQ(rows[0].subject, "chemistry");
  EXPECT_EQ(rows[0].email, "W@x.io");  // normalised later, per row
  EXPECT_EQ(rows[1].username, "solo");
  EXPECT_EQ(rows[1].display_name, "solo");
  // The missing password of a short row parses as empty instead of failing the whole file.
  EXPECT_EQ(rows[1].password, "");
  EXPECT_EQ(rows[2].username, "");  // a line of commas is a data row
  // Quotes keep the comma inside the field, and the doubled quote in the password stands for a
  // single one.
  EXPECT_EQ(rows[3].username, "q,uoted");
  EXPECT_EQ(rows[3].password, "p\"w");
  EXPECT_EQ(rows[3].role, "viewer");

  // Rows are recognised by the first field alone; "anything" in the second does not matter.
  for (const char* first : {"username", "用户名", "user", "手机号", "Phone", " MOBILE "}) {
    EXPECT_TRUE(IsHeaderRow({first, "anything"})) << first;
  }
  for (const char* first : {"name", "login", "13800000000", ""}) {
    EXPECT_FALSE(IsHeaderRow({first})) << first;
  }
  // Only the first row may be a header.
  EXPECT_EQ(ParseUserCSV("alice,pw\nusername,pw\n").size(), 2u);
  // A byte-order mark does not hide the header.
  EXPECT_EQ(ParseUserCSV("\xEF\xBB\xBFusername,password\nalice,pw\n").size(), 1u);
}

TEST(ImportParseTest, WholeFileErrors) {
  struct Case {
    std::string in;
    std::string want_prefix;
  };
  // A file with only a header, with or without blank lines after it, counts as having no data. In
  // the last case the stray quote is the ninth byte of the line, after "alice,pa", which gives
  // column 9.
  const Case cases[] = {
      {"alice,\xff\xfe\n", "csv must be utf-8"},
      {"username,password\n", "no data rows"},
      {"username\n\n  \n", "no data rows"},
      {"\n\n", "no data rows"},
      {"alice,pa\"ss\n", "parse error on line 1, column 9"},
  };
  for (const Case& c : cases) {
    try {
      ParseUserCSV(c.in);
      // Reached only when nothing was thrown; it records a failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const ImportError& e) {
      // Only the start of the message is compared, so the parse error may go on with further
      // detail after the column.
      EXPECT_EQ(std::string(e.what()).substr(0, c.want_prefix.size()), c.want_prefix) << e.what();
    }
  }
}

TEST(ImportTemplateTest, ImportsBackCleanly) {
  const std::string t = ImportTemplateCSV();
  // The header is 49 characters and the line end two more, hence 51. The line must end in CRLF and
  // no byte-order mark may come before it.
  EXPECT_EQ(t.substr(0, 51), "username,password,display_name,role,subject,email\r\n");
  EXPECT_NE(t.substr(0, 3), csv::kBOM);
  // Three line feeds mean that the header and both sample rows are each terminated, the last one
  // included.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
  std::vector<CsvUserRow> rows = ParseUserCSV(t);
  // The loop below indexes an array of two subjects, so any other number of rows has to stop the
  // test.
  ASSERT_EQ(rows.size(), 2u);
  const char* subjects[] = {"chemistry", "physics"};
  for (size_t i = 0; i < rows.size(); ++i) {
    // The sample rows must pass the same rules as real ones, so changing a rule may require
    // changing the template.
    EXPECT_EQ(ValidateUsernameForRole(rows[i].username, rows[i].role), std::nullopt);
    EXPECT_EQ(rows[i].role, "teacher");
    EXPECT_EQ(rows[i].subject, subjects[i]);
    EXPECT_EQ(rows[i].password.size(), 9u);
    EXPECT_FALSE(NormalizeEmail(rows[i].email).error);
  }
}

TEST(UserJSONTest, KeyOrderAndOmissions) {
  repository::User u;
  u.id = 7;
  u.username = "t";
  u.role = "viewer";
  u.is_active = true;
  // Half a second past 07:08:09 is written as ".5", without trailing zeros; updated_at, on the
  // whole second, has no fraction at all.
  u.created_at = repository::User::TimePoint(std::chrono::seconds(1714979289) +
                                             std::chrono::microseconds(500000));
  u.updated_at = repository::User::TimePoint(std::chrono::seconds(1714979289));
  // Unset college, major, role group and login times leave no key behind, while empty strings such
  // as the subject, false flags and a zero login count are still written.
  EXPECT_EQ(ToJSON(u).dump(),
            R"({"id":7,"username":"t","display_name":"","role":"viewer","subject":"","email":"",)"
            R"("is_active":true,"must_change_password":false,"login_count":0,)"
            R"("created_at":"2024-05-06T07:08:09.5Z","updated_at":"2024-05-06T07:08:09Z"})");
  // Now the optional fields are filled too, so that the full list of keys can be checked.
  u.college_id = 1;
  u.major_id = 2;
  u.college_name = "c";
  u.major_name = "m";
  u.primary_role_group_id = 3;
  u.primary_role_group_name = "g";
  u.last_login_at = u.updated_at;
  u.previous_login_at = u.updated_at;
  std::vector<std::string> keys;
  // Kept in a named variable because items() only refers to the JSON value; calling it on a
  // temporary in the loop header could leave the loop reading a destroyed object.
  const web::ojson full = ToJSON(u);
  for (const auto& [k, v] : full.items()) keys.push_back(k);
  // Optional keys appear at their fixed places among the others, not appended at the end: the
  // college and major keys follow the e-mail, and the login times come before created_at.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "username", "display_name", "role", "subject", "email", "college_id",
                      "major_id", "college_name", "major_name", "primary_role_group_id",
                      "primary_role_group_name", "is_active", "must_change_password", "login_count",
                      "last_login_at", "previous_login_at", "created_at", "updated_at"}));
}

}  // namespace
}  // namespace orvella::features::identity::users
