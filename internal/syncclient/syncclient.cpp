/*
 * Talks to the upper server over HTTP: fetches pending templates, acknowledges them and downloads
 * their media. The JSON calls go through DoSigned, while the media download builds its own request
 * because it streams the body to a sink and uses another timeout. Transport failures and statuses
 * from 400 up are both thrown as Error. The two free functions at the end convert a template item
 * to and from its JSON form.
 */
#include "internal/syncclient/syncclient.h"

#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"

namespace orvella::syncclient {
namespace {

using nlohmann::json;

constexpr char kNotConfigured[] = "sync client not configured";

// Turns a null or missing document into the given empty one, so the stored text is valid JSON in
// either case.
std::string RawDoc(const json& v, const char* empty) {
  if (v.is_null()) return empty;
  return v.dump();
}

}  // namespace

// The address, the school code and the token are all needed; with one of them empty, requests are
// refused before anything is sent.
bool Client::Enabled() const {
  return !o_.upper_url.empty() && !o_.school_code.empty() && !o_.sync_token.empty();
}

std::string Client::DoSigned(const std::string& method, const std::string& path,
                             const std::string& body) const {
  if (!Enabled()) throw Error(kNotConfigured);
  httpclient::Request req;
  req.method = method;
  req.url = o_.upper_url + path;
  req.body = body;
  req.timeout = o_.timeout;
  req.headers = {{"Content-Type", "application/json"},
                 {"Authorization", "Bearer " + o_.sync_token},
                 {"X-School-Code", o_.school_code}};
  httpclient::Response res;
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
  // A status below 400 counts as success. For a 503 with the body "busy" the message ends in "503:
  // busy", after the path.
  if (res.status >= 400) {
    throw Error("upper sync " + path + " " + std::to_string(res.status) + ": " + res.body);
  }
  return res.body;
}

std::vector<repository::TemplateItem> Client::GetPendingTemplates() const {
  const std::string body = DoSigned("GET", "/api/v1/sync/templates/pending", "");
  std::vector<repository::TemplateItem> out;
  // A reply without an "items" array gives an empty list, but one item that can't be converted
  // fails the whole call, and the items read before it are dropped.
  try {
    const json reply = json::parse(body);
    if (reply.contains("items") && reply["items"].is_array()) {
      for (const json& it : reply["items"]) out.push_back(TemplateItemFromJSON(it));
    }
  } catch (const json::exception& e) {
    throw Error(e.what());
  }
  return out;
}

void Client::AckTemplates(const std::vector<int64_t>& publication_ids) const {
  DoSigned("POST", "/api/v1/sync/templates/ack", json{{"publication_ids", publication_ids}}.dump());
}

Download Client::DownloadTemplateMedia(int64_t publication_id, int64_t template_id,
                                       const std::string& object_key, const Sink& sink) const {
  // Checked here again because this request doesn't pass through DoSigned.
  if (!Enabled()) throw Error(kNotConfigured);
  httpclient::Request req;
  req.url = o_.upper_url + "/api/v1/sync/template-media";
  req.timeout = o_.upload_timeout;
  req.headers = {{"Authorization", "Bearer " + o_.sync_token},
                 {"X-School-Code", o_.school_code},
                 {"X-Sync-Metadata", json{{"publication_id", publication_id},
                                          {"template_id", template_id},
                                          {"object_key", object_key}}
                                         .dump()}};
  Download d;
  // Counts each chunk before handing it on: chunks of 4096 and 100 bytes make size_bytes 4196. The
  // lambda refers to the local d and to the caller's sink, so it must not be used after this
  // function returns.
  req.sink = [&](std::string_view chunk) {
    d.size_bytes += static_cast<int64_t>(chunk.size());
    return sink(chunk);
  };
  httpclient::Response res;
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
  if (res.status >= 400) {
    throw Error("upper sync template-media " + std::to_string(res.status) + ": " + res.body);
  }
  d.content_type = res.headers.Get("Content-Type");
  // Callers get a usable type even when the server names none.
  if (d.content_type.empty()) d.content_type = "application/octet-stream";
  return d;
}

nlohmann::ordered_json TemplateItemJSON(const repository::TemplateItem& it) {
  auto doc = [](const std::string& raw, const char* empty) {
    // The last argument turns parse exceptions off, so text that isn't JSON comes back as
    // discarded and is replaced by the empty document. Both "" and "{bad" in steps_json are thus
    // written as [].
    json v = json::parse(raw.empty() ? std::string(empty) : raw, nullptr, false);
    return v.is_discarded() ? json::parse(empty) : v;
  };
  return nlohmann::ordered_json{{"publication_id", it.publication_id},
                                {"template_id", it.template_id},
                                {"version", it.version},
                                {"name", it.name},
                                {"subject", it.subject},
                                {"grade_level", it.grade_level},
                                {"summary", it.summary},
                                {"purpose", it.purpose},
                                {"principle", it.principle},
                                {"steps_json", doc(it.steps_json, "[]")},
                                {"media_json", doc(it.media_json, "{}")},
                                {"auto_enable", it.auto_enable},
                                {"published_at", text::FormatRFC3339Nano(it.published_at)}};
}

// A missing key takes its default, such as 0, an empty text or false, but a value of the wrong
// type is an Error. A null name is therefore refused, while a null steps_json is accepted and
// becomes [].
repository::TemplateItem TemplateItemFromJSON(const json& j) {
  if (!j.is_object()) throw Error("invalid template item");
  repository::TemplateItem it;
  try {
    it.publication_id = j.value("publication_id", int64_t{0});
    it.template_id = j.value("template_id", int64_t{0});
    it.version = j.value("version", 0);
    it.name = j.value("name", "");
    it.subject = j.value("subject", "");
    it.grade_level = j.value("grade_level", "");
    it.summary = j.value("summary", "");
    it.purpose = j.value("purpose", "");
    it.principle = j.value("principle", "");
    it.steps_json = RawDoc(j.value("steps_json", json()), "[]");
    it.media_json = RawDoc(j.value("media_json", json()), "{}");
    it.auto_enable = j.value("auto_enable", false);
    // A missing or unreadable date is not an error; published_at then keeps its initial value.
    if (auto t = text::TryParseRFC3339(j.value("published_at", ""))) it.published_at = *t;
  } catch (const json::exception& e) {
    throw Error(std::string("invalid template item: ") + e.what());
  }
  return it;
}

}  // namespace orvella::syncclient
