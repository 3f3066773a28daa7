/*
 * Stores class quizzes, their questions and the seats' responses, and gathers the input for a
 * quiz's statistics. A quiz moves from draft to active to closed; edits and publishing lock its
 * row first, while closing and response writes put the status condition into a single statement.
 * Column lists and the Scan functions are paired by position, so the two must change together.
 * Functions that change a quiz commit first and then return it through GetClassQuiz, which reads
 * over the pool and so sees committed rows only.
 */
#include "internal/repository/classquiz/session_class_quiz.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

using classquiz::Option;
using classquiz::Question;
using classquiz::Quiz;
using classquiz::Response;
using json = nlohmann::json;

// The order here is the index order in ScanQuiz. The names carry the prefix q, so each query using
// the list must alias the quiz table as q.
const std::string& QuizColumns() {
  static const std::string k =
      "q.id, q.session_id, q.title, q.mode, q.status, q.target_seat_nos, q.teaching_group_id,"
      " q.anonymous, q.created_by, " +
      pg::Micros("q.published_at") + ", " + pg::Micros("q.closed_at") + ", " +
      pg::Micros("q.created_at") + ", " + pg::Micros("q.updated_at");
  return k;
}

// A stored list of seat numbers; anything but an array of texts reads as empty.
std::vector<std::string> DecodeSeatNos(const std::string& raw) {
  json v = json::parse(raw, nullptr, false);
  std::vector<std::string> out;
  if (v.is_discarded() || !v.is_array()) return out;
  for (const auto& e : v) {
    // One entry that is not a text empties the whole list instead of being skipped: ["01", 2]
    // reads as no seats, not as "01" alone.
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Fills the quiz's own columns only; questions stay empty until a caller loads them with
// ListClassQuizQuestions.
Quiz ScanQuiz(const pg::Row& r) {
  Quiz q;
  q.id = r[0].as<int64_t>();
  q.session_id = r[1].as<int64_t>();
  q.title = r[2].as<std::string>();
  q.mode = r[3].as<std::string>();
  q.status = r[4].as<std::string>();
  q.target_seat_nos = DecodeSeatNos(pg::Text(r[5]));
  q.teaching_group_id = pg::OptInt(r[6]);
  q.anonymous = pg::Bool(r[7]);
  q.created_by = pg::OptInt(r[8]);
  q.published_at = pg::OptTime(r[9]);
  q.closed_at = pg::OptTime(r[10]);
  q.created_at = pg::Time(r[11]);
  q.updated_at = pg::Time(r[12]);
  return q;
}

// A stored option list; anything but an array of objects reads as empty.
std::vector<Option> DecodeOptions(const std::string& raw) {
  json v = json::parse(raw, nullptr, false);
  std::vector<Option> out;
  if (v.is_discarded() || !v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_object()) return {};
    Option o;
    auto k = e.find("key");
    auto l = e.find("label");
    // A missing or non-text key or label leaves that field empty, but the option keeps its place
    // in the list.
    if (k != e.end() && k->is_string()) o.key = k->get<std::string>();
    if (l != e.end() && l->is_string()) o.label = l->get<std::string>();
    out.push_back(std::move(o));
  }
  return out;
}

std::string EncodeOptions(const std::vector<Option>& options) {
  json a = json::array();
  for (const Option& o : options) a.push_back(json{{"key", o.key}, {"label", o.label}});
  return a.dump();
}

// Read by position in ScanQuestion. The standard answer is cast to text so that it arrives as raw
// JSON, and a NULL stays distinct from a stored value.
const char kQuestionColumns[] =
    "id, quiz_id, sort_order, question_type, title, options_json, standard_answer::text, required";

Question ScanQuestion(const pg::Row& r) {
  Question q;
  q.id = r[0].as<int64_t>();
  q.quiz_id = r[1].as<int64_t>();
  q.sort_order = r[2].as<int>();
  q.question_type = r[3].as<std::string>();
  q.title = r[4].as<std::string>();
  q.options = DecodeOptions(pg::Text(r[5]));
  q.standard_answer = pg::OptText(r[6]);
  q.required = pg::Bool(r[7]);
  return q;
}

// Read by position in ScanResponse. The names have no table prefix, so the same list serves plain
// SELECTs and the RETURNING clauses of the two response writes.
const std::string& ResponseColumns() {
  static const std::string k =
      "id, quiz_id, session_id, seat_id, seat_no, device_id, answers_json::text, status, " +
      pg::Micros("submitted_at") + ", " + pg::Micros("created_at") + ", " +
      pg::Micros("updated_at");
  return k;
}

Response ScanResponse(const pg::Row& r) {
  Response v;
  v.id = r[0].as<int64_t>();
  v.quiz_id = r[1].as<int64_t>();
  v.session_id = r[2].as<int64_t>();
  v.seat_id = r[3].as<int64_t>();
  v.seat_no = r[4].as<std::string>();
  v.device_id = r[5].as<std::string>();
  v.answers_json = pg::Text(r[6]);
  v.status = r[7].as<std::string>();
  v.submitted_at = pg::OptTime(r[8]);
  v.created_at = pg::Time(r[9]);
  v.updated_at = pg::Time(r[10]);
  return v;
}

// No list is stored as null and an empty list as []. DecodeSeatNos reads both back as empty, so
// the difference exists only in the stored column.
std::string EncodeSeatNos(const std::optional<std::vector<std::string>>& seats) {
  if (!seats) return "null";
  return json(*seats).dump();
}

// Writes the questions of a quiz in one statement: each draft's options (true/false for a
// "true_false" draft without any), its sort order (its position when 0) and its trimmed title.
void InsertClassQuizQuestions(pg::Work& tx, int64_t quiz_id,
                              const std::vector<ClassQuizQuestionDraft>& drafts) {
  if (drafts.empty()) return;
  json rows = json::array();
  for (size_t i = 0; i < drafts.size(); ++i) {
    const ClassQuizQuestionDraft& d = drafts[i];
    std::vector<Option> options = d.options;
    // Only an empty list is filled in; a true/false draft that brings its own options keeps them.
    if (options.empty() && d.question_type == classquiz::kTrueFalse) {
      options = classquiz::TrueFalseOptions();
    }
    json row = json::object();
    // Zero counts as not given: drafts with orders 0, 0, 5 are stored as 0, 1, 5. Given and
    // filled-in orders may collide, as 2, 0, 0 becomes 2, 1, 2; the question list then falls back
    // to the ID.
    row["sort_order"] = d.sort_order != 0 ? d.sort_order : static_cast<int>(i);
    row["question_type"] = d.question_type;
    row["title"] = text::TrimSpace(d.title);
    // Without options a question other than "true_false" stores the JSON null.
    row["options_json"] = options.empty() ? std::string("null") : EncodeOptions(options);
    // The answer is raw JSON text and travels as a string inside the row, to be cast back by
    // x.standard_answer::json. Text that is not valid JSON makes that cast fail, and with it the
    // transaction. A missing answer arrives as SQL NULL.
    row["standard_answer"] = d.standard_answer ? json(*d.standard_answer) : json(nullptr);
    row["required"] = d.required;
    // Carries the draft's position into the statement, where ORDER BY x.n inserts the rows in that
    // order, so that generated IDs follow it and can break ties between equal sort orders.
    row["n"] = i;
    rows.push_back(std::move(row));
  }
  pg::Exec(tx,
           "INSERT INTO session_class_quiz_questions (quiz_id, sort_order, question_type, title,"
           " options_json, standard_answer, required)"
           " SELECT $1, x.sort_order, x.question_type, x.title, x.options_json,"
           " x.standard_answer::json, x.required"
           " FROM json_to_recordset($2::json) AS x(sort_order int,"
           " question_type text, title text, options_json text, standard_answer text,"
           " required boolean, n bigint)"
           " ORDER BY x.n",
           quiz_id, rows.dump());
}

}  // namespace

