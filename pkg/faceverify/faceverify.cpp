#include "pkg/faceverify/faceverify.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"

namespace orvella::faceverify {

Client::Client(std::string base_url, std::chrono::milliseconds timeout)
    : base_url_(std::move(base_url)), timeout_(timeout) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

VerifyResponse Client::Verify(const std::string& reference_url, std::string_view probe,
                              double threshold) const {
  if (base_url_.empty()) throw Error("face client not configured");
  httpclient::Multipart form;
  form.AddField("reference_url", reference_url);
  form.AddField("threshold", text::FormatFloat(threshold));
  form.AddFile("probe_image", "probe.jpg", probe, "image/jpeg");
  httpclient::Request req;
  req.method = "POST";
  req.url = base_url_ + "/api/verify";
  req.timeout = timeout_;
  form.Apply(req);
  httpclient::Response res;
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    throw Error(std::string("face verify request: ") + e.what());
  }
  if (res.status >= 400) {
    throw Error("face verify http " + std::to_string(res.status) + ": " + res.body);
  }
  return ParseVerifyResponse(res.body);
}

VerifyResponse ParseVerifyResponse(std::string_view body) {
  VerifyResponse out;
  try {
    const nlohmann::json j = nlohmann::json::parse(body);
    if (!j.is_object()) throw Error("decode face verify reply: not an object");
    auto read = [&j](const char* key, auto& field) {
      auto it = j.find(key);
      if (it != j.end() && !it->is_null()) it->get_to(field);
    };
    read("ok", out.ok);
    read("similarity", out.similarity);
    read("passed", out.passed);
    read("threshold", out.threshold);
    read("error", out.error);
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("decode face verify reply: ") + e.what());
  }
  return out;
}

std::string BuildProbeObjectKey(int64_t task_id, int64_t session_id, std::string_view uuid,
                                std::string_view ext) {
  std::string suffix(ext.empty() ? std::string_view(".jpg") : ext);
  if (suffix.front() != '.') suffix.insert(suffix.begin(), '.');
  return "face-verify/" + std::to_string(task_id) + "/" + std::to_string(session_id) + "/" +
         std::string(uuid) + suffix;
}

}  // namespace orvella::faceverify
