/*
 * Stores the teaching assistant's libraries, documents, slices, quizzes and agents, and renders
 * them as JSON for answers. Access follows the chain from quiz or slice to document to library: a
 * library is visible when its scope is 'school' or the user owns it, and the functions that check
 * this join up to it. Agents have a rule of their own, ownership or visibility 'all'. Rows that
 * are absent and rows the user may not see both end in TeachBuddyNotFound. Functions that take no
 * user ID apply no such rule, so their callers have to settle visibility first.
 */
#include "internal/repository/ai/teach_buddy.h"

#include "internal/repository/ai/embedding_json.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// Works only in a statement that names teach_libraries as l and binds the user's ID as $2; every
// query that appends it passes the user second for this reason.
constexpr char kVisibleLibrary[] = "(l.scope = 'school' OR l.owner_user_id = $2)";

// ReadAgent reads these columns by position. The JSON columns are cast to text because one is
// parsed there and the other is kept as a string; an agent without an owner reads as owner 0.
constexpr char kAgentColumns[] =
    "SELECT id, name, scene, prompt, library_ids::text, visibility, COALESCE(owner_user_id, 0), "
    "create_mode, workflow_json::text FROM teach_agents a ";

// Column 4, the library IDs, is left out of the initializer and filled in below, because it needs
// parsing.
TeachAgent ReadAgent(const pg::Row& r) {
  TeachAgent a{.id = r[0].as<int64_t>(),
               .name = r[1].as<std::string>(),
               .scene = r[2].as<std::string>(),
               .prompt = r[3].as<std::string>(),
               .visibility = r[5].as<std::string>(),
               .owner_user_id = r[6].as<int64_t>(),
               .create_mode = r[7].as<std::string>(),
               .workflow_json = r[8].as<std::string>()};
  // Parsing does not throw: malformed text leaves the list empty. Elements that are not integers
  // are skipped, so [3, "x", 7.5, 9] gives 3 and 9.
  const nlohmann::json ids = nlohmann::json::parse(r[4].view(), nullptr, false);
  if (ids.is_array()) {
    for (const auto& v : ids) {
      if (v.is_number_integer()) a.library_ids.push_back(v.get<int64_t>());
    }
  }
  if (a.workflow_json.empty()) a.workflow_json = "{}";
  return a;
}

// Expects the column order that both slice queries select. A slice without a usable vector gets an
// empty one, so readers test for empty and not for an optional.
TeachSlice ReadSlice(const pg::Row& r) {
  return {.id = r[0].as<int64_t>(),
          .document_id = r[1].as<int64_t>(),
          .file_name = r[2].as<std::string>(),
          .slice_code = r[3].as<std::string>(),
          .content = r[4].as<std::string>(),
          .location = r[5].as<std::string>(),
          .embedding = DecodeEmbedding(r[6]).value_or(std::vector<double>{})};
}

// The owner is read as an optional, since a library can be stored without one.
TeachLibrary ReadLibrary(const pg::Row& r) {
  return {.id = r[0].as<int64_t>(),
          .name = r[1].as<std::string>(),
          .scope = r[2].as<std::string>(),
          .owner_user_id = r[3].get<int64_t>()};
}

TeachDocument ReadDocument(const pg::Row& r) {
  return {.id = r[0].as<int64_t>(),
          .library_id = r[1].as<int64_t>(),
          .file_name = r[2].as<std::string>(),
          .object_key = r[3].as<std::string>(),
          .format = r[4].as<std::string>()};
}

}  // namespace

ojson ToJSON(const TeachLibrary& l) {
  ojson j;
  j["id"] = l.id;
  j["name"] = l.name;
  j["scope"] = l.scope;
  // The key is absent, not null, for a library without an owner.
  if (l.owner_user_id) j["owner_user_id"] = *l.owner_user_id;
  return j;
}

ojson ToJSON(const TeachDocument& d) {
  ojson j;
  j["id"] = d.id;
  j["library_id"] = d.library_id;
  j["file_name"] = d.file_name;
  j["object_key"] = d.object_key;
  j["format"] = d.format;
  return j;
}

