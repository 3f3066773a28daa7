/*
 * Drives the class quiz store through its public functions against PostgreSQL and checks what
 * comes back. A test starts by inserting a session, creates quizzes through the store, then moves
 * them through publish, edit, close, answering and statistics. Raw SQL is kept for what the store
 * does not write here: labs, sessions, terminals and shifted publication times. Order matters
 * inside a test, since later expectations build on the rows and statuses left by earlier calls.
 */
#include "internal/repository/classquiz/session_class_quiz.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using classquiz::Option;
using classquiz::Quiz;

// Count reads a whole table, so expectations such as 0 quizzes or 1 question hold only while the
// listed tables carry no rows from another test. A test that touches a further table needs it
// added to this list.
class ClassQuizStore : public testing::StoreSuite {
 protected:
  ClassQuizStore()
      : StoreSuite({"session_class_quiz_responses", "session_class_quiz_questions",
                    "session_class_quizzes", "session_devices", "sessions", "labs"}) {}

  // Inserts a fresh lab for the session, because the session row needs a lab_id. Two calls give
  // two unrelated sessions, which the wrong-session checks use.
  static int64_t Session() {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('Room') RETURNING id")[0].as<int64_t>();
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                  lab)[0]
        .as<int64_t>();
  }
  // A sort_order of 0 asks the store to use the question's position in the list, so 0 cannot be
  // requested explicitly for a later question.
  static ClassQuizQuestionDraft Draft(const std::string& type, int sort_order = 0,
                                      std::vector<Option> options = {}) {
    ClassQuizQuestionDraft d;
    d.question_type = type;
    d.title = "Q " + type;
    d.sort_order = sort_order;
    d.options = std::move(options);
    // The field is raw JSON, so the string carries its own quotes; a bare A would not be a JSON
    // value.
    d.standard_answer = "\"A\"";
    d.required = true;
    return d;
  }
  // Leaves mode empty, which is stored as "test". Without targets the quiz is aimed at every seat,
  // so tests about seat matching must pass them.
  static Quiz Make(int64_t session, std::vector<ClassQuizQuestionDraft> qs,
                   std::optional<std::vector<std::string>> targets = std::nullopt) {
    NewClassQuiz in;
    in.session_id = session;
    in.title = "Quiz";
    in.target_seat_nos = std::move(targets);
    in.questions = std::move(qs);
    return CreateClassQuiz(store(), in);
  }
  // Filled by position, so the order must follow the fields of ClassQuizAnswerWrite. The last
  // three are all strings: swapping them would still compile.
  static ClassQuizAnswerWrite Answer(const Quiz& q, int64_t seat_id, const std::string& seat_no,
                                     const std::string& device, const std::string& doc) {
    return {q.id, q.session_id, seat_id, seat_no, device, doc};
  }
};

TEST_F(ClassQuizStore, CreateTrimsSortsAndFillsTrueFalse) {
  const int64_t s = Session();
  NewClassQuiz in;
  in.session_id = s;
  in.title = "  ";
  // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the exception
  // and can check its type.
  EXPECT_THROW(
      {
        try {
          CreateClassQuiz(store(), in);
        } catch (const ClassQuizRefused& e) {
          EXPECT_STREQ(e.what(), "title required");
          throw;
        }
      },
      ClassQuizRefused);
  EXPECT_EQ(Count("session_class_quizzes"), 0);

  in.title = "  光合作用 ";
  in.created_by = std::nullopt;
  // The two zeros become the positions 1 and 2, while the explicit 5 is kept, so the first
  // question given is the last one read back.
  in.questions = {Draft("true_false", 5), Draft("single_choice", 0), Draft("fill_blank", 0)};
  in.questions[2].standard_answer.reset();
  const Quiz q = CreateClassQuiz(store(), in);
  EXPECT_EQ(q.title, "光合作用");
  EXPECT_EQ(q.mode, "test");
  EXPECT_EQ(q.status, "draft");
  // No targets were given; the stored JSON null reads back as an empty list.
  EXPECT_TRUE(q.target_seat_nos.empty());
  ASSERT_EQ(q.questions.size(), 3u);
  // Sort orders 5, 1, 2: read back by sort order.
  EXPECT_EQ(q.questions[0].question_type, "single_choice");
  EXPECT_EQ(q.questions[0].sort_order, 1);
  // Default options are filled in for true_false alone; other types stay as given.
  EXPECT_TRUE(q.questions[0].options.empty());
  EXPECT_EQ(q.questions[1].question_type, "fill_blank");
  EXPECT_FALSE(q.questions[1].standard_answer.has_value());
  EXPECT_EQ(q.questions[2].question_type, "true_false");
  EXPECT_EQ(q.questions[2].sort_order, 5);
  EXPECT_EQ(q.questions[2].options, classquiz::TrueFalseOptions());
  EXPECT_EQ(*q.questions[2].standard_answer, "\"A\"");
  EXPECT_TRUE(q.questions[2].required);

  // Two questions without sort orders: 0 and 1.
  const Quiz two = Make(s, {Draft("essay"), Draft("essay")});
  EXPECT_EQ(two.questions[0].sort_order, 0);
  EXPECT_EQ(two.questions[1].sort_order, 1);
  // Newest first.
  const std::vector<Quiz> list = ListClassQuizzes(store(), s);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, two.id);
  // The quiz has two questions, but the list leaves them out; GetClassQuiz loads them.
  EXPECT_TRUE(list[0].questions.empty());
}

