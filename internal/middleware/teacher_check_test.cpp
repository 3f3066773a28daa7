// The teacher check's refusals, its counts of wrong attempts, and a store that cannot be read,
// which is no wrong attempt.
#include "internal/middleware/teacher_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/crypto.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::middleware {
namespace {

class TeacherCheckTest : public testing::StoreSuite {
 protected:
  TeacherCheckTest() : StoreSuite({"users"}) {}

  int64_t SeedUser(const std::string& name, const std::string& role, bool active = true) {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, password_hash, display_name, role, is_active)"
            " VALUES ($1, $2, $3, $4, $5) RETURNING id",
            name, crypto::HashPassword("pw-1", 4), name + " 老师", role, active)[0]
        .as<int64_t>();
  }

  // The refusal's status, or 200 when the account passed.
  int Status(std::string_view device, std::string_view name, std::string_view password) {
    try {
      check_.Verify(device, name, password);
      return 200;
    } catch (const web::HttpError& e) {
      return e.status();
    }
  }

  TeacherCheck check_{store()};
};

TEST_F(TeacherCheckTest, RefusalsInTheirOrder) {
  const int64_t id = SeedUser("t1", "teacher");
  SeedUser("s1", "student");
  SeedUser("gone", "teacher", false);
  const TeacherAccount ok = check_.Verify("d", " t1 ", "pw-1");
  EXPECT_EQ(ok.user_id, id);
  EXPECT_EQ(ok.display_name, "t1 老师");
  const struct {
    const char* name;
    const char* password;
    int status;
  } cases[] = {
      {" ", "pw-1", 400}, {"t1", "", 400},       {"nobody", "pw-1", 401},
      {"t1", "bad", 401}, {"gone", "pw-1", 401}, {"s1", "pw-1", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(Status("d", c.name, c.password), c.status) << c.name;
}

TEST_F(TeacherCheckTest, WrongAttemptsCloseTheTerminalAndTheName) {
  SeedUser("t2", "teacher");
  for (int i = 0; i < TeacherCheck::kPerDevice; ++i) ASSERT_EQ(Status("d1", "t2", "bad"), 401);
  EXPECT_EQ(Status("d1", "t2", "pw-1"), 429);
  EXPECT_EQ(Status("d2", "t2", "pw-1"), 200);
  for (int i = TeacherCheck::kPerDevice; i < TeacherCheck::kPerName; ++i) {
    ASSERT_EQ(Status("d2", "t2", "bad"), 401);
  }
  EXPECT_EQ(Status("d3", "t2", "pw-1"), 429);
}

// A failed read of the account propagates as it is (the route's 500, or 503 for a busy pool),
// and is not counted as a wrong attempt.
TEST_F(TeacherCheckTest, AStoreFailureIsNoWrongAttempt) {
  SeedUser("t3", "teacher");
  pool().Exec("ALTER TABLE users RENAME TO users_away");
  for (int i = 0; i < TeacherCheck::kPerDevice; ++i) {
    EXPECT_THROW(check_.Verify("d4", "t3", "pw-1"), pg::SqlError);
  }
  pool().Exec("ALTER TABLE users_away RENAME TO users");
  EXPECT_EQ(Status("d4", "t3", "pw-1"), 200);
}

}  // namespace
}  // namespace orvella::middleware
