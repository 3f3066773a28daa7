// Terminal media proxy URLs. Terminals never reach the object store: every media address handed
// to a terminal is an address on this server, GET /api/v1/device/media/object with the object's
// bucket and key, built on the public base of the terminal's own request so that it follows the
// host and scheme the terminal used (front proxies included). The proxy states the type of the
// key's extension within the allow-list of pkg/objectserve, never the stored one.
#pragma once

#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::terminalkit {

// The one bucket of the objects terminals fetch: experiment media ("experiments/") and the files
// of lesson sessions ("lessons/") both lie in it.
inline constexpr char kDeviceMediaBucket[] = "videos";

// Scheme, "://" and host of the request as its client addressed it: the first values of
// "X-Forwarded-Proto" and "X-Forwarded-Host" (trimmed), else "https" over TLS or "http", and the
// request's Host. A trailing "/" is removed.
std::string RequestPublicBase(const web::Request& req);

// base + "/api/v1/device/media/object?bucket=" + bucket + "&key=" + key, both escaped as query
// components ("/" becomes "%2F", a blank "+"); an empty bucket is written as "videos".
std::string DeviceMediaProxyURL(std::string_view base, std::string_view bucket,
                                std::string_view object_key);

// Rewriting the resolved experiment media of a reply (its JSON form) into proxy URLs. An asset
// whose "object_key" is empty keeps what it had.
//
// ResolvedMedia: "info_image" and "answer_card_image" get "url", and so does each element of
// "demo_videos". Nothing happens when `media` is null or not an object.
void RewriteResolvedMediaURLs(std::string_view base, web::ojson* media);
// ResolvedStep list: each step whose "image" has an object key gets "image_url".
web::ojson RewriteResolvedStepsURLs(std::string_view base, web::ojson steps);
// An EnrichedExperiment: its "media_urls" and "steps_resolved", on the request's public base.
void RewriteEnrichedExperimentMedia(const web::Request& req, web::ojson* experiment);
// The active-session payload: "media_urls" when it holds an object and "steps_resolved" when it
// holds a list; values of any other kind are left alone.
void RewriteActiveSessionMedia(const web::Request& req, web::ojson& payload);

}  // namespace orvella::terminalkit