// The embedding is left out of the JSON; it stays on the server side.
ojson ToJSON(const TeachSlice& s) {
  ojson j;
  j["id"] = s.id;
  j["document_id"] = s.document_id;
  j["file_name"] = s.file_name;
  j["slice_code"] = s.slice_code;
  j["content"] = s.content;
  j["location"] = s.location;
  return j;
}

ojson ToJSON(const TeachAgent& a) {
  ojson j;
  j["id"] = a.id;
  j["name"] = a.name;
  j["scene"] = a.scene;
  j["prompt"] = a.prompt;
  j["library_ids"] = a.library_ids;
  j["visibility"] = a.visibility;
  j["owner_user_id"] = a.owner_user_id;
  j["create_mode"] = a.create_mode;
  // The stored text is embedded as a JSON value, not as a quoted string. Text that does not parse
  // becomes {}, so one bad workflow cannot fail the whole answer.
  ojson w = ojson::parse(a.workflow_json, nullptr, false);
  j["workflow"] = w.is_discarded() ? ojson::object() : std::move(w);
  return j;
}

ojson ToJSON(const TeachAgentRun& r) {
  ojson j;
  j["id"] = r.id;
  j["agent_id"] = r.agent_id;
  j["input"] = r.input;
  // Same treatment as an agent's workflow, except that the fallback is an empty array, because
  // node results are a list.
  ojson n = ojson::parse(r.node_results_json, nullptr, false);
  j["node_results"] = n.is_discarded() ? ojson::array() : std::move(n);
  j["output"] = r.output;
  return j;
}

ojson ToJSON(const TeachQuizItem& q) {
  ojson j;
  j["id"] = q.id;
  j["quiz_id"] = q.quiz_id;
  j["slice_code"] = q.slice_code;
  j["question"] = q.question;
  // An item listed without its answer carries an empty string, and the key then disappears, so the
  // reader cannot tell a withheld answer from an empty one.
  if (!q.answer.empty()) j["answer"] = q.answer;
  return j;
}

std::vector<TeachLibrary> ListTeachLibraries(Store& store, int64_t user_id) {
  std::vector<TeachLibrary> out;
  // The visibility rule is spelled out here because the user is $1 in this statement, whereas
  // kVisibleLibrary refers to $2.
  for (const pg::Row& r :
       store.pool.Query("SELECT id, name, scope, owner_user_id FROM teach_libraries l "
                        "WHERE l.scope = 'school' OR l.owner_user_id = $1 ORDER BY id DESC",
                        user_id)) {
    out.push_back(ReadLibrary(r));
  }
  return out;
}

// Without an owner, NULL is stored. The returned library is read from the inserted row, so it
// carries the new ID.
TeachLibrary CreateTeachLibrary(Store& store, const std::string& name, const std::string& scope,
                                std::optional<int64_t> owner) {
  return ReadLibrary(store.pool.QueryRow(
      "INSERT INTO teach_libraries (name, scope, owner_user_id) VALUES ($1, $2, $3) "
      "RETURNING id, name, scope, owner_user_id",
      name, scope, owner));
}

// Serves as the access check before work on a library, and returns it to spare a second read.
TeachLibrary TeachLibraryVisible(Store& store, int64_t library_id, int64_t user_id) {
  const pg::Result r = store.pool.Query(
      std::string("SELECT id, name, scope, owner_user_id FROM teach_libraries l WHERE l.id = $1 "
                  "AND ") +
          kVisibleLibrary,
      library_id, user_id);
  if (r.empty()) throw TeachBuddyNotFound();
  return ReadLibrary(r[0]);
}

// Library visibility is a precondition here. The returned ID can be handed to
// SetTeachDocumentObjectKey when the key is only known once the row exists.
int64_t InsertTeachDocument(Store& store, int64_t library_id, const std::string& file_name,
                            const std::string& object_key, const std::string& format) {
  return store.pool
      .QueryRow(
          "INSERT INTO teach_documents (library_id, file_name, object_key, format) "
          "VALUES ($1, $2, $3, $4) RETURNING id",
          library_id, file_name, object_key, format)[0]
      .as<int64_t>();
}