TEST_F(ClassQuizStore, StatusMoves) {
  const int64_t s = Session();
  const int64_t other = Session();
  const Quiz empty = Make(s, {});
  const Quiz q = Make(s, {Draft("single_choice")}, std::vector<std::string>{"01"});

  struct Case {
    const char* what;
    std::function<void()> call;
    std::string want;
  };
  const std::vector<Case> refusals = {
      {"publish without questions", [&] { PublishClassQuiz(store(), s, empty.id); },
       "quiz has no questions"},
      {"publish in another session", [&] { PublishClassQuiz(store(), other, q.id); },
       "class quiz not found"},
      {"close a draft", [&] { CloseClassQuiz(store(), s, q.id); }, "quiz is not active"},
  };
  // Catches the common base because the cases throw different types, a NotFound among them; the
  // text tells them apart. Since want is a std::string, the comparison is by content, not by
  // pointer.
  for (const Case& c : refusals) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.want) << c.what;
    }
  }
  // The refused publish must leave the status untouched.
  EXPECT_EQ(GetClassQuiz(store(), s, empty.id).status, "draft");

  const Quiz active = PublishClassQuiz(store(), s, q.id);
  EXPECT_EQ(active.status, "active");
  EXPECT_TRUE(active.published_at.has_value());
  EXPECT_EQ(active.target_seat_nos, std::vector<std::string>{"01"});
  try {
    PublishClassQuiz(store(), s, q.id);
    ADD_FAILURE() << "second publish";
  } catch (const ClassQuizRefused& e) {
    EXPECT_STREQ(e.what(), "quiz is not draft");
  }
  ClassQuizDraftUpdate up;
  up.session_id = s;
  up.quiz_id = q.id;
  up.title = "x";
  EXPECT_THROW(UpdateClassQuizDraft(store(), up), ClassQuizNotEditable);
  // The quiz is active as well as in another session, so getting ClassQuizNotFound shows that the
  // session is matched before the status is judged.
  up.session_id = other;
  EXPECT_THROW(UpdateClassQuizDraft(store(), up), ClassQuizNotFound);
  // The quiz is active at this point, so the session is the only mismatch. Close is one
  // conditional update and reports this as a refusal, unlike publish and edit.
  EXPECT_THROW(CloseClassQuiz(store(), other, q.id), ClassQuizRefused);

  const Quiz closed = CloseClassQuiz(store(), s, q.id);
  EXPECT_EQ(closed.status, "closed");
  EXPECT_TRUE(closed.closed_at.has_value());
  EXPECT_THROW(CloseClassQuiz(store(), s, q.id), ClassQuizRefused);
}

TEST_F(ClassQuizStore, EditReplacesQuestionsAndKeepsIdentity) {
  const int64_t s = Session();
  const Quiz q = Make(s, {Draft("single_choice"), Draft("essay")});
  ClassQuizDraftUpdate up;
  up.session_id = s;
  up.quiz_id = q.id;
  // An edit accepts a blank title, which create refuses; it is trimmed to "".
  up.title = "  ";
  up.mode = "survey";
  up.target_seat_nos = std::vector<std::string>{"03", "05"};
  up.teaching_group_id = 0;
  up.anonymous = true;
  up.questions = {Draft("survey_single")};
  const Quiz e = UpdateClassQuizDraft(store(), up);
  EXPECT_EQ(e.id, q.id);
  EXPECT_EQ(e.title, "");
  EXPECT_EQ(e.mode, "survey");
  EXPECT_EQ(e.status, "draft");
  EXPECT_EQ(e.target_seat_nos, (std::vector<std::string>{"03", "05"}));
  // An empty optional does not equal 0, so this also proves that 0 was stored as a value and not
  // turned into none.
  EXPECT_EQ(e.teaching_group_id, 0);
  EXPECT_TRUE(e.anonymous);
  EXPECT_EQ(e.created_at, q.created_at);
  ASSERT_EQ(e.questions.size(), 1u);
  // A higher ID than the old questions had shows that the edit inserted a new row and did not
  // reuse one.
  EXPECT_GT(e.questions[0].id, q.questions[1].id);
  EXPECT_EQ(Count("session_class_quiz_questions"), 1);
}

