#include "pkg/omranswer/client.h"

#include "platform/httpclient/httpclient.h"

namespace orvella::omranswer {
namespace {

using json = nlohmann::json;

template <class T>
void Read(const json& j, const char* key, T& field) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(field);
}

}  // namespace

RecognizeResponse Client::Recognize(const std::string& image_url, const json& layout,
                                    const json& option_map,
                                    std::optional<double> confidence_threshold) const {
  if (base_url_.empty()) throw Error("omr client not configured");
  nlohmann::ordered_json body;
  body["image_url"] = image_url;
  body["layout"] = layout.is_object() ? layout : json();
  body["option_map"] = option_map;
  if (confidence_threshold) body["confidence_threshold"] = *confidence_threshold;
  httpclient::Response res;
  try {
    res = httpclient::PostJSONText(base_url_ + "/api/recognize", body.dump(), timeout_);
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
  if (res.status >= 400) {
    throw Error("omr recognize http " + std::to_string(res.status) + ": " + res.body);
  }
  return ParseRecognizeResponse(res.body);
}

RecognizeResponse ParseRecognizeResponse(std::string_view body) {
  RecognizeResponse out;
  try {
    const json j = json::parse(body);
    if (!j.is_object()) throw Error("decode omr reply: not an object");
    Read(j, "ok", out.ok);
    Read(j, "sheet_valid", out.sheet_valid);
    Read(j, "error", out.error);
    if (auto a = j.find("align"); a != j.end() && a->is_object()) {
      Read(*a, "applied", out.align.applied);
      Read(*a, "score", out.align.score);
      Read(*a, "reason", out.align.reason);
    }
    if (auto qs = j.find("questions"); qs != j.end() && !qs->is_null()) {
      for (const json& q : qs->get<std::vector<json>>()) {
        QuestionResult r;
        Read(q, "question_key", r.question_key);
        Read(q, "recognition_kind", r.recognition_kind);
        if (auto d = q.find("detected_answer"); d != q.end()) r.detected_answer = d->dump();
        Read(q, "confidence", r.confidence);
        Read(q, "needs_review", r.needs_review);
        out.questions.push_back(std::move(r));
      }
    }
  } catch (const json::exception& e) {
    throw Error(std::string("decode omr reply: ") + e.what());
  }
  return out;
}

std::optional<json> ParseDetectedAnswer(std::string_view raw) {
  if (raw.empty() || raw == "null") return std::nullopt;
  json j = json::parse(raw, nullptr, false);
  if (j.is_discarded() || j.is_null()) return std::nullopt;
  return j;
}

}  // namespace orvella::omranswer
