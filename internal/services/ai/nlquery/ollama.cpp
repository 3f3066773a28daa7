/*
 * Sends generation and embedding requests to the model server and decodes what comes back.
 * Generate and Embed build a request body, hand it to Post and take one field from the parsed
 * reply. ParseIntentJSON and ExtractSQL need no network and work on generated text. Transport
 * failures, error statuses and malformed replies all surface as ModelError. In a reply, a missing
 * or null field counts as absent, while a field of the wrong type is an error.
 */
#include "internal/services/ai/nlquery/ollama.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"

namespace orvella::nlquery {
namespace {

using json = nlohmann::json;

std::string Base(const std::string& base_url) {
  std::string b = text::TrimSpace(base_url);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// POSTs the JSON text to <base><path>; the reply of a status below 400 as parsed JSON. A status
// of 400 or more fails with `refusal` and the trimmed body.
json Post(const OllamaClient& c, std::string_view path, std::string body, std::string_view refusal,
          const CancelCheck& cancelled) {
  const std::string base = Base(c.base_url);
  if (base.empty()) throw ModelError("ollama not configured");
  httpclient::Request req;
  req.method = "POST";
  req.url = base + std::string(path);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  req.timeout = c.Deadline();
  if (cancelled) req.cancelled = cancelled;
  httpclient::Response res;
  // A transport error is logged in detail and replaced by a general text, whereas an aborted call
  // keeps its own message.
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    log::Warn("model service unreachable",
              {{"path", std::string(path)}, {"error", std::string(e.what())}});
    throw ModelError(kModelUnavailable);
  } catch (const httpclient::Aborted& e) {
    throw ModelError(e.what());
  }
  // Checked before parsing, because an error body may be plain text.
  if (res.status >= 400) throw ModelError(std::string(refusal) + text::TrimSpace(res.body));
  try {
    return json::parse(res.body);
  } catch (const json::exception& e) {
    throw ModelError(e.what());
  }
}

// Being noreturn, it lets callers read the value right after their type check without an else
// branch.
[[noreturn]] void WrongType(std::string_view key, const json& v, std::string_view want) {
  throw ModelError("json: cannot unmarshal " + std::string(v.type_name()) + " into field " +
                   std::string(key) + " of type " + std::string(want));
}

// Leaves `out` untouched when the key is absent or null, so the field's default survives.
// Fractions and strings are refused, not converted. The range is checked in 64 bits before the
// cast: 3000000000 is an error for the int `days` but fits the 64-bit `semester_id`.
template <typename T>
void ReadInt(const json& obj, std::string_view key, T& out) {
  const json* v = text::MemberFold(obj, key);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_number_integer()) WrongType(key, *v, "integer");
  // The JSON library stores parsed non-negative integers as unsigned. Values above the signed
  // maximum must be compared in that form, as reading them as int64 would wrap them to negative
  // numbers.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      WrongType(key, *v, "integer");
    out = static_cast<T>(u);
    return;
  }
  const auto i = v->get<std::int64_t>();
  if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
    WrongType(key, *v, "integer");
  }
  out = static_cast<T>(i);
}

std::string_view TrimPrefix(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p ? s.substr(p.size()) : s;
}

}  // namespace

std::chrono::milliseconds OllamaClient::Deadline() const {
  return timeout.count() > 0 ? timeout : std::chrono::milliseconds(kDefaultModelTimeout);
}

std::string OllamaClient::Generate(std::string_view prompt, bool json_output,
                                   const CancelCheck& cancelled) const {
  // The ordered type writes keys in the order they are set here; the tests compare the body as
  // exact text.
  nlohmann::ordered_json req;
  req["model"] = model;
  req["prompt"] = prompt;
  req["stream"] = false;
  if (json_output) req["format"] = "json";
  // Invalid UTF-8 in the prompt is written as the replacement character. The default handler would
  // throw the library's own exception, which is not a ModelError.
  const json reply =
      Post(*this, "/api/generate", req.dump(-1, ' ', false, json::error_handler_t::replace),
           "ollama generate: ", cancelled);
  if (!reply.is_object())
    throw ModelError("json: cannot unmarshal " + std::string(reply.type_name()) +
                     " into generate reply");
  const json* r = text::MemberFold(reply, "response");
  // No text is not an error at this level; ParseIntentJSON is what turns an empty reply into one.
  if (r == nullptr || r->is_null()) return "";
  if (!r->is_string()) WrongType("response", *r, "string");
  return text::TrimSpace(r->get<std::string>());
}

