/*
 * Submits a frame archive to the scoring service, polls the resulting task and reduces its result
 * to a score and a step list. SubmitScore yields the task ID that PollTaskStatus hands to
 * GetTaskStatus until the task ends, and ParseTaskResult then reads the completed reply. Both
 * requests pass through Send, which fits the time limit to the caller's Budget and translates
 * aborts and time-outs into the budget's exceptions. StopSignal is the one object shared between
 * threads, and its flag is read and written under its mutex.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "pkg/aigrading/aigrading.h"
#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/web/json_writer.h"

namespace orvella::aigrading {

// The flag is set under the mutex so that a waiter cannot miss it between testing the flag and
// going to sleep. Notifying after the unlock spares woken threads a wait for the mutex. No method
// clears the flag, so a stop is final.
void StopSignal::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::stopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

bool StopSignal::WaitUntil(SteadyTime until) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate covers spurious wake-ups and a stop raised before the wait began, which returns
  // true at once. When the time passes first, the result is the flag's value, false.
  return cv_.wait_until(lock, until, [this] { return stopped_; });
}

// A stop outranks an expired deadline when both hold. The namespace is needed because inside
// Budget the bare name Stopped means the member function.
void Budget::Check() const {
  if (Stopped()) throw aigrading::Stopped();
  if (Expired()) throw DeadlineExceeded();
}

namespace {

constexpr char kNotConfigured[] = "ai scoring base URL not configured";

// Sends the request within the client's limit and what is left of the budget.
httpclient::Response Send(const Budget& budget, std::chrono::milliseconds limit,
                          httpclient::Request req) {
  // A budget that is already over ends here, before anything is sent.
  budget.Check();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      budget.deadline - std::chrono::steady_clock::now());
  // Remembers which bound applies, since a time-out error does not tell. With a limit of 300 s and
  // 20 s left, the request gets 20 s and its time-out means the deadline; with 400 s left it gets
  // 300 s and the time-out normally stays a transport error.
  const bool budget_bound = left <= limit;  // the budget ends first
  // Less than a millisecond left is rounded down to 0 by the cast, so the floor keeps the time-out
  // positive.
  req.timeout = std::max(std::chrono::milliseconds(1), std::min(limit, left));
  // Capturing the budget by reference is sound because the request runs to its end inside this
  // function.
  req.cancelled = [&budget] { return budget.Stopped(); };
  try {
    return httpclient::Do(req);
  } catch (const httpclient::Aborted&) {
    throw Stopped();
  } catch (const httpclient::TransportError& e) {
    // The second test catches a budget that ran out while the request was failing, even though the
    // client's limit was the shorter one.
    if (e.timed_out() && (budget_bound || budget.Expired())) throw DeadlineExceeded();
    throw;
  }
}

// A missing key and a value of another type both read as "", so a numeric task_id counts as no ID.
std::string StringField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A JSON null is accepted as an empty object, so its fields read as absent; arrays, numbers and
// other kinds throw.
nlohmann::json DecodeObject(const std::string& body) {
  nlohmann::json j = nlohmann::json::parse(body);  // throws its own decoding error
  if (!j.is_object() && !j.is_null()) {
    throw std::runtime_error("cannot decode " + std::string(text::JSONKind(j)) + " into an object");
  }
  return j.is_null() ? nlohmann::json::object() : j;
}

// A whole number within the 64-bit range (5 and 5.0 alike) as its value; anything else 0.
int64_t WholeNumber(const nlohmann::json& v) {
  // Unsigned values are tested first because is_number_integer is true for them as well; one above
  // INT64_MAX becomes 0 instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range is checked before the cast, which is undefined for a double that does not fit. The
    // upper bound is exclusive because the constant is 2^63, one past the largest int64_t. So 5.0
    // gives 5 and 7.5 gives 0.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
        d < 9.2233720368547758e18) {
      return static_cast<int64_t>(d);
    }
  }
  return 0;
}

}  // namespace

Client::Client(std::string_view base_url, int64_t timeout_sec) {
  std::string url = text::TrimSpace(base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  base_url_ = std::move(url);
  // Held in milliseconds: 120 becomes 120000, while 0 or a negative number becomes 300000.
  timeout_ = timeout_sec > 0 ? std::chrono::milliseconds(timeout_sec * 1000)
                             : std::chrono::milliseconds(kDefaultRequestTimeout);
}

SubmitResponse Client::SubmitScore(const Budget& budget, const std::string& exp_code,
                                   const std::string& zip_path) const {
  if (base_url_.empty()) throw std::runtime_error(kNotConfigured);
  httpclient::Multipart form;
  form.AddField("exp_id", exp_code);
  form.AddFileFromPath("zip_file", zip_path, "upload.zip", "application/octet-stream");
  httpclient::Request req;
  req.method = "POST";
  req.url = base_url_ + "/api/score";
  form.Apply(req);
  httpclient::Response res = Send(budget, timeout_, std::move(req));
  if (res.status >= 300) {
    throw std::runtime_error("submit score failed: " + text::TrimSpace(res.body));
  }
  const nlohmann::json j = DecodeObject(res.body);
  SubmitResponse out{StringField(j, "status"), StringField(j, "task_id"),
                     StringField(j, "message")};
  // A success status alone is not enough: without the word "submitted" and an ID there is no task
  // to poll, so the whole body is reported.
  if (out.status != "submitted" || out.task_id.empty()) {
    throw std::runtime_error("unexpected submit response: " + res.body);
  }
  return out;
}

TaskStatusResponse Client::GetTaskStatus(const Budget& budget, const std::string& task_id) const {
  if (base_url_.empty()) throw std::runtime_error(kNotConfigured);
  httpclient::Request req;
  // The ID is escaped, so characters such as "&" or "#" in it cannot alter the query.
  req.url = base_url_ + "/api/task_status?task_id=" + httpclient::QueryEscape(task_id);
  httpclient::Response res = Send(budget, timeout_, std::move(req));
  // Tested before the general refusal so that an unknown task gets its own text with the ID.
  if (res.status == 404) throw std::runtime_error("task not found: " + task_id);
  if (res.status >= 300) {
    throw std::runtime_error("task status failed: " + text::TrimSpace(res.body));
  }
  const nlohmann::json j = DecodeObject(res.body);
  TaskStatusResponse out;
  out.status = StringField(j, "status");
  out.task_id = StringField(j, "task_id");
  out.message = StringField(j, "message");
  if (auto it = j.find("elapsed_sec"); it != j.end() && it->is_number()) {
    out.elapsed_sec = it->get<double>();
  }
  // Kept as text for ParseTaskResult. A result of null becomes the text "null", which is not the
  // same as the empty string of a missing key.
  if (auto it = j.find("result"); it != j.end()) out.result = it->dump();
  if (auto it = j.find("queue_position"); it != j.end() && it->is_number_integer()) {
    out.queue_position = it->get<int64_t>();
  }
  return out;
}

TaskStatusResponse PollTaskStatus(const Budget& budget, const Client& client,
                                  const std::string& task_id, std::chrono::seconds interval,
                                  std::chrono::seconds limit) {
  if (limit.count() <= 0) limit = kDefaultPollLimit;
  if (interval.count() <= 0) interval = kDefaultPollInterval;
  const SteadyTime deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    budget.Check();
    // The limit is tested only before a request and does not shorten the wait. With quick replies,
    // an interval of 10 s and a limit of 25 s, requests go out at about 0, 10 and 20 s and the
    // time-out is thrown at about 30 s.
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("poll timeout after " + FormatSpan(limit));
    }
    TaskStatusResponse st = client.GetTaskStatus(budget, task_id);
    if (st.status == "completed") return st;
    if (st.status == "error") {
      throw std::runtime_error(st.message.empty() ? "algorithm task failed" : st.message);
    }
    if (st.status != "pending" && st.status != "processing") {
      throw std::runtime_error("unknown task status: " + st.status);
    }
    const SteadyTime next = std::chrono::steady_clock::now() + interval;
    if (budget.stop != nullptr) {
      // The wait ends at the budget's deadline if that comes before the next poll. Its result can
      // be ignored, because Check at the top of the loop throws for a stop or an expired budget.
      budget.stop->WaitUntil(std::min(next, budget.deadline));
    } else {
      // Without a stop signal, a local one that nobody raises serves as a plain timed sleep.
      StopSignal never;
      never.WaitUntil(std::min(next, budget.deadline));
    }
  }
}

// Adds up the steps' scores; no total is read from the result itself. Awards of 2, null, 1.0 and
// 2.5 give 3: null is skipped and 2.5 counts as 0.
ParsedResult ParseTaskResult(const TaskStatusResponse& status) {
  if (status.result.empty()) throw std::runtime_error("empty algorithm result");
  const nlohmann::json result = DecodeObject(status.result);
  ParsedResult out;
  out.raw_result = status.result;
  out.markdown_report = StringField(result, "markdown_report");
  // Separates a true total of 0 from a result without scores: one step awarded 0 succeeds, while
  // an empty step list throws.
  bool scored = false;
  int64_t total = 0;
  if (auto steps = result.find("steps"); steps != result.end()) {
    // Written again compactly: keys sorted, numbers in their shortest form.
    out.step_scores_json = web::DumpJSON(*steps);
    if (steps->is_array()) {
      for (const nlohmann::json& step : *steps) {
        if (!step.is_object()) continue;
        auto score = step.find("score_awarded");
        if (score == step.end() || score->is_null()) continue;
        scored = true;
        total += WholeNumber(*score);
      }
    }
  }
  // An elapsed time of 0 is also what a reply without the field holds, so it is left unset.
  if (status.elapsed_sec > 0) out.elapsed_sec = status.elapsed_sec;
  if (!scored) throw std::runtime_error("could not derive total score from algorithm result");
  out.total_score = total;
  return out;
}

// Leading zero units are dropped but inner ones stay: 3725 s gives "1h2m5s", 3605 s gives "1h0m5s"
// and 0 gives "0s".
std::string FormatSpan(std::chrono::seconds span) {
  int64_t s = span.count();
  const int64_t h = s / 3600;
  const int64_t m = (s % 3600) / 60;
  s %= 60;
  if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
  if (m > 0) return std::to_string(m) + "m" + std::to_string(s) + "s";
  return std::to_string(s) + "s";
}

}  // namespace orvella::aigrading