// An unknown ID changes nothing and is not reported; the same holds for DeleteTeachDocument.
void SetTeachDocumentObjectKey(Store& store, int64_t document_id, const std::string& key) {
  store.pool.Exec("UPDATE teach_documents SET object_key = $2 WHERE id = $1", document_id, key);
}

void DeleteTeachDocument(Store& store, int64_t document_id) {
  store.pool.Exec("DELETE FROM teach_documents WHERE id = $1", document_id);
}

std::vector<TeachDocument> ListTeachDocuments(Store& store, int64_t library_id) {
  std::vector<TeachDocument> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT id, library_id, file_name, object_key, format FROM teach_documents "
                        "WHERE library_id = $1 ORDER BY id DESC",
                        library_id)) {
    out.push_back(ReadDocument(r));
  }
  return out;
}

// A document has no visibility of its own: the join to its library decides, with the same rule as
// for the library itself.
TeachDocument TeachDocumentVisible(Store& store, int64_t document_id, int64_t user_id) {
  const pg::Result r = store.pool.Query(
      std::string("SELECT d.id, d.library_id, d.file_name, d.object_key, d.format "
                  "FROM teach_documents d JOIN teach_libraries l ON l.id = d.library_id "
                  "WHERE d.id = $1 AND ") +
          kVisibleLibrary,
      document_id, user_id);
  if (r.empty()) throw TeachBuddyNotFound();
  return ReadDocument(r[0]);
}

void InsertTeachSlices(Store& store, int64_t document_id,
                       const std::vector<NewTeachSlice>& slices) {
  // One transaction for the whole list: when a slice fails to insert, the ones before it are
  // rolled back, so a document is not left half sliced.
  store.pool.WithTx([&](pg::Work& tx) {
    for (const NewTeachSlice& s : slices) {
      // An empty vector is stored as SQL NULL and not as [], so the column tells whether the slice
      // has been embedded; ReadSlice turns the NULL back into an empty vector.
      const std::optional<std::string> embedding =
          s.embedding.empty() ? std::nullopt
                              : std::optional<std::string>(nlohmann::json(s.embedding).dump());
      pg::Exec(tx,
               "INSERT INTO teach_slices (document_id, slice_code, content, location, embedding) "
               "VALUES ($1, $2, $3, $4, $5::json)",
               document_id, s.code, s.content, s.location, embedding);
    }
  });
}

// Slices come in insertion ID order. A keyword matches anywhere in the content or the slice code,
// ignoring case: "ohm" finds a slice containing "Ohm's law".
std::vector<TeachSlice> ListTeachSlices(Store& store, int64_t document_id,
                                        const std::string& keyword) {
  const std::string sql =
      "SELECT s.id, s.document_id, d.file_name, s.slice_code, s.content, s.location, s.embedding "
      "FROM teach_slices s JOIN teach_documents d ON d.id = s.document_id "
      "WHERE s.document_id = $1";
  const pg::Result rows =
      keyword.empty()
          ? store.pool.Query(sql + " ORDER BY s.id", document_id)
          : store.pool.Query(sql +
                                 " AND (s.content ILIKE '%' || $2 || '%' OR s.slice_code ILIKE "
                                 "'%' || $2 || '%') ORDER BY s.id",
                             document_id, keyword);
  std::vector<TeachSlice> out;
  for (const pg::Row& r : rows) out.push_back(ReadSlice(r));
  return out;
}

// The embedding is cleared in the same statement that replaces the content, because the old vector
// describes the old text. Until a new one is stored, the slice reads with an empty vector.
void UpdateTeachSlice(Store& store, int64_t slice_id, int64_t user_id, const std::string& content) {
  const uint64_t n = store.pool.Exec(
      std::string("UPDATE teach_slices s SET content = $3, embedding = NULL, updated_at = now() "
                  "FROM teach_documents d JOIN teach_libraries l ON l.id = d.library_id "
                  "WHERE s.id = $1 AND d.id = s.document_id AND ") +
          kVisibleLibrary,
      slice_id, user_id, content);
  // No row matched: either the slice does not exist or its library is not visible to this user.
  if (n == 0) throw TeachBuddyNotFound();
}