// An edit racing a publish: either the edit lands first (and the publish sees its questions) or
// the publish does (and the edit is refused); never an active quiz rewritten, nor one without
// questions.
TEST_F(ClassQuizStore, EditAgainstPublishEndsConsistent) {
  const int64_t s = Session();
  // The scheduler decides which thread gets the quiz's row first, so the race is repeated; either
  // outcome passes, and a mix of the two fails.
  for (int round = 0; round < 20; ++round) {
    const Quiz q = Make(s, {Draft("single_choice")});
    ClassQuizDraftUpdate up;
    up.session_id = s;
    up.quiz_id = q.id;
    up.title = "edited";
    up.questions = {};  // an edit that removes every question
    // Each variable is written by one thread and read after both joins, which order the accesses,
    // so no lock is needed.
    bool edited = false, published = false;
    std::string publish_error;
    // An exception of any other type would leave the thread function and end the process through
    // std::terminate.
    std::thread a([&] {
      try {
        UpdateClassQuizDraft(store(), up);
        edited = true;
      } catch (const ClassQuizNotEditable&) {
        // the publish came first
      }
    });
    std::thread b([&] {
      try {
        PublishClassQuiz(store(), s, q.id);
        published = true;
      } catch (const ClassQuizRefused& e) {
        publish_error = e.what();
      }
    });
    a.join();
    b.join();
    const Quiz after = GetClassQuiz(store(), s, q.id);
    if (published) {
      EXPECT_FALSE(edited);
      EXPECT_EQ(after.status, "active");
      EXPECT_EQ(after.title, "Quiz");
      EXPECT_EQ(after.questions.size(), 1u);
    } else {
      EXPECT_TRUE(edited);
      EXPECT_EQ(publish_error, "quiz has no questions");
      EXPECT_EQ(after.status, "draft");
      EXPECT_TRUE(after.questions.empty());
    }
  }
}

TEST_F(ClassQuizStore, ActiveQuizForSeat) {
  const int64_t s = Session();
  const Quiz older = Make(s, {Draft("essay")}, std::vector<std::string>{"01", "02"});
  const Quiz newer = Make(s, {Draft("essay")}, std::vector<std::string>{"03"});
  const Quiz draft = Make(s, {Draft("essay")});
  PublishClassQuiz(store(), s, older.id);
  PublishClassQuiz(store(), s, newer.id);
  // Moves the publication a minute ahead, so the order does not hang on how close together the two
  // publishes ran.
  pool().Exec(
      "UPDATE session_class_quizzes SET published_at = now() + interval '1 minute' WHERE id = $1",
      newer.id);
  // The seat number is trimmed before matching, so " 01 " finds the target "01".
  std::optional<Quiz> got = GetActiveClassQuizForSeat(store(), s, " 01 ");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->id, older.id);  // the newer one is aimed at other seats
  EXPECT_EQ(got->questions.size(), 1u);
  EXPECT_EQ(GetActiveClassQuizForSeat(store(), s, "03")->id, newer.id);
  // Seats match as text: "1" is not "01".
  EXPECT_FALSE(GetActiveClassQuizForSeat(store(), s, "1").has_value());
  // An empty seat can match only a quiz without targets, and that one is still a draft here.
  EXPECT_FALSE(GetActiveClassQuizForSeat(store(), s, "").has_value());

  // A later quiz for everyone wins over both.
  PublishClassQuiz(store(), s, draft.id);
  pool().Exec(
      "UPDATE session_class_quizzes SET published_at = now() + interval '2 minute' WHERE id = $1",
      draft.id);
  EXPECT_EQ(GetActiveClassQuizForSeat(store(), s, "01")->id, draft.id);
  EXPECT_EQ(GetActiveClassQuizForSeat(store(), s, "")->id, draft.id);
}

