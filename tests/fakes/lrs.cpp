#include "tests/fakes/lrs.h"

#include <exception>
#include <utility>

namespace orvella::testing {
namespace {

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return s;
}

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

}  // namespace

FakeLRS::FakeLRS()
    : svc_([this](const ScriptedJSONService::Received& got) {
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
  const std::string path = got.target.substr(0, got.target.find('?'));
  if (got.method != "POST" || path != "/xapi/statements") {
    return {404, R"({"error":"not found"})"};
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!scripted_.empty()) {
      std::pair<int, std::string> answer = std::move(scripted_.front());
      scripted_.erase(scripted_.begin());
      return answer;
    }
  }
  if (Header(got.headers, "x-experience-api-version").empty()) {
    return Refuse(400, "X-Experience-API-Version header required");
  }
  const nlohmann::json batch = nlohmann::json::parse(got.body, nullptr, false);
  if (!batch.is_array() && !batch.is_object()) return Refuse(400, "body is not statements");
  const std::vector<std::string> warnings = validator_.Check(batch);
  if (!warnings.empty()) return Refuse(400, "Invalid statements", warnings);

  const nlohmann::json statements = batch.is_array() ? batch : nlohmann::json::array({batch});
  std::lock_guard<std::mutex> lock(mu_);
  for (const nlohmann::json& st : statements) {
    const auto it = st.contains("id") ? by_id_.find(st["id"].get<std::string>()) : by_id_.end();
    if (it != by_id_.end() && it->second != st) {
      return Refuse(409, "Conflict: statement " + it->first + " is stored with other content");
    }
  }
  for (const nlohmann::json& st : statements) {
    if (st.contains("id") && !by_id_.emplace(st["id"].get<std::string>(), st).second) continue;
    stored_.push_back(st);
  }
  return {204, ""};
}

std::vector<FakeLRS::Request> FakeLRS::Requests() const {
  const std::vector<std::string> bodies = svc_.Bodies();
  const std::vector<ScriptedJSONService::HeaderList> headers = svc_.RequestHeaders();
  std::vector<Request> out;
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

}  // namespace orvella::testing