// Newest quiz first, in any status. The questions are not loaded, so their absence here does not
// mean that a quiz has none.
std::vector<Quiz> ListClassQuizzes(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + QuizColumns() +
                                  " FROM session_class_quizzes q WHERE q.session_id = $1"
                                  " ORDER BY q.id DESC";
  pg::Result rows = store.pool.Query(kSql, session_id);
  std::vector<Quiz> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanQuiz(r));
  return out;
}

std::vector<Question> ListClassQuizQuestions(Store& store, int64_t quiz_id) {
  static const std::string kSql = std::string("SELECT ") + kQuestionColumns +
                                  " FROM session_class_quiz_questions WHERE quiz_id = $1"
                                  " ORDER BY sort_order, id";
  pg::Result rows = store.pool.Query(kSql, quiz_id);
  std::vector<Question> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanQuestion(r));
  return out;
}

// The session is part of the condition: a quiz ID that belongs to another session is reported as
// not found, exactly like one that does not exist.
Quiz GetClassQuiz(Store& store, int64_t session_id, int64_t quiz_id) {
  static const std::string kSql = "SELECT " + QuizColumns() +
                                  " FROM session_class_quizzes q"
                                  " WHERE q.id = $1 AND q.session_id = $2";
  pg::Result rows = store.pool.Query(kSql, quiz_id, session_id);
  if (rows.empty()) throw ClassQuizNotFound();
  Quiz q = ScanQuiz(rows[0]);
  q.questions = ListClassQuizQuestions(store, quiz_id);
  return q;
}

