// The natural-language query over HTTP against the language-model fake: chit-chat, the keyword
// fallback, model SQL (cut, checked, limited, repaired once, escapes refused, no session state
// left behind, row text bounded, runs at once bounded, on both kinds of node), clarifications,
// the audited history with feedback and deletion, and the retrieval knowledge's rebuild.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/pg/pg.h"

#include "tests/fakes/ollama.h"
#include "tests/harness/suites.h"

namespace orvella {
namespace {

using nlohmann::json;

std::string Reply(const std::string& text) { return json{{"response", text}}.dump(); }

class NLQueryApi : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    ollama_ = new testing::FakeOllama();
    StartServer({.extra_yaml = "nl_query:\n  ollama_base_url: \"" + ollama_->BaseURL() +
                               "\"\n  timeout_sec: 10\n  statement_timeout_sec: 1\n"
                               "  allow_show_sql: true\n  rag:\n    enabled: true\n"
                               "    feedback_to_knowledge: true\n"});
    Db().Exec(
        "INSERT INTO school_semesters (name, start_date, end_date, is_current) "
        "SELECT 'S' || g, DATE '2020-01-01' + g * 30, DATE '2020-01-20' + g * 30, false "
        "FROM generate_series(1, 10) g");
  }
  static void TearDownTestSuite() {
    StopServer();
    delete ollama_;
  }

