#include "internal/services/terminals/sessionpayload/media_urls.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace orvella::terminalkit {
namespace {

web::Request MediaRequest(const std::vector<std::pair<std::string, std::string>>& headers) {
  web::Request req;
  for (const auto& [k, v] : headers) req.headers.Add(k, v);
  return req;
}

TEST(RequestPublicBase, FollowsTheFirstForwardedValuesElseTheRequest) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* want;
  } cases[] = {
      {{{"Host", "10.0.0.5:8080"},
        {"X-Forwarded-Proto", "https,http"},
        {"X-Forwarded-Host", "school.example, inner.example"}},
       "https://school.example"},
      {{{"Host", "10.0.0.5:8080"}}, "http://10.0.0.5:8080"},
      {{{"Host", "10.0.0.5"}, {"X-Forwarded-Proto", "  https  "}}, "https://10.0.0.5"},
      {{{"Host", "a"}, {"X-Forwarded-Host", " b.example/ "}}, "http://b.example"},
      {{{"Host", "a"}, {"X-Forwarded-Proto", " "}, {"X-Forwarded-Host", ""}}, "http://a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestPublicBase(MediaRequest(c.headers)), c.want) << c.want;
  }
}

TEST(DeviceMediaProxyURL, EscapesBucketAndKeyAsQueryComponents) {
  EXPECT_EQ(DeviceMediaProxyURL("http://h:1/", "", "experiments/42/steps/a b.png"),
            "http://h:1/api/v1/device/media/object?bucket=videos"
            "&key=experiments%2F42%2Fsteps%2Fa+b.png");
  EXPECT_EQ(DeviceMediaProxyURL("https://s", "my bucket", "x&y=z~_.-%"),
            "https://s/api/v1/device/media/object?bucket=my+bucket&key=x%26y%3Dz~_.-%25");
  // Bytes outside ASCII are escaped byte by byte in upper-case hexadecimal.
  EXPECT_EQ(DeviceMediaProxyURL("http://h", "videos", "\xE5\x9B\xBE"),
            "http://h/api/v1/device/media/object?bucket=videos&key=%E5%9B%BE");
}

TEST(RewriteMedia, SetsProxyURLsOfResolvedAssetsWithKeysOnly) {
  web::ojson media = web::ojson::parse(R"({
    "info_image": {"bucket": "", "object_key": "experiments/1/info/a.png", "url": "http://s3/x"},
    "answer_card_image": {"bucket": "videos", "object_key": "", "url": "keep"},
    "demo_videos": [
      {"id": "v1", "bucket": "videos", "object_key": "experiments/1/demo/v.mp4", "url": "s"},
      {"id": "v2", "bucket": "videos", "object_key": ""},
      {"id": "v3", "bucket": "videos", "object_key": "experiments/2/demo/v.mp4"}
    ],
    "demo_autoplay_enabled": true
  })");
  RewriteResolvedMediaURLs("http://t", &media);
  EXPECT_EQ(media["info_image"]["url"],
            "http://t/api/v1/device/media/object?bucket=videos&key=experiments%2F1%2Finfo%2Fa.png");
  EXPECT_EQ(media["answer_card_image"]["url"], "keep");
  EXPECT_EQ(media["demo_videos"][0]["url"],
            "http://t/api/v1/device/media/object?bucket=videos"
            "&key=experiments%2F1%2Fdemo%2Fv.mp4");
  EXPECT_FALSE(media["demo_videos"][1].contains("url"));
  EXPECT_FALSE(media["demo_videos"][2].contains("url"));  // not signed: stays without an address
  RewriteResolvedMediaURLs("http://t", nullptr);          // absent: nothing

  web::ojson steps = web::ojson::parse(R"([
    {"order": 1, "title": "a", "image": {"bucket": "videos", "object_key": "experiments/1/s/1.png"},
     "image_url": "http://s3/y"},
    {"order": 2, "title": "b"},
    {"order": 4, "title": "d", "image": {"bucket": "videos", "object_key": "elsewhere/1.png"}},
    {"order": 3, "title": "c", "image": {"bucket": "videos", "object_key": ""}, "image_url": "old"}
  ])");
  steps = RewriteResolvedStepsURLs("http://t", std::move(steps));
  EXPECT_EQ(steps[0]["image_url"],
            "http://t/api/v1/device/media/object?bucket=videos&key=experiments%2F1%2Fs%2F1.png");
  EXPECT_FALSE(steps[1].contains("image_url"));
  EXPECT_FALSE(steps[2].contains("image_url"));
  EXPECT_EQ(steps[3]["image_url"], "old");
}

TEST(RewriteMedia, ActiveSessionPayloadRewritesOnlyRecordsOfTheirKind) {
  web::Request req = MediaRequest({{"Host", "srv:9"}});
  web::ojson payload = {
      {"media_urls", {{"info_image", {{"bucket", "videos"}, {"object_key", "k"}, {"url", "u"}}}}},
      {"steps_resolved",
       {{{"order", 1}, {"image", {{"bucket", "b"}, {"object_key", "s"}}}, {"image_url", "u"}}}}};
  RewriteActiveSessionMedia(req, payload);
  EXPECT_EQ(payload["media_urls"]["info_image"]["url"],
            "http://srv:9/api/v1/device/media/object?bucket=videos&key=k");
  EXPECT_EQ(payload["steps_resolved"][0]["image_url"],
            "http://srv:9/api/v1/device/media/object?bucket=b&key=s");

  web::ojson other = {{"media_urls", "text"}, {"steps_resolved", nullptr}};
  const web::ojson before = other;
  RewriteActiveSessionMedia(req, other);
  EXPECT_EQ(other, before);

  web::ojson experiment = {
      {"id", 3}, {"media_urls", {{"demo_videos", {{{"object_key", "v"}, {"url", "u"}}}}}}};
  RewriteEnrichedExperimentMedia(req, &experiment);
  EXPECT_EQ(experiment["media_urls"]["demo_videos"][0]["url"],
            "http://srv:9/api/v1/device/media/object?bucket=videos&key=v");
  RewriteEnrichedExperimentMedia(req, nullptr);
}

}  // namespace
}  // namespace orvella::terminalkit
