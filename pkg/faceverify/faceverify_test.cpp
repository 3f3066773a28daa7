#include "pkg/faceverify/faceverify.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::faceverify {
namespace {

TEST(FaceVerifyKeys, ProbeObjectKey) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    std::string ext, want;
  } rows[] = {
      {".jpg", "face-verify/3/41/" + uuid + ".jpg"},
      {"", "face-verify/3/41/" + uuid + ".jpg"},
      {"png", "face-verify/3/41/" + uuid + ".png"},
      {".jpeg", "face-verify/3/41/" + uuid + ".jpeg"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BuildProbeObjectKey(3, 41, uuid, row.ext), row.want) << row.ext;
  }
}

TEST(FaceVerifyReply, ReadsTheVerdict) {
  VerifyResponse r = ParseVerifyResponse(
      R"({"ok":false,"similarity":0.41,"passed":true,"threshold":0.7,"error":"no face"})");
  EXPECT_FALSE(r.ok);
  EXPECT_DOUBLE_EQ(r.similarity, 0.41);
  EXPECT_TRUE(r.passed);
  EXPECT_DOUBLE_EQ(r.threshold, 0.7);
  EXPECT_EQ(r.error, "no face");
  // Absent and null keys stay at their zero values.
  r = ParseVerifyResponse(R"({"ok":true,"error":null})");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(r.error, "");
}

TEST(FaceVerifyReply, RefusesWhatIsNotTheVerdict) {
  for (const char* body : {"", "not json", "[1]", R"({"passed":"yes"})", R"({"similarity":"x"})"}) {
    EXPECT_THROW(ParseVerifyResponse(body), Error) << body;
  }
}

TEST(FaceVerifyClient, WithoutBaseURL) {
  Client c("");
  try {
    c.Verify("http://ref", "img", 0.7);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "face client not configured");
  }
}

}  // namespace
}  // namespace orvella::faceverify