 protected:
  static json Ask(const json& body, const httpclient::Headers& as = admin_) {
    const testing::HttpResult r = Post("/api/v1/nl-query", body, as);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  static size_t Generations() { return ollama_->Calls().size(); }

  static inline testing::FakeOllama* ollama_ = nullptr;
};

TEST_F(NLQueryApi, ChitchatAndTheKeywordFallback) {
  const size_t before = Generations();
  json a = Ask({{"question", "你好"}});
  EXPECT_EQ(a["intent"], "unknown");
  EXPECT_EQ(a["columns"], nullptr);
  EXPECT_EQ(a["rows"], nullptr);
  EXPECT_EQ(a["row_count"], 0);
  EXPECT_TRUE(a["clarification"].get<std::string>().starts_with("我是智能问数助手"));
  EXPECT_TRUE(a["audit_id"].is_number_integer());
  EXPECT_EQ(Generations(), before);  // no model call

  // The model answers nonsense: the keyword rules choose the intent.
  ollama_->Script(500, "model not loaded");
  a = Ask({{"question", "本校教学概览"}});
  EXPECT_EQ(a["intent"], "stats_overview") << a.dump();
  EXPECT_EQ(a["columns"], json({"metric", "value"}));
  EXPECT_EQ(a["row_count"], 5);
  EXPECT_EQ(Generations(), before + 1);

  // A list question goes to model SQL; with the model failing its message is the answer.
  ollama_->Script(500, "  model not loaded \n");
  a = Ask({{"question", "在读学生名单"}});
  EXPECT_EQ(a["error"], "ollama generate: model not loaded") << a.dump();
  EXPECT_FALSE(a.contains("intent"));

  // Both are audited: the chit-chat without SQL, the intent as "-- intent:".
  const json items = Get("/api/v1/nl-query/history?page_size=3").Json()["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["generated_sql"], "-- intent:stats_overview");
  EXPECT_EQ(items[2]["intent"], "unknown");
  EXPECT_EQ(items[2]["generated_sql"], "");
}

TEST_F(NLQueryApi, ModelSQLIsCutCheckedLimitedAndRepairedOnce) {
  const size_t before = Generations();
  ollama_->Script(200, Reply("SELECT name FROM nl_semester_dim, users"));
  ollama_->Script(200, Reply("```sql\nSELECT name AS n FROM nl_semester_dim ORDER BY id;\n```"));
  const json a = Ask({{"question", "在读学生名单"}});
  EXPECT_EQ(a["intent"], "text2sql") << a.dump();
  EXPECT_EQ(a["sql"], "SELECT name AS n FROM nl_semester_dim ORDER BY id LIMIT 500");
  EXPECT_EQ(a["columns"], json({"n"}));
  EXPECT_EQ(a["row_count"], 10);
  EXPECT_EQ(a["rows"][0], json({"S1"}));
  EXPECT_EQ(a["truncated"], false);
  const auto calls = ollama_->Calls();
  ASSERT_EQ(calls.size(), before + 2);
  const std::string& first = calls[before].prompt;
  EXPECT_TRUE(first.starts_with("你是 PostgreSQL 专家。")) << first;
  EXPECT_TRUE(first.ends_with("\n\n用户问题：在读学生名单\nSQL:")) << first;
  EXPECT_EQ(calls[before].format, nullptr);
  EXPECT_EQ(calls[before + 1].prompt,
            first + "\n\nSQL 执行错误: forbidden table reference\n请修正后只输出 SQL:");
  // The audit keeps the statement as run.
  const json top = Get("/api/v1/nl-query/history?page_size=1").Json()["items"][0];
  EXPECT_EQ(top["generated_sql"], "SELECT name AS n FROM nl_semester_dim ORDER BY id LIMIT 500");
}

TEST_F(NLQueryApi, EscapesAreRefusedWithTheirMessageAndNoData) {
  const std::string cross =
      "SELECT count(*) FROM nl_semester_dim a, nl_semester_dim b, nl_semester_dim c, "
      "nl_semester_dim d, nl_semester_dim e, nl_semester_dim f, nl_semester_dim g, "
      "nl_semester_dim h, nl_semester_dim i, nl_semester_dim j";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM nl_semester_dim, pg_authid", "forbidden table reference"},
      {"SELECT * FROM nl_semester_dim WHERE name IN (SELECT username FROM users)",
       "forbidden table reference"},
      {"SELECT pg_read_file('/etc/passwd') FROM nl_semester_dim", "forbidden table reference"},
      {"SELECT current_setting('data_directory') FROM nl_semester_dim",
       "forbidden table reference"},
      {"SELECT set_config('role', 'postgres', false) FROM nl_semester_dim",
       "forbidden table reference"},
      {"SELECT pg_sleep(5) FROM nl_semester_dim", "forbidden table reference"},
      {"/* list */ SELECT name FROM nl_semester_dim", "only SELECT allowed"},
      {"SELECT name FROM nl_semester_dim WHERE name <> 'update'", "forbidden keyword in sql"},
      {"EXPLAIN SELECT name FROM nl_semester_dim", "only SELECT allowed"},
      {cross, "ERROR: canceling statement due to statement timeout (SQLSTATE 57014)"},
      // PostgreSQL reads x.f as f(x) where f is no column of x: a call off the list.
      {"SELECT s.row_to_json FROM nl_semester_dim s", "forbidden table reference"},
      {"SELECT id.pg_sleep FROM nl_semester_dim", "forbidden table reference"},
      {"SELECT (a.k).ts_stat AS esc FROM (SELECT 'SELECT array_to_tsvector(ARRAY[set_config("
       "''role'', ''postgres'', true)])'::text AS k FROM nl_semester_dim) a",
       "forbidden table reference"},
      {"SELECT a.k.ts_stat FROM (SELECT 'SELECT to_tsvector(rolname) FROM pg_roles'::text AS k "
       "FROM nl_semester_dim) a",
       "forbidden table reference"},
      {"SELECT (a.k).pg_advisory_lock FROM (SELECT 77::int8 AS k FROM nl_semester_dim) a",
       "forbidden table reference"},
      // Tables and sequences named nl_ that are no view of the catalogue.
      {"SELECT question, generated_sql FROM nl_query_audit", "forbidden table reference"},
      {"SELECT count(*) FROM nl_knowledge", "forbidden table reference"},
      {"SELECT last_value FROM nl_query_audit_id_seq", "forbidden table reference"},
  };
  for (const auto& [sql, want] : cases) {
    // The repair answers the same text: the second failure's message stands.
    ollama_->Script(200, Reply(sql));
    ollama_->Script(200, Reply(sql));
    const json a = Ask({{"question", "在读学生名单"}});
    EXPECT_EQ(a["error"], want) << sql;
    EXPECT_EQ(a["rows"], nullptr) << sql;
    EXPECT_FALSE(a.contains("sql")) << sql;
  }
}

TEST_F(NLQueryApi, ModelSQLLeavesNoSessionStateBehind) {
  // Settings and session locks that a statement might take must not outlive its run: later
  // writes on the server's connections go through and no lock stays held.
  const std::string sql =
      "SELECT (a.k).ts_stat FROM (SELECT 'SELECT array_to_tsvector(ARRAY[set_config("
      "''default_transaction_read_only'', ''on'', false), pg_advisory_lock(4242)::text || "
      "''k''])'::text AS k FROM nl_semester_dim LIMIT 1) a";
  ollama_->Script(200, Reply(sql));
  ollama_->Script(200, Reply(sql));
  EXPECT_EQ(Ask({{"question", "在读学生名单"}})["error"], "forbidden table reference");
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(Ask({{"question", "你好"}}).contains("audit_id")) << "write " << i;
  }
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                          "database = (SELECT oid FROM pg_database WHERE datname = "
                          "current_database())")[0]
                .as<int64_t>(),
            0);
}