std::vector<double> OllamaClient::Embed(std::string_view embed_model, std::string_view input,
                                        const CancelCheck& cancelled) const {
  nlohmann::ordered_json req;
  // Uses the argument, not the client's `model`, as embeddings may need a different model from
  // generation.
  req["model"] = embed_model;
  req["prompt"] = input;
  const json reply =
      Post(*this, "/api/embeddings", req.dump(-1, ' ', false, json::error_handler_t::replace),
           "ollama embed: ", cancelled);
  if (!reply.is_object())
    throw ModelError("json: cannot unmarshal " + std::string(reply.type_name()) +
                     " into embedding reply");
  const json* e = text::MemberFold(reply, "embedding");
  std::vector<double> out;
  // Callers must expect an empty vector; Retrieve answers it with no hits.
  if (e == nullptr || e->is_null()) return out;
  if (!e->is_array()) WrongType("embedding", *e, "array of numbers");
  out.reserve(e->size());
  for (const json& v : *e) {
    if (!v.is_number()) WrongType("embedding", v, "number");
    out.push_back(v.get<double>());
  }
  return out;
}

IntentParams ParseIntentJSON(std::string_view reply) {
  const std::string t = text::TrimSpace(reply);
  if (t.empty()) throw ModelError("empty llm response");
  const std::string_view body = text::JSONObjectSpan(t);
  json obj;
  try {
    obj = json::parse(body);
  } catch (const json::exception& e) {
    throw ModelError(e.what());
  }
  // A reply such as [1] is valid JSON but has no members to read.
  if (!obj.is_object()) WrongType("intent answer", obj, "object");
  IntentParams p;
  if (const json* v = text::MemberFold(obj, "intent"); v != nullptr && !v->is_null()) {
    if (!v->is_string()) WrongType("intent", *v, "string");
    p.intent = v->get<std::string>();
  }
  if (const json* v = text::MemberFold(obj, "confidence"); v != nullptr && !v->is_null()) {
    if (!v->is_number()) WrongType("confidence", *v, "number");
    p.confidence = v->get<double>();
  }
  ReadInt(obj, "days", p.days);
  ReadInt(obj, "semester_id", p.semester_id);
  ReadInt(obj, "exam_task_id", p.exam_task_id);
  ReadInt(obj, "limit", p.limit);
  // Trimmed before the emptiness check, so an intent of blanks counts as missing.
  p.intent = text::TrimSpace(p.intent);
  if (p.intent.empty()) throw ModelError("missing intent");
  return p;
}

std::string ExtractSQL(std::string_view reply) {
  std::string t = text::TrimSpace(reply);
  std::string_view s = t;
  // The longer fences come first: removing the bare one first would leave "sql" in front of the
  // statement. A fence counts as a prefix only at the very start, so text before it stays in the
  // result.
  s = TrimPrefix(s, "```sql");
  s = TrimPrefix(s, "```SQL");
  s = TrimPrefix(s, "```");
  if (s.size() >= 3 && s.substr(s.size() - 3) == "```") s.remove_suffix(3);
  std::string out = text::TrimSpace(s);
  // Drops whatever follows the first statement: "SELECT 1;\nDROP TABLE users;" becomes "SELECT 1".
  if (const size_t semi = out.find(';'); semi != std::string::npos) {
    out = text::TrimSpace(std::string_view(out).substr(0, semi));
  }
  return out;
}

}  // namespace orvella::nlquery