TEST_F(ClassQuizStore, ResponsesDraftThenSubmitOnce) {
  const int64_t s = Session();
  const Quiz q = Make(s, {Draft("single_choice")});
  EXPECT_THROW(GetClassQuizResponse(store(), q.id, 7), NotFound);

  // An empty document is stored as the one with no answers.
  classquiz::Response d = UpsertClassQuizResponseDraft(store(), Answer(q, 7, "01", "dev-a", ""));
  EXPECT_EQ(d.answers_json, R"({"answers":{},"version":1})");
  EXPECT_EQ(d.status, "draft");
  EXPECT_FALSE(d.submitted_at.has_value());
  d = UpsertClassQuizResponseDraft(
      store(), Answer(q, 7, "01", "dev-a", R"({"answers":{"q1":"B"},"version":1})"));
  EXPECT_EQ(d.answers_json, R"({"answers":{"q1":"B"},"version":1})");

  // The submit takes over the draft's row, so the ID stays, while device, seat number and answers
  // are replaced. The seat number is kept untrimmed.
  const classquiz::Response sub = SubmitClassQuizResponse(
      store(), Answer(q, 7, "01 ", "dev-b", R"({"answers":{"q1":"A"},"version":1})"));
  EXPECT_EQ(sub.id, d.id);
  EXPECT_EQ(sub.status, "submitted");
  EXPECT_EQ(sub.device_id, "dev-b");
  EXPECT_EQ(sub.seat_no, "01 ");
  ASSERT_TRUE(sub.submitted_at.has_value());

  // A second submit returns the first unchanged; a draft save is refused.
  const classquiz::Response again = SubmitClassQuizResponse(
      store(), Answer(q, 7, "01", "dev-c", R"({"answers":{"q1":"B"},"version":1})"));
  EXPECT_EQ(again.answers_json, sub.answers_json);
  EXPECT_EQ(again.submitted_at, sub.submitted_at);
  EXPECT_EQ(again.device_id, "dev-b");
  EXPECT_THROW(UpsertClassQuizResponseDraft(store(), Answer(q, 7, "01", "dev-a", "")),
               ClassQuizResponseSubmitted);
  EXPECT_EQ(GetClassQuizResponse(store(), q.id, 7).answers_json, sub.answers_json);

  // A first submit without a draft.
  const classquiz::Response direct = SubmitClassQuizResponse(store(), Answer(q, 8, "02", "d", ""));
  EXPECT_EQ(direct.status, "submitted");
  const std::vector<classquiz::Response> list = ListClassQuizResponses(store(), q.id);
  // Seat 7 was saved twice and submitted twice, yet has one row; seat 8 has the other.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].seat_no, "01 ");
  EXPECT_EQ(list[1].seat_no, "02");
}

TEST_F(ClassQuizStore, StatsTargetsFallBackToSessionSeats) {
  const int64_t s = Session();
  Quiz q = Make(s, {Draft("single_choice", 0, {{"A", "a"}, {"B", "b"}})});
  PublishClassQuiz(store(), s, q.id);
  // Answers are keyed by "q" plus the question's ID: for ID 12 the document is
  // {"answers":{"q12":"A"},"version":1}. The "A" equals the standard answer set by Draft, so it
  // counts as correct.
  SubmitClassQuizResponse(store(), Answer(q, 1, "01", "d1",
                                          R"({"answers":{"q)" + std::to_string(q.questions[0].id) +
                                              R"(":"A"},"version":1})"));
  // No terminals: the responses count.
  classquiz::Stats st = BuildClassQuizStats(store(), s, q.id);
  EXPECT_EQ(st.target_count, 1);
  EXPECT_EQ(st.quiz.questions.size(), 1u);
  // " 03 " is trimmed to a seat of its own and the blank one is dropped, so four terminals give
  // three targets.
  for (const char* seat : {"01", "02", " 03 ", "  "}) {
    pool().Exec("INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, $2, $3)",
                s, std::string("dev") + seat, seat);
  }
  st = BuildClassQuizStats(store(), s, q.id);
  EXPECT_EQ(st.target_count, 3);
  // One submitted response out of three targets is 33.33 percent; the rate is a fraction, hence
  // the tolerance.
  EXPECT_NEAR(st.participation_rate, 100.0 / 3.0, 1e-9);
  ASSERT_EQ(st.questions.size(), 1u);
  EXPECT_EQ(st.questions[0].correct_count, 1);
  EXPECT_THROW(BuildClassQuizStats(store(), s + 1000, q.id), ClassQuizNotFound);
}

}  // namespace
}  // namespace orvella::repository