TEST_F(NLQueryApi, ReadingStopsAtEightMebibytesOfRowText) {
  // Twenty rows of a million bytes: eight fit in 8 MiB, the ninth would not.
  const std::string sql =
      "SELECT repeat('x', 1000000) AS x FROM nl_semester_dim a, nl_semester_dim b WHERE a.id <= 2";
  ollama_->Script(200, Reply(sql));
  const testing::HttpResult r = Post("/api/v1/nl-query", {{"question", "在读学生名单"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_LT(r.body.size(), 9u << 20);
  const json a = r.Json();
  EXPECT_EQ(a["intent"], "text2sql") << a.value("error", "");
  EXPECT_EQ(a["row_count"], 8);
  EXPECT_EQ(a["truncated"], true);
  ASSERT_EQ(a["rows"].size(), 8u);
  EXPECT_EQ(a["rows"][7][0].get<std::string>().size(), 1000000u);
}

TEST_F(NLQueryApi, ExamAndSemesterClarificationsOfferChoices) {
  ollama_->Script(200, Reply(R"({"intent":"stats_by_semester","confidence":0.9})"));
  json a = Ask({{"question", "哪个学期的课次最多"}});
  EXPECT_EQ(a["clarification"], "您问的是哪个学期？请点击选择：") << a.dump();
  ASSERT_EQ(a["clarification_choices"].size(), 8u);
  EXPECT_EQ(a["clarification_choices"][0],
            json({{"type", "semester"}, {"id", 10}, {"label", "S10"}}));

  Db().Exec(
      "INSERT INTO exam_tasks (name, subject, grade_level, status) "
      "SELECT '实验考试' || g, '物理', '八年级', 'draft' FROM generate_series(1, 14) g");
  ollama_->Script(200, Reply(R"({"intent":"exam_analytics_summary","confidence":0.9})"));
  a = Ask({{"question", "这次考试的及格率"}});
  EXPECT_EQ(a["intent"], "exam_analytics_summary") << a.dump();
  EXPECT_EQ(a["clarification"], "您问的是哪场考试？请点击选择：");
  ASSERT_EQ(a["clarification_choices"].size(), 12u);
  const json& newest = a["clarification_choices"][0];
  EXPECT_EQ(newest["label"], "实验考试14");
  EXPECT_EQ(newest["meta"], "物理 · 八年级 · draft");

  // The chosen task comes back: its analytics answer (a task without sheets: not found).
  ollama_->Script(200, Reply(R"({"intent":"exam_analytics_summary","confidence":0.9})"));
  a = Ask({{"question", "这次考试的及格率"}, {"exam_task_id", newest["id"]}});
  EXPECT_EQ(a["intent"], "exam_analytics_summary") << a.dump();
  EXPECT_FALSE(a.contains("clarification"));
}

TEST_F(NLQueryApi, HistoryFeedbackAndDeletionAreTheOwners) {
  const json mine = Ask({{"question", "你好"}}, teacher_);
  const int64_t id = mine["audit_id"];
  EXPECT_EQ(
      Err(Post("/api/v1/nl-query/feedback", {{"audit_id", id}, {"feedback", "meh"}}, teacher_)),
      "feedback must be good or bad");
  // Another user's row is as if it did not exist.
  testing::HttpResult r =
      Post("/api/v1/nl-query/feedback", {{"audit_id", id}, {"feedback", "bad"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Delete("/api/v1/nl-query/history/" + std::to_string(id)).status, 404);
  EXPECT_EQ(Err(Delete("/api/v1/nl-query/history/abc", teacher_)), "invalid id");

  r = Post("/api/v1/nl-query/feedback", {{"audit_id", id}, {"feedback", "bad"}}, teacher_);
  EXPECT_EQ(r.body, R"({"ok":true,"knowledge_indexed":false})");
  json page = Get("/api/v1/nl-query/history?limit=x&page=0", teacher_).Json();
  EXPECT_EQ(page["page"], 0);
  EXPECT_EQ(page["page_size"], 20);
  EXPECT_EQ(page["total"], 1);
  const json row = page["items"][0];
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "error", "execution_ms", "feedback",
                                            "generated_sql", "id", "intent", "question",
                                            "row_count", "user_id"}));
  EXPECT_EQ(Get("/api/v1/nl-query/history", teacher_).body.find(R"({"id":)"), 10u);
  EXPECT_EQ(row["feedback"], "bad");

  r = Delete("/api/v1/nl-query/history/" + std::to_string(id), teacher_);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(Get("/api/v1/nl-query/history", teacher_).Json()["total"], 0);
  EXPECT_EQ(Err(Post("/api/v1/nl-query", {{"question", ""}})),
            "Key: 'question' Error:Field validation for 'question' failed on the 'required' tag");
}

TEST_F(NLQueryApi, ReindexRebuildsTheKnowledgeAndQuestionsRetrieveIt) {
  EXPECT_EQ(Post("/api/v1/nl-query/knowledge/reindex", json::object(), teacher_).status, 403);
  const size_t before = ollama_->EmbedCalls().size();
  testing::HttpResult r = Post("/api/v1/nl-query/knowledge/reindex", json::object());
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(ollama_->EmbedCalls().size() - before, 97u);
  EXPECT_EQ(ollama_->EmbedCalls().back().model, "nomic-embed-text");
  EXPECT_EQ(Get("/api/v1/nl-query/knowledge/stats").body,
            R"({"counts":{"example":13,"glossary":11,"intent":16,"schema":56}})");

  // A question now carries its nearest pieces, and its prompt holds them.
  ollama_->Script(200, Reply(R"({"intent":"stats_overview","confidence":0.9})"));
  const json a = Ask({{"question", "最近30天教学概览"}});
  ASSERT_TRUE(a.contains("retrieved_knowledge")) << a.dump();
  const json& hits = a["retrieved_knowledge"];
  ASSERT_LE(hits.size(), 5u);
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_GE(hits[i]["score"].get<double>(), 0.65);
    if (i > 0) {
      EXPECT_LE(hits[i]["score"].get<double>(), hits[i - 1]["score"].get<double>());
    }
  }
  const std::string block = "\n参考知识：\n[" + hits[0]["kind"].get<std::string>() + "] " +
                            hits[0]["title"].get<std::string>() + "\n";
  EXPECT_NE(ollama_->Calls().back().prompt.find(block), std::string::npos);

  // Good feedback on an answer with rows becomes knowledge; a rebuild keeps it.
  r = Post("/api/v1/nl-query/feedback", {{"audit_id", a["audit_id"]}, {"feedback", "good"}});
  EXPECT_EQ(r.body, R"({"ok":true,"knowledge_indexed":true})");
  EXPECT_EQ(Post("/api/v1/nl-query/knowledge/reindex", json::object()).status, 200);
  EXPECT_EQ(Get("/api/v1/nl-query/knowledge/stats").Json()["counts"]["qa"], 1);

  // The model server down: the rebuild answers its transport message.
  ollama_->SetEmbedFailure(500, "no embedding model");
  r = Post("/api/v1/nl-query/knowledge/reindex", json::object());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "ollama embed: no embedding model");
  ollama_->SetEmbedFailure(0, "");
}

