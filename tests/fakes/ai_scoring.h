// A fake of the AI scoring service for tests: a real HTTP server on a free local port speaking
// POST /api/score (multipart: "exp_id", then the file "zip_file") and
// GET /api/task_status?task_id=<id>. It records what arrives (the form's parts in order, the ZIP
// entry names of the archive, the task IDs asked for, decoded from the query) and plays scripted
// replies, each once in order, then the default: a submission is accepted as
// {"status":"submitted","task_id":"task-<n>","message":"ok"}, and a status request answers
// "completed" with the result set by SetResult (by default two scored steps, 6 and 4).
// An unknown path answers 404. One request per connection.
//
//   orvella::testing::FakeAIScoring ai;
//   ai.PushStatus(200, R"({"status":"pending"})");     // the first poll, then the default
//   ai.SetDelay(std::chrono::seconds(3));                // every reply waits (a slow service)
//   EXPECT_EQ(ai.Submissions().at(0).exp_id, "EXP-1");
//
// Safe from any thread. Destroying it closes every connection.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvella::testing {

class FakeAIScoring {
 public:
  struct Part {
    std::string name;
    std::string filename;      // "" for a plain field
    std::string content_type;  // of the part; "" when none
    std::string data;
  };
  struct Submission {
    std::string content_type;  // of the request
    std::vector<Part> parts;   // in the order sent
    std::string exp_id;
    std::vector<std::string> zip_entries;  // names in archive order; empty when not a ZIP
  };
  struct Reply {
    int status = 200;
    std::string body;
  };

  FakeAIScoring();
  ~FakeAIScoring();
  FakeAIScoring(const FakeAIScoring&) = delete;
  FakeAIScoring& operator=(const FakeAIScoring&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;

  // The next submit / status request answers this (queued, each used once).
  void PushSubmit(int status, std::string body);
  void PushStatus(int status, std::string body);
  // The "result" object of the default completed status reply.
  void SetResult(std::string result_json);
  // Every reply waits this long first.
  void SetDelay(std::chrono::milliseconds delay);

  std::vector<Submission> Submissions() const;
  // The task_id values of the status requests, decoded, in order.
  std::vector<std::string> StatusQueries() const;
  // The raw request targets of the status requests ("/api/task_status?task_id=...").
  std::vector<std::string> StatusTargets() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvella::testing
