/*
 * Checks which question media objects get a signed link, how long a link is given again, and how a
 * question body has its links filled in. Every test builds a Service on a test store client, with
 * a rewrite function that puts "public:" in front of a signed link. The tests about reuse also
 * replace the service's clock with a local variable and move it by hand, while the signatures
 * follow real time.
 */
#include "internal/services/questionbanks/bankmedia/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"

namespace orvella::questionbankmedia {
namespace {

// Both marks are needed: the prefix at position 0 shows that the rewrite ran, the query parameter
// that the link was presigned. A stored url such as "old" or "stale" has neither.
bool Signed(const std::string& url) {
  return url.rfind("public:", 0) == 0 && url.find("X-Amz-Signature=") != std::string::npos;
}

TEST(QuestionMedia, SignsOnlyQuestionMediaObjects) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  EXPECT_TRUE(Signed(svc.ResolveURL({.bucket = "videos", .object_key = "question-banks/7/a.png"})));
  EXPECT_TRUE(Signed(svc.ResolveURL({.bucket = "videos", .object_key = "question-pool/3/a.png"})));
  // Each asset misses one condition: another bucket, another folder, an empty key. All three must
  // come back with their stored url untouched.
  for (const Asset& a :
       {Asset{.bucket = "uploads", .object_key = "question-banks/7/a.png", .url = "old"},
        Asset{.bucket = "videos", .object_key = "lessons/1/a.png", .url = "old"},
        Asset{.bucket = "videos", .object_key = "", .url = "old"}}) {
    EXPECT_EQ(svc.ResolveURL(a), "old") << a.bucket << " " << a.object_key;
  }
}

// A link is signed once and given again while more than half of its 900 s remain; then a fresh
// one is signed. Signatures carry the signing second, so a second apart a new link differs.
TEST(QuestionMedia, SignedLinksAreReusedForHalfTheirLifetime) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  auto now = std::chrono::steady_clock::now();
  // The lambda holds `now` by reference, so each later `now +=` moves the service's time as well.
  svc.SetClockForTest([&] { return now; });
  const Asset a{.bucket = "videos", .object_key = "question-banks/7/a.png"};
  const std::string first = svc.ResolveURL(a);
  ASSERT_TRUE(Signed(first));
  // Moving the injected clock does not change the second that is signed, so real time has to pass
  // too. Sleeping before the first comparison also makes it meaningful: an equal link can then
  // only be a reused one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // 449 s after signing, 451 of the 900 s remain, more than half, so the link is reused.
  now += std::chrono::seconds(449);
  EXPECT_EQ(svc.ResolveURL(a), first);
  // Reuse goes by object: another key at the same moment must not get a.png's link.
  EXPECT_NE(svc.ResolveURL({.bucket = "videos", .object_key = "question-banks/7/b.png"}), first);
  // At 450 s exactly half remains, which is no longer more than half, so this is the first second
  // with a new link.
  now += std::chrono::seconds(1);
  const std::string second = svc.ResolveURL(a);
  EXPECT_TRUE(Signed(second));
  EXPECT_NE(second, first);
}

// The freshness bound of an enriched body is when its oldest reused link would be signed anew;
// a body without signed links leaves the bound as it was.
TEST(QuestionMedia, EnrichBodyTellsHowLongItsLinksStayReused) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  auto now = std::chrono::steady_clock::now();
  svc.SetClockForTest([&] { return now; });
  // A copy, since `now` moves on below and the expected bound stays tied to the first signing.
  const auto signed_at = now;
  // `bound` goes in and out: one variable can be passed through several bodies and ends as the
  // earliest of their bounds.
  const auto enrich = [&svc](std::string_view raw, std::chrono::steady_clock::time_point& bound) {
    Body body = ParseBody(raw);
    svc.EnrichBody(body, bound);
  };
  const std::string a =
      R"({"content_images":[{"bucket":"videos","object_key":"question-banks/7/a.png"}]})";
  const std::string b =
      R"({"content_images":[{"bucket":"videos","object_key":"question-banks/7/b.png"}]})";
  // max() stands for no bound yet, so whatever time a signed link brings is earlier.
  auto bound = std::chrono::steady_clock::time_point::max();
  enrich(a, bound);
  EXPECT_EQ(bound, signed_at + kDownloadURLLifetime / 2);
  // In numbers: a was signed at 0 s and is reused until 450 s; b is signed at 100 s and reused
  // until 550 s. Enriching b and then a must therefore bring the bound back to 450 s.
  now += std::chrono::seconds(100);
  bound = std::chrono::steady_clock::time_point::max();
  enrich(b, bound);  // newly signed: fresh until 100 s later than a
  enrich(a, bound);  // reused: the earlier bound wins
  EXPECT_EQ(bound, signed_at + kDownloadURLLifetime / 2);
  bound = std::chrono::steady_clock::time_point::max();
  enrich(R"({"content_images":[{"url":"http://x/y.png"}]})", bound);
  EXPECT_EQ(bound, std::chrono::steady_clock::time_point::max());
}

TEST(QuestionMedia, EnrichBodyFillsEveryAssetPlace) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  const std::string img =
      R"({"bucket":"videos","object_key":"question-banks/7/x.png","url":"stale"})";
  // A segment holds its asset one level deeper, under "image", unlike the image lists, which hold
  // the asset itself.
  const std::string seg = R"([{"type":"image","image":)" + img + "}]";
  ojson out = svc.EnrichBody(R"({"unknown":1,"content_images":[)" + img + R"(],"title_segments":)" +
                             seg + R"(,"answer_card_images":[)" + img +
                             R"(],"card_questions":[{"id":"q1","type":"essay","title":"t",)" +
                             R"("options":[{"id":"o1","image":)" + img + R"(,"content":)" + seg +
                             R"(}],"stem_segments":)" + seg + R"(,"hint_segments":)" + seg +
                             R"(,"description_segments":)" + seg + R"(,"explanation_segments":)" +
                             seg + "}]}");
  // A key the body's form does not know is dropped from the enriched output.
  EXPECT_FALSE(out.contains("unknown"));
  std::vector<std::string> urls;
  // A std::function, because the lambda has to call itself by name to go down through nested
  // objects and arrays.
  std::function<void(const ojson&)> walk = [&](const ojson& v) {
    if (v.is_object()) {
      // An asset without a url adds an empty string, so it still counts below and then fails the
      // Signed check.
      if (v.contains("object_key")) urls.push_back(v.value("url", ""));
      for (const auto& [k, x] : v.items()) walk(x);
    } else if (v.is_array()) {
      for (const auto& x : v) walk(x);
    }
  };
  walk(out);
  // Nine places: the content image, title segment and answer card image of the body, then the
  // option's image and content, and the stem, hint, description and explanation segments of the
  // card question.
  ASSERT_EQ(urls.size(), 9u);
  for (const auto& u : urls) EXPECT_TRUE(Signed(u)) << u;
  EXPECT_EQ(svc.EnrichBody("not json").dump(), "{}");
}

}  // namespace
}  // namespace orvella::questionbankmedia