Quiz CreateClassQuiz(Store& store, const NewClassQuiz& in) {
  // The title is trimmed and checked before the transaction opens, so a blank title costs no
  // database work, and the trimmed form is what gets stored.
  const std::string title = text::TrimSpace(in.title);
  if (title.empty()) throw ClassQuizRefused("title required");
  const std::string mode = in.mode.empty() ? std::string(classquiz::kModeTest) : in.mode;
  // Quiz and questions are inserted in one transaction, so a failing question insert leaves no
  // quiz without its questions behind.
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    const int64_t quiz_id =
        pg::Exec(tx,
                 "INSERT INTO session_class_quizzes (session_id, title, mode, status,"
                 " target_seat_nos, teaching_group_id, anonymous, created_by)"
                 " VALUES ($1, $2, $3, 'draft', $4, $5, $6, $7) RETURNING id",
                 in.session_id, title, mode, EncodeSeatNos(in.target_seat_nos),
                 in.teaching_group_id, in.anonymous, in.created_by)[0][0]
            .as<int64_t>();
    InsertClassQuizQuestions(tx, quiz_id, in.questions);
    return quiz_id;
  });
  return GetClassQuiz(store, in.session_id, id);
}

// Replaces the whole draft, questions included; fields are overwritten with what the input holds,
// not merged with the stored ones.
Quiz UpdateClassQuizDraft(Store& store, const ClassQuizDraftUpdate& in) {
  store.pool.WithTx([&](pg::Work& tx) {
    // FOR UPDATE holds the row until the transaction ends. PublishClassQuiz takes the same lock,
    // so an edit and a publish of one quiz run one after the other, and whichever comes second
    // sees the status the first one left.
    pg::Result cur = pg::Exec(tx,
                              "SELECT status FROM session_class_quizzes"
                              " WHERE id = $1 AND session_id = $2 FOR UPDATE",
                              in.quiz_id, in.session_id);
    if (cur.empty()) throw ClassQuizNotFound();
    if (cur[0][0].as<std::string>() != classquiz::kStatusDraft) throw ClassQuizNotEditable();
    pg::Exec(tx,
             "UPDATE session_class_quizzes SET title = $3, mode = $4, target_seat_nos = $5,"
             " teaching_group_id = $6, anonymous = $7, updated_at = now()"
             " WHERE id = $1 AND session_id = $2",
             in.quiz_id, in.session_id, text::TrimSpace(in.title), in.mode,
             EncodeSeatNos(in.target_seat_nos), in.teaching_group_id, in.anonymous);
    // Questions are deleted and inserted anew instead of matched up, so each edit gives them new
    // IDs, even where the text did not change. The draft check above keeps this from happening to
    // a published quiz.
    pg::Exec(tx, "DELETE FROM session_class_quiz_questions WHERE quiz_id = $1", in.quiz_id);
    InsertClassQuizQuestions(tx, in.quiz_id, in.questions);
  });
  return GetClassQuiz(store, in.session_id, in.quiz_id);
}