int64_t CreateTeachQuiz(Store& store, int64_t document_id, int64_t created_by,
                        const std::vector<TeachQuizItem>& items) {
  // Quiz and items are written together or not at all, so no quiz is left with part of its
  // questions.
  return store.pool.WithTx([&](pg::Work& tx) {
    // The quiz row goes first, since each item stores its ID. A creator of 0 is written as NULL.
    const int64_t id =
        pg::Exec(tx,
                 "INSERT INTO teach_quizzes (document_id, created_by) VALUES ($1, $2) RETURNING id",
                 document_id, pg::NullIfZero(created_by))[0][0]
            .as<int64_t>();
    // Only slice code, question and answer are taken from an item; its own ID and quiz ID are
    // ignored in favour of the new quiz's.
    for (const TeachQuizItem& q : items) {
      pg::Exec(tx,
               "INSERT INTO teach_quiz_items (quiz_id, slice_code, question, answer) "
               "VALUES ($1, $2, $3, $4)",
               id, q.slice_code, q.question, q.answer);
    }
    return id;
  });
}

std::vector<TeachQuizItem> ListTeachQuizItems(Store& store, int64_t quiz_id, bool answers) {
  std::vector<TeachQuizItem> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT id, quiz_id, slice_code, question, answer FROM teach_quiz_items "
                        "WHERE quiz_id = $1 ORDER BY id",
                        quiz_id)) {
    // With answers false the text is still fetched but replaced by an empty string, and ToJSON
    // then omits the key.
    out.push_back({.id = r[0].as<int64_t>(),
                   .quiz_id = r[1].as<int64_t>(),
                   .slice_code = r[2].as<std::string>(),
                   .question = r[3].as<std::string>(),
                   .answer = answers ? r[4].as<std::string>() : std::string()});
  }
  return out;
}

// A pure check: it returns normally when the quiz's document lies in a visible library and throws
// otherwise. Nothing about the quiz is handed back.
void TeachQuizVisible(Store& store, int64_t quiz_id, int64_t user_id) {
  const pg::Result r = store.pool.Query(
      std::string("SELECT 1 FROM teach_quizzes q JOIN teach_documents d ON d.id = q.document_id "
                  "JOIN teach_libraries l ON l.id = d.library_id WHERE q.id = $1 AND ") +
          kVisibleLibrary,
      quiz_id, user_id);
  if (r.empty()) throw TeachBuddyNotFound();
}

// Score and total are recorded as given, without comparing them. The detail must be valid JSON, or
// the cast to json fails the insert.
void SaveTeachQuizAttempt(Store& store, int64_t quiz_id, int64_t user_id, int score, int total,
                          const std::string& detail_json) {
  store.pool.Exec(
      "INSERT INTO teach_quiz_attempts (quiz_id, user_id, score, total, detail_json) "
      "VALUES ($1, $2, $3, $4, $5::json)",
      quiz_id, pg::NullIfZero(user_id), score, total, detail_json);
}

std::vector<TeachSlice> ListTeachSlicesByLibraries(Store& store, int64_t user_id,
                                                   const std::vector<int64_t>& library_ids) {
  std::vector<TeachSlice> out;
  // No libraries means no slices, without a trip to the database.
  if (library_ids.empty()) return out;
  // Libraries the user cannot see are left out silently and do not raise an error: for IDs 4 and
  // 9, where 9 is another user's private library, only the slices of 4 come back.
  for (const pg::Row& r : store.pool.Query(
           std::string("SELECT s.id, s.document_id, d.file_name, s.slice_code, s.content, "
                       "s.location, s.embedding FROM teach_slices s "
                       "JOIN teach_documents d ON d.id = s.document_id "
                       "JOIN teach_libraries l ON l.id = d.library_id "
                       "WHERE l.id = ANY($1::bigint[]) AND ") +
               kVisibleLibrary + " ORDER BY s.id",
           pg::IntArrayLiteral(library_ids), user_id)) {
    out.push_back(ReadSlice(r));
  }
  return out;
}

