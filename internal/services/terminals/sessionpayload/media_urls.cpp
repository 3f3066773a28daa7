// The terminal media proxy URLs (media_urls.h).
#include "internal/services/terminals/sessionpayload/media_urls.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "pkg/text/text.h"

namespace orvella::terminalkit {
namespace {

// The first comma-separated value of a forwarding header, trimmed.
std::string FirstForwardedValue(const web::Request& req, std::string_view name) {
  std::string v = text::TrimSpace(req.headers.Get(name));
  size_t comma = v.find(',');
  if (comma != std::string::npos) v = text::TrimSpace(v.substr(0, comma));
  return v;
}

// Whether `record` holds a non-empty text at `key`.
bool HasURL(const web::ojson& record, const char* key) {
  auto u = record.find(key);
  return u != record.end() && u->is_string() && !u->get_ref<const std::string&>().empty();
}

// Sets `key` of an asset object to the proxy URL of its bucket and object key, when it has a key.
// Only a reference that the media service resolved (it carries a URL) is pointed at the proxy:
// one that it refused to sign stays without an address.
void RewriteMediaAssetURL(std::string_view base, web::ojson& asset, const char* key) {
  if (!asset.is_object() || !HasURL(asset, key)) return;
  auto it = asset.find("object_key");
  if (it == asset.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return;
  std::string bucket;
  auto b = asset.find("bucket");
  if (b != asset.end() && b->is_string()) bucket = b->get<std::string>();
  asset[key] = DeviceMediaProxyURL(base, bucket, it->get_ref<const std::string&>());
}

}  // namespace

std::string RequestPublicBase(const web::Request& req) {
  std::string scheme = FirstForwardedValue(req, "X-Forwarded-Proto");
  // The engine serves plain HTTP; TLS ends in front of it and is told by the header above.
  if (scheme.empty()) scheme = "http";
  std::string host = FirstForwardedValue(req, "X-Forwarded-Host");
  if (host.empty()) host = req.headers.Get("Host");
  std::string base = scheme + "://" + host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string DeviceMediaProxyURL(std::string_view base, std::string_view bucket,
                                std::string_view object_key) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (bucket.empty()) bucket = kDeviceMediaBucket;
  std::string url(base);
  url += "/api/v1/device/media/object?bucket=";
  url += web::UrlEncode(bucket);
  url += "&key=";
  url += web::UrlEncode(object_key);
  return url;
}

void RewriteResolvedMediaURLs(std::string_view base, web::ojson* media) {
  if (media == nullptr || !media->is_object()) return;
  for (const char* name : {"info_image", "answer_card_image"}) {
    auto it = media->find(name);
    if (it != media->end()) RewriteMediaAssetURL(base, *it, "url");
  }
  auto videos = media->find("demo_videos");
  if (videos != media->end() && videos->is_array()) {
    for (web::ojson& video : *videos) RewriteMediaAssetURL(base, video, "url");
  }
}

web::ojson RewriteResolvedStepsURLs(std::string_view base, web::ojson steps) {
  if (!steps.is_array()) return steps;
  for (web::ojson& step : steps) {
    if (!step.is_object() || !HasURL(step, "image_url")) continue;
    auto image = step.find("image");
    if (image == step.end() || !image->is_object()) continue;
    auto key = image->find("object_key");
    if (key == image->end() || !key->is_string() || key->get_ref<const std::string&>().empty()) {
      continue;
    }
    std::string bucket;
    auto b = image->find("bucket");
    if (b != image->end() && b->is_string()) bucket = b->get<std::string>();
    step["image_url"] = DeviceMediaProxyURL(base, bucket, key->get_ref<const std::string&>());
  }
  return steps;
}

void RewriteEnrichedExperimentMedia(const web::Request& req, web::ojson* experiment) {
  if (experiment == nullptr || !experiment->is_object()) return;
  RewriteActiveSessionMedia(req, *experiment);
}

void RewriteActiveSessionMedia(const web::Request& req, web::ojson& payload) {
  if (!payload.is_object()) return;
  const std::string base = RequestPublicBase(req);
  auto media = payload.find("media_urls");
  if (media != payload.end() && media->is_object()) RewriteResolvedMediaURLs(base, &*media);
  auto steps = payload.find("steps_resolved");
  if (steps != payload.end() && steps->is_array()) {
    *steps = RewriteResolvedStepsURLs(base, std::move(*steps));
  }
}

}  // namespace orvella::terminalkit