// Takes the row lock, then checks in this order: the quiz exists, it is a draft, it has at least
// one question. A second publish therefore fails on the status and leaves the first published_at
// as it was.
Quiz PublishClassQuiz(Store& store, int64_t session_id, int64_t quiz_id) {
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Result cur = pg::Exec(tx,
                              "SELECT status FROM session_class_quizzes"
                              " WHERE id = $1 AND session_id = $2 FOR UPDATE",
                              quiz_id, session_id);
    if (cur.empty()) throw ClassQuizNotFound();
    if (cur[0][0].as<std::string>() != classquiz::kStatusDraft) {
      throw ClassQuizRefused("quiz is not draft");
    }
    // A statement of its own, after the lock: it sees the questions of an edit that held the row.
    const bool has_questions =
        pg::Exec(tx,
                 "SELECT EXISTS (SELECT 1 FROM session_class_quiz_questions WHERE quiz_id = $1)",
                 quiz_id)[0][0]
            .as<bool>();
    if (!has_questions) throw ClassQuizRefused("quiz has no questions");
    const pg::Result done =
        pg::Exec(tx,
                 "UPDATE session_class_quizzes SET status = 'active', published_at = now(),"
                 " updated_at = now() WHERE id = $1 AND session_id = $2 AND status = 'draft'",
                 quiz_id, session_id);
    if (done.affected_rows() == 0) throw ClassQuizNotFound();
  });
  return GetClassQuiz(store, session_id, quiz_id);
}

Quiz CloseClassQuiz(Store& store, int64_t session_id, int64_t quiz_id) {
  // Needs no lock or earlier read, because the status condition is part of the update. Of two
  // closes at the same time only one changes the row, so closed_at keeps the first time.
  const uint64_t n = store.pool.Exec(
      "UPDATE session_class_quizzes SET status = 'closed', closed_at = now(), updated_at = now()"
      " WHERE id = $1 AND session_id = $2 AND status = 'active'",
      quiz_id, session_id);
  // A missing quiz, one of another session, a draft and an already closed quiz all end here with
  // the same refusal.
  if (n == 0) throw ClassQuizRefused("quiz is not active");
  return GetClassQuiz(store, session_id, quiz_id);
}

// Several quizzes of a session can be active at once, so they are tried from the latest published
// to the earliest and the first that matches the seat wins. If quiz 7 was published after quiz 5
// but does not match the seat, the seat gets quiz 5.
std::optional<Quiz> GetActiveClassQuizForSeat(Store& store, int64_t session_id,
                                              std::string_view seat_no) {
  static const std::string kSql = "SELECT " + QuizColumns() +
                                  " FROM session_class_quizzes q"
                                  " WHERE q.session_id = $1 AND q.status = 'active'"
                                  " ORDER BY q.published_at DESC NULLS LAST, q.id DESC";
  pg::Result rows = store.pool.Query(kSql, session_id);
  const std::string seat = text::TrimSpace(seat_no);
  for (const auto& r : rows) {
    Quiz q = ScanQuiz(r);
    if (!q.MatchesSeat(seat)) continue;
    // Questions are loaded only for the quiz that is returned; those passed over cost no further
    // query.
    q.questions = ListClassQuizQuestions(store, q.id);
    return q;
  }
  return std::nullopt;
}

// Throws the general NotFound when the seat has no response; ClassQuizNotFound is kept for the
// quiz itself.
Response GetClassQuizResponse(Store& store, int64_t quiz_id, int64_t seat_id) {
  static const std::string kSql = "SELECT " + ResponseColumns() +
                                  " FROM session_class_quiz_responses"
                                  " WHERE quiz_id = $1 AND seat_id = $2";
  pg::Result rows = store.pool.Query(kSql, quiz_id, seat_id);
  if (rows.empty()) throw NotFound();
  return ScanResponse(rows[0]);
}

namespace {

// An empty text would fail the ::json cast in the response writes, so the wrapped form of no
// answers takes its place. Other text is passed on unchecked and must already be JSON.
std::string DocumentOrEmpty(const std::string& doc) {
  return doc.empty() ? classquiz::WrapAnswers(nullptr) : doc;
}

}  // namespace

