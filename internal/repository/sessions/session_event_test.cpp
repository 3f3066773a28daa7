/*
 * Tests the event log against a real database, through the same append and list functions the
 * server code calls. Rows that those functions cannot produce, such as a backdated event or a NULL
 * display name, are set up with direct SQL. The cases cover payload and actor names, the listing's
 * order, and inserts that the database refuses.
 */
#include "internal/repository/sessions/session_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository::session_event_test {
namespace {

// Two sessions share one lab, so a listing that forgot to filter by session would show the other
// one's events.
class SessionEventLog : public testing::StoreSuite {
 protected:
  SessionEventLog() : StoreSuite({"session_events", "sessions", "labs", "users"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
    session_ = NewSession(lab);
    other_ = NewSession(lab);
  }
  static int64_t NewSession(int64_t lab) {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                  lab)[0]
        .as<int64_t>();
  }
  // An empty `display` is stored as empty text, not as NULL; the two give different actor names in
  // the listing.
  static int64_t User(const std::string& username, const std::string& display) {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, display_name, role) VALUES ($1, $2, 'teacher')"
            " RETURNING id",
            username, display)[0]
        .as<int64_t>();
  }
  static std::vector<std::string> Types(const std::vector<SessionEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.event_type);
    return out;
  }

  int64_t session_ = 0;
  int64_t other_ = 0;
};

TEST_F(SessionEventLog, AppendedEventsReadBackWithPayloadAndActor) {
  const int64_t named = User("wang", "王老师");
  const int64_t blank = User("li", "");

  struct Case {
    const char* type;
    std::optional<int64_t> actor;
    std::string payload;
    std::string want_payload;  // as stored, compared as JSON
    std::string want_name;
  };
  const std::vector<Case> cases = {
      {session_event::kDeviceSwap, std::nullopt, "", "{}", ""},  // empty text is {}
      {session_event::kSessionStarted, named, R"({"force":true,"seats":[1,2]})",
       R"({"force":true,"seats":[1,2]})", "王老师"},
      {session_event::kSeatFlagged, blank, R"({"seat_no":"01"})", R"({"seat_no":"01"})",
       ""},  // display name empty text: no fallback to the user name
      {session_event::kDeviceResynced, named, "{}", "{}", "王老师"},
  };
  // The minute of slack allows for a database clock that runs a little behind this process's
  // clock.
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
  for (const auto& c : cases) AppendSessionEvent(store(), session_, c.type, c.actor, c.payload);
  // This event belongs to the other session and must not turn up in the first listing, whose size
  // is checked against the cases.
  AppendSessionEvent(store(), other_, session_event::kSessionEnded, named, "");

  const auto got = ListSessionEvents(store(), session_);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].type);
    EXPECT_GT(got[i].id, 0);
    if (i > 0) {
      EXPECT_GT(got[i].id, got[i - 1].id);
    }
    EXPECT_EQ(got[i].session_id, session_);
    EXPECT_EQ(got[i].event_type, cases[i].type);
    EXPECT_EQ(got[i].actor_user_id, cases[i].actor);
    EXPECT_EQ(got[i].actor_name, cases[i].want_name);
    // jsonb does not keep the spacing or key order of the text it was given, so the payloads are
    // compared as parsed values.
    EXPECT_EQ(nlohmann::json::parse(got[i].payload_json),
              nlohmann::json::parse(cases[i].want_payload));
    EXPECT_GT(got[i].created_at, before);
  }
  EXPECT_EQ(Types(ListSessionEvents(store(), other_)),
            std::vector<std::string>{session_event::kSessionEnded});
  // An unknown session gives an empty list, not an error.
  EXPECT_TRUE(ListSessionEvents(store(), 999999).empty());
}

TEST_F(SessionEventLog, ActorNameFallsBackToTheUserNameWhenTheDisplayNameIsNull) {
  // The users table keeps display names NOT NULL; an older or re-imported row may not.
  pool().Exec("ALTER TABLE users ALTER COLUMN display_name DROP NOT NULL");
  const int64_t u = User("zhang", "");
  // The helper binds a plain string and cannot pass NULL, so the name is set to NULL in a second
  // step.
  pool().Exec("UPDATE users SET display_name = NULL WHERE id = $1", u);
  AppendSessionEvent(store(), session_, session_event::kSessionCreated, u, "");
  const auto got = ListSessionEvents(store(), session_);
  // The column is restored before the first ASSERT, because a failed ASSERT leaves the test at
  // once and later tests would meet a nullable column. The NULLs go first, since SET NOT NULL is
  // refused while one remains.
  pool().Exec("UPDATE users SET display_name = '' WHERE display_name IS NULL");
  pool().Exec("ALTER TABLE users ALTER COLUMN display_name SET NOT NULL");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].actor_name, "zhang");

  // A deleted user leaves the event without an actor.
  pool().Exec("DELETE FROM users WHERE id = $1", u);
  // The event itself outlives its user: it is still listed, with neither an actor id nor a name.
  const auto after = ListSessionEvents(store(), session_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].actor_user_id, std::nullopt);
  EXPECT_EQ(after[0].actor_name, "");
}

TEST_F(SessionEventLog, OrderIsCreationTimeThenID) {
  // Written in one statement: one instant for all three, so the IDs decide.
  pool().Exec(
      "INSERT INTO session_events (session_id, event_type)"
      " SELECT $1, t FROM unnest(ARRAY['a', 'b', 'c']) WITH ORDINALITY AS x(t, n) ORDER BY n",
      session_);
  // Written later but dated earlier: it comes first.
  pool().Exec(
      "INSERT INTO session_events (session_id, event_type, created_at)"
      " VALUES ($1, 'early', now() - interval '1 hour')",
      session_);
  AppendSessionEvent(store(), session_, "last", std::nullopt, "");
  const auto got = ListSessionEvents(store(), session_);
  EXPECT_EQ(Types(got), (std::vector<std::string>{"early", "a", "b", "c", "last"}));
  ASSERT_EQ(got.size(), 5u);
  // Equal times prove that a, b and c really tie, so their order in the list comes from the ids
  // checked next.
  EXPECT_EQ(got[1].created_at, got[2].created_at);
  EXPECT_LT(got[1].id, got[2].id);
  EXPECT_LT(got[2].id, got[3].id);
}

TEST_F(SessionEventLog, RefusedWritesStoreNothing) {
  // The first insert fails on the jsonb cast, the second because session 999999 does not exist.
  // The count then shows that neither left a row.
  EXPECT_ANY_THROW(AppendSessionEvent(store(), session_, "x", std::nullopt, "{not json"));
  EXPECT_ANY_THROW(AppendSessionEvent(store(), 999999, "x", std::nullopt, ""));  // no session
  EXPECT_EQ(Count("session_events"), 0);
}

}  // namespace
}  // namespace orvella::repository::session_event_test
