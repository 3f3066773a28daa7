/*
 * Imitates a statement store on top of ScriptedJSONService, whose serving threads call Answer for
 * each request. Answer first uses up a queued reply, then checks the header, the JSON, the
 * validator's warnings, ID conflicts and voiding, and stores the batch only when all of these
 * pass. The store, the voided IDs, the queue and the replies are guarded by `mu_`, while request
 * bodies and headers are kept by the service and joined again in Requests.
 */
#include "tests/fakes/lrs.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace orvella::testing {
namespace {

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return s;
}

// Only the sent name is lowered, so `name` must be given in lower case. An absent header and an
// empty one both give "".
std::string Header(const ScriptedJSONService::HeaderList& headers, const std::string& name) {
  for (const auto& [n, v] : headers) {
    if (Lower(n) == name) return v;
  }
  return "";
}

std::pair<int, std::string> Refuse(int status, const std::string& message,
                                   const std::vector<std::string>& warnings = {}) {
  nlohmann::json body = {{"message", message}};
  if (!warnings.empty()) body["warnings"] = warnings;
  return {status, body.dump()};
}

constexpr char kVoided[] = "http://adlnet.gov/expapi/verbs/voided";

// The ID a voiding statement names; "" when the statement voids nothing.
std::string VoidedID(const nlohmann::json& st) {
  if (st.value("/verb/id"_json_pointer, "") != kVoided) return "";
  if (st.value("/object/objectType"_json_pointer, "") != "StatementRef") return "";
  return st.value("/object/id"_json_pointer, "");
}

}  // namespace

FakeLRS::FakeLRS()
    : svc_([this](const ScriptedJSONService::Received& got) {
        // An exception leaving a serving thread would end the test process, so it becomes a 500
        // reply. Answer has released `mu_` by the time it is locked here; the mutex is not
        // recursive.
        std::pair<int, std::string> answer;
        try {
          answer = Answer(got);
        } catch (const std::exception& e) {
          answer = Refuse(500, std::string("fake lrs: ") + e.what());
        }
        std::lock_guard<std::mutex> lock(mu_);
        replies_.push_back({answer.first, answer.second});
        return answer;
      }) {}

void FakeLRS::Script(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mu_);
  scripted_.emplace_back(status, std::move(body));
}

std::pair<int, std::string> FakeLRS::Answer(const ScriptedJSONService::Received& got) {
  // Drops the query; without a '?', find gives npos and substr keeps the whole target.
  const std::string path = got.target.substr(0, got.target.find('?'));
  if (got.method != "POST" || path != "/xapi/statements") {
    return {404, R"({"error":"not found"})"};
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Comes before the checks, so a scripted reply is given even to an invalid batch, and nothing
    // of that batch is stored.
    if (!scripted_.empty()) {
      std::pair<int, std::string> answer = std::move(scripted_.front());
      scripted_.erase(scripted_.begin());
      return answer;
    }
  }
  if (Header(got.headers, "x-experience-api-version").empty()) {
    return Refuse(400, "X-Experience-API-Version header required");
  }
  // With exceptions off, broken JSON gives a discarded value, which is neither array nor object
  // and so is refused below.
  const nlohmann::json batch = nlohmann::json::parse(got.body, nullptr, false);
  if (!batch.is_array() && !batch.is_object()) return Refuse(400, "body is not statements");
  const std::vector<std::string> warnings = validator_.Check(batch);
  if (!warnings.empty()) return Refuse(400, "Invalid statements", warnings);

  const nlohmann::json statements = batch.is_array() ? batch : nlohmann::json::array({batch});
  // Held from the conflict checks to the last insert, so no other batch can store a clashing ID in
  // between.
  std::lock_guard<std::mutex> lock(mu_);
  std::map<std::string, nlohmann::json> in_batch;
  for (const nlohmann::json& st : statements) {
    if (!st.contains("id")) continue;
    const std::string id = st["id"];
    const auto it = by_id_.find(id);
    // Compares parsed JSON, so a resend with its object keys in another order still counts as the
    // same statement.
    if (it != by_id_.end() && it->second != st) {
      return Refuse(409, "Conflict: statement " + id + " is stored with other content");
    }
    if (const auto [at, fresh] = in_batch.emplace(id, st); !fresh && at->second != st) {
      return Refuse(409, "Conflict: statement " + id + " comes twice with other content");
    }
  }
  // A separate pass, because `in_batch` must be complete: a voiding statement may name one that
  // comes later in the batch. An unknown target is accepted.
  for (const nlohmann::json& st : statements) {
    const std::string target = VoidedID(st);
    if (target.empty()) continue;
    const auto stored = by_id_.find(target);
    const auto batched = in_batch.find(target);
    if ((stored != by_id_.end() && !VoidedID(stored->second).empty()) ||
        (batched != in_batch.end() && !VoidedID(batched->second).empty())) {
      return Refuse(400, "a voiding statement cannot be voided: " + target);
    }
  }
  nlohmann::json ids = nlohmann::json::array();
  for (const nlohmann::json& st : statements) {
    if (st.contains("id")) ids.push_back(st["id"]);
    if (const std::string target = VoidedID(st); !target.empty()) voided_.push_back(target);
    // A known ID has equal content by now, so it is skipped. A batch with statement "a" twice
    // answers ["a","a"] but stores it once.
    if (st.contains("id") && !by_id_.emplace(st["id"].get<std::string>(), st).second) continue;
    stored_.push_back(st);
  }
  return {200, ids.dump()};
}

std::vector<FakeLRS::Request> FakeLRS::Requests() const {
  const std::vector<std::string> bodies = svc_.Bodies();
  const std::vector<ScriptedJSONService::HeaderList> headers = svc_.RequestHeaders();
  std::vector<Request> out;
  // The two lists are copied under separate locks, so a request arriving in between can make the
  // second longer; the shorter one sets the end.
  for (size_t i = 0; i < bodies.size() && i < headers.size(); ++i) {
    out.push_back({.body = bodies[i],
                   .content_type = Header(headers[i], "content-type"),
                   .authorization = Header(headers[i], "authorization"),
                   .xapi_version = Header(headers[i], "x-experience-api-version")});
  }
  return out;
}

std::vector<FakeLRS::Reply> FakeLRS::Replies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return replies_;
}

std::vector<nlohmann::json> FakeLRS::Statements() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stored_;
}

std::vector<nlohmann::json> FakeLRS::Active() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& st : stored_) {
    if (!VoidedID(st).empty()) continue;
    const std::string id = st.value("id", "");
    // Checked on reading, so a statement that arrives after the one voiding it is left out too.
    // One without an ID stays, since `voided_` holds no empty string.
    if (std::find(voided_.begin(), voided_.end(), id) != voided_.end()) continue;
    out.push_back(st);
  }
  return out;
}

std::vector<std::string> FakeLRS::Voided() const {
  std::lock_guard<std::mutex> lock(mu_);
  return voided_;
}

}  // namespace orvella::testing