// The first save inserts and later ones update the row of the same quiz and seat. The WHERE of the
// conflict branch is tested on the locked row, so a late draft cannot overwrite a submit that got
// there first. The quiz and session IDs of an existing row stay.
Response UpsertClassQuizResponseDraft(Store& store, const ClassQuizAnswerWrite& in) {
  static const std::string kSql =
      "INSERT INTO session_class_quiz_responses AS r (quiz_id, session_id, seat_id, seat_no,"
      " device_id, answers_json, status)"
      " VALUES ($1, $2, $3, $4, $5, $6::json, 'draft')"
      " ON CONFLICT (quiz_id, seat_id) DO UPDATE SET answers_json = EXCLUDED.answers_json,"
      " device_id = EXCLUDED.device_id, seat_no = EXCLUDED.seat_no, updated_at = now()"
      " WHERE r.status = 'draft'"
      " RETURNING " +
      ResponseColumns();
  pg::Result rows = store.pool.Query(kSql, in.quiz_id, in.session_id, in.seat_id, in.seat_no,
                                     in.device_id, DocumentOrEmpty(in.answers_json));
  // An insert or an update always returns its row, so no row means that a response exists and is
  // no longer a draft.
  if (rows.empty()) throw ClassQuizResponseSubmitted();
  return ScanResponse(rows[0]);
}

// Hands in a response whether or not a draft was saved before. The first submit wins: if a seat
// submits A and then B, the second call changes nothing and returns A with its original hand-in
// time, so a terminal may repeat the request after a lost reply.
Response SubmitClassQuizResponse(Store& store, const ClassQuizAnswerWrite& in) {
  static const std::string kSql =
      "INSERT INTO session_class_quiz_responses AS r (quiz_id, session_id, seat_id, seat_no,"
      " device_id, answers_json, status, submitted_at)"
      " VALUES ($1, $2, $3, $4, $5, $6::json, 'submitted', now())"
      " ON CONFLICT (quiz_id, seat_id) DO UPDATE SET answers_json = EXCLUDED.answers_json,"
      " device_id = EXCLUDED.device_id, seat_no = EXCLUDED.seat_no, status = 'submitted',"
      " submitted_at = EXCLUDED.submitted_at, updated_at = now()"
      " WHERE r.status = 'draft'"
      " RETURNING " +
      ResponseColumns();
  pg::Result rows = store.pool.Query(kSql, in.quiz_id, in.session_id, in.seat_id, in.seat_no,
                                     in.device_id, DocumentOrEmpty(in.answers_json));
  if (!rows.empty()) return ScanResponse(rows[0]);
  // Reached only when the conflict branch skipped the row. The stored response is read to tell a
  // repeated submit, which succeeds, from any other status, which is refused.
  Response stored = GetClassQuizResponse(store, in.quiz_id, in.seat_id);
  if (stored.status == classquiz::kResponseSubmitted) return stored;
  throw ClassQuizResponseSubmitted();
}

std::vector<Response> ListClassQuizResponses(Store& store, int64_t quiz_id) {
  // The "C" collation compares seat numbers byte by byte, whatever the database's locale: "02"
  // comes before "10", but an unpadded "10" comes before "2".
  static const std::string kSql = "SELECT " + ResponseColumns() +
                                  " FROM session_class_quiz_responses WHERE quiz_id = $1"
                                  " ORDER BY seat_no COLLATE \"C\", id";
  pg::Result rows = store.pool.Query(kSql, quiz_id);
  std::vector<Response> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanResponse(r));
  return out;
}

classquiz::Stats BuildClassQuizStats(Store& store, int64_t session_id, int64_t quiz_id) {
  // Comes first because it ties the quiz to the session and throws ClassQuizNotFound otherwise;
  // the response list below filters by quiz ID alone.
  Quiz quiz = GetClassQuiz(store, session_id, quiz_id);
  std::vector<Response> responses = ListClassQuizResponses(store, quiz_id);
  std::vector<std::string> targets = quiz.target_seat_nos;
  // A quiz without target seats is measured against the seats of the session's terminals instead.
  // A stored list that DecodeSeatNos could not read also ends up here, since it comes back empty.
  if (targets.empty()) {
    for (const SessionDevice& d : ListSessionDevices(store, session_id)) {
      std::string seat = text::TrimSpace(d.seat_no);
      // Terminals with a blank seat number are left out, as they stand for no seat that could be
      // expected to answer.
      if (!seat.empty()) targets.push_back(std::move(seat));
    }
  }
  std::vector<Question> questions = quiz.questions;
  return classquiz::BuildStats(quiz, questions, responses, targets);
}

}  // namespace orvella::repository