// Model SQL runs at once: a pool of 8 allows two on the node, and one per user.
class NLQueryRunBounds : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    ollama_ = new testing::FakeOllama();
    ollama_->SetDefault(200, Reply("SELECT name FROM nl_semester_dim ORDER BY id"));
    StartServer({.extra_yaml = "nl_query:\n  ollama_base_url: \"" + ollama_->BaseURL() +
                               "\"\n  statement_timeout_sec: 60\n",
                 .postgres_yaml = "  max_conns: 8\n"});
    Db().Exec(
        "INSERT INTO school_semesters (name, start_date, end_date, is_current) "
        "VALUES ('S1', DATE '2024-09-01', DATE '2025-01-20', true)");
  }
  static void TearDownTestSuite() {
    StopServer();
    delete ollama_;
  }

 protected:
  // Statements waiting for a lock on the semesters (model SQL held by the test's lock).
  static int64_t Held() {
    return Db()
        .QueryRow(
            "SELECT count(*) FROM pg_locks WHERE relation = 'school_semesters'::regclass "
            "AND NOT granted AND database = (SELECT oid FROM pg_database WHERE datname = "
            "current_database())")[0]
        .as<int64_t>();
  }
  static std::future<testing::HttpResult> AskAsync(const httpclient::Headers& as) {
    return std::async(std::launch::async, [as] {
      return Post("/api/v1/nl-query", {{"question", "在读学生名单"}}, as);
    });
  }
  static bool Ready(const std::future<testing::HttpResult>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  static inline testing::FakeOllama* ollama_ = nullptr;
};