std::vector<TeachAgent> ListTeachAgents(Store& store, int64_t user_id) {
  std::vector<TeachAgent> out;
  // The user's own agents and those open to all, newest ID first. An agent matching both
  // conditions still appears once, as this is a single WHERE without a join.
  for (const pg::Row& r : store.pool.Query(std::string(kAgentColumns) +
                                               "WHERE a.owner_user_id = $1 OR a.visibility = 'all' "
                                               "ORDER BY a.id DESC",
                                           user_id)) {
    out.push_back(ReadAgent(r));
  }
  return out;
}

// The same rule as in ListTeachAgents, so an agent that is listed can also be opened.
TeachAgent GetTeachAgent(Store& store, int64_t agent_id, int64_t user_id) {
  const pg::Result r =
      store.pool.Query(std::string(kAgentColumns) +
                           "WHERE a.id = $1 AND (a.owner_user_id = $2 OR a.visibility = 'all')",
                       agent_id, user_id);
  if (r.empty()) throw TeachBuddyNotFound();
  return ReadAgent(r[0]);
}

TeachAgent CreateTeachAgent(Store& store, const TeachAgent& a) {
  // The library IDs are stored as a JSON array, [] when there are none. An empty workflow is
  // replaced by {} because an empty string is not valid JSON and the cast would fail.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO teach_agents (name, scene, prompt, library_ids, visibility, "
              "owner_user_id, create_mode, workflow_json) "
              "VALUES ($1, $2, $3, $4::json, $5, $6, $7, $8::json) RETURNING id",
              a.name, a.scene, a.prompt, nlohmann::json(a.library_ids).dump(), a.visibility,
              pg::NullIfZero(a.owner_user_id), a.create_mode,
              a.workflow_json.empty() ? std::string("{}") : a.workflow_json)[0]
          .as<int64_t>();
  // The row is read back through the shared columns, so the result has the same form as one from
  // GetTeachAgent. No visibility test is needed for the ID just inserted.
  return ReadAgent(store.pool.QueryRow(std::string(kAgentColumns) + "WHERE a.id = $1", id));
}

// Output comes before the node results in the parameters but after them in the table's column
// list. Both are strings, so swapping them compiles and shows only in the data, or as a failed
// cast to json.
int64_t InsertTeachAgentRun(Store& store, int64_t agent_id, int64_t user_id,
                            const std::string& input, const std::string& output,
                            const std::string& node_results_json) {
  return store.pool
      .QueryRow(
          "INSERT INTO teach_agent_runs (agent_id, user_id, input, node_results, output) "
          "VALUES ($1, $2, $3, $4::json, $5) RETURNING id",
          agent_id, pg::NullIfZero(user_id), input, node_results_json, output)[0]
      .as<int64_t>();
}

std::vector<TeachAgentRun> ListTeachAgentRuns(Store& store, int64_t agent_id, int64_t user_id) {
  // Throws TeachBuddyNotFound before any run is read when the user may not see the agent.
  const TeachAgent agent = GetTeachAgent(store, agent_id, user_id);
  const bool owner = agent.owner_user_id == user_id;
  std::vector<TeachAgentRun> out;
  // The flag bound to $2 switches the user filter off for the owner. For an agent of user 7 open
  // to all, user 7 gets everyone's runs and user 8 only those of user 8, in both cases the latest
  // 20.
  for (const pg::Row& r : store.pool.Query(
           "SELECT id, agent_id, input, node_results::text, output FROM teach_agent_runs "
           "WHERE agent_id = $1 AND ($2 OR user_id = $3) ORDER BY id DESC LIMIT 20",
           agent_id, owner, user_id)) {
    out.push_back({.id = r[0].as<int64_t>(),
                   .agent_id = r[1].as<int64_t>(),
                   .input = r[2].as<std::string>(),
                   .node_results_json = r[3].as<std::string>(),
                   .output = r[4].as<std::string>()});
  }
  return out;
}

}  // namespace orvella::repository
