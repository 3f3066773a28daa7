/*
 * Transcribes one scan with a single blocking request to the generate API, turning transport and
 * decoding exceptions into Error.
 */
#include "internal/services/grading/labreports/client.h"

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"

namespace orvella::reportocr {

// A base address of only blanks or slashes ends up empty, and Recognize then refuses it before
// sending.
Client::Client(std::string base_url, std::string model, std::chrono::seconds timeout)
    : base_url_(text::TrimSpace(base_url)),
      model_(model.empty() ? std::string(kDefaultModel) : std::move(model)),
      timeout_(timeout.count() > 0 ? timeout : kDefaultTimeout) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::string Client::Recognize(std::string_view image) const {
  if (base_url_.empty()) throw Error("ocr client not configured");
  // An ordered object keeps the fields in the order they are set, so "model" comes first in the
  // body.
  nlohmann::ordered_json body;
  body["model"] = model_;
  body["prompt"] = kPrompt;
  body["images"] = nlohmann::json::array({crypto::Base64Encode(image)});
  body["stream"] = false;
  httpclient::Response res;
  try {
    res = httpclient::PostJSONText(base_url_ + "/api/generate", body.dump(), timeout_);
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
  if (res.status >= 400) {
    throw Error("ollama generate " + std::to_string(res.status) + ": " + text::TrimSpace(res.body));
  }
  std::string out;
  try {
    const nlohmann::json j = nlohmann::json::parse(res.body);
    // An absent or null "response" leaves the text empty and ends in the no-text error below; one
    // that is not a string throws and is caught here.
    if (auto it = j.find("response"); it != j.end() && !it->is_null()) {
      out = it->get<std::string>();
    }
  } catch (const nlohmann::json::exception& e) {
    throw Error(e.what());
  }
  out = text::TrimSpace(out);
  if (out.empty()) throw Error("模型没有返回可识别文字");
  return out;
}

}  // namespace orvella::reportocr