TEST_F(NLQueryRunBounds, AQuestionBeyondTheBoundsAnswers429) {
  const httpclient::Headers viewer = SeedStaff("bounds_viewer", "viewer");
  pg::Pool::Conn lock_conn = Db().Acquire();
  auto lock = std::make_unique<pg::Work>(*lock_conn);
  lock->exec("LOCK TABLE school_semesters IN ACCESS EXCLUSIVE MODE");

  std::future<testing::HttpResult> teacher_first = AskAsync(teacher_);
  EXPECT_TRUE(Await([] { return Held() >= 1; }));
  // The teacher's second question while the first runs; the node still has room.
  std::future<testing::HttpResult> teacher_second = AskAsync(teacher_);
  EXPECT_TRUE(Await([&] { return Ready(teacher_second) || Held() >= 2; }));
  std::future<testing::HttpResult> admin = AskAsync(admin_);
  EXPECT_TRUE(Await([] { return Held() >= 2; }));
  // The node's two runs are under way.
  std::future<testing::HttpResult> third = AskAsync(viewer);
  EXPECT_TRUE(Await([&] { return Ready(third) || Held() >= 3; }));

  lock->commit();
  lock.reset();
  lock_conn.Release();
  for (auto* f : {&teacher_second, &third}) {
    const testing::HttpResult r = f->get();
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(r.body, R"({"error":"too many queries"})");
  }
  for (auto* f : {&teacher_first, &admin}) {
    const json a = f->get().Json();
    EXPECT_EQ(a["intent"], "text2sql") << a.dump();
    EXPECT_EQ(a["rows"], json::array({json::array({"S1"})}));
  }
  // The runs are over: the same users ask again.
  for (const httpclient::Headers& as : {teacher_, viewer}) {
    EXPECT_EQ(Post("/api/v1/nl-query", {{"question", "在读学生名单"}}, as).Json()["row_count"], 1);
  }
}

// An upper node's model SQL goes through the same check and the same reader.
class NLQueryUpper : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    ollama_ = new testing::FakeOllama();
    StartServer({.mode = "upper",
                 .extra_yaml = "nl_query:\n  ollama_base_url: \"" + ollama_->BaseURL() + "\"\n"});
  }
  static void TearDownTestSuite() {
    StopServer();
    delete ollama_;
  }

 protected:
  static inline testing::FakeOllama* ollama_ = nullptr;
};

TEST_F(NLQueryUpper, ModelSQLReadsTheUpperViewsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT s.school_name, s.session_count FROM nl_upper_school_summary s", ""},
      {"SELECT (a.k).ts_stat FROM (SELECT 'SELECT to_tsvector(rolname) FROM pg_roles'::text AS k "
       "FROM nl_upper_school_summary) a",
       "forbidden table reference"},
      {"SELECT s.row_to_json FROM nl_upper_daily_trend s", "forbidden table reference"},
      {"SELECT count(*) FROM nl_query_audit", "forbidden table reference"},
  };
  for (const auto& [sql, want] : cases) {
    ollama_->Script(200, Reply(sql));
    if (!want.empty()) ollama_->Script(200, Reply(sql));  // the repair answers the same
    const testing::HttpResult r = Post("/api/v1/nl-query", {{"question", "在读学生名单"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const json a = r.Json();
    EXPECT_EQ(a.value("error", ""), want) << sql;
    if (want.empty()) {
      EXPECT_EQ(a["columns"], json({"school_name", "session_count"}));
      EXPECT_EQ(a["rows"], nullptr);
    } else {
      EXPECT_EQ(a["rows"], nullptr) << sql;
    }
  }
}

// The model server unreachable: a question and the knowledge rebuild say so in the service's own
// words; the HTTP client's message (address and port included) goes to the log only.
class NLQueryModelDown : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    // Nothing listens on port 1 of the loopback address.
    StartServer({.extra_yaml = "nl_query:\n  ollama_base_url: \"http://127.0.0.1:1\"\n"
                               "  timeout_sec: 5\n  rag:\n    enabled: true\n"});
  }
};

TEST_F(NLQueryModelDown, TheAnswerSaysTheModelServiceIsUnavailable) {
  // A list question goes to model SQL, which needs the model.
  testing::HttpResult r = Post("/api/v1/nl-query", {{"question", "在读学生名单"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["error"], "本地模型服务不可用") << r.body;
  EXPECT_EQ(Get("/api/v1/nl-query/history?page_size=1").Json()["items"][0]["error"],
            "本地模型服务不可用");
  r = Post("/api/v1/nl-query/knowledge/reindex", json::object());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"本地模型服务不可用"})");
  // The cause is in the log.
  EXPECT_NE(Srv().Log().find("127.0.0.1 port 1"), std::string::npos) << Srv().Log();
}

}  // namespace
}  // namespace orvella
