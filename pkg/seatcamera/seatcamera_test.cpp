#include "pkg/seatcamera/seatcamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::seatcamera {
namespace {

using Roles_ = std::vector<std::string>;

TEST(SeatCameraRoles, LabelsAndFileRoles) {
  struct Case {
    std::string role, label, file_role;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"top", "俯视", "video_main", true},    {"side", "侧视", "video_side", true},
      {"front", "正视", "video_front", true}, {"microscope", "显微镜", "video_microscope", true},
      {"rear", "rear", "video_rear", false},  {"Top", "Top", "video_Top", false},
      {" top", " top", "video_ top", false},  {"", "", "video_", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(IsValidRole(c.role), c.valid);
    EXPECT_EQ(Label(c.role), c.label);
    EXPECT_EQ(FileRole(c.role), c.file_role);
  }
  EXPECT_EQ(Roles(), (Roles_{"top", "side", "front", "microscope"}));
}

TEST(SeatCameraRequirements, DefaultsAreFreshLists) {
  Requirements a = DefaultRequirements();
  a.required.push_back("front");
  Requirements b = DefaultRequirements();
  EXPECT_EQ(b.required, (Roles_{"top", "side"}));
  EXPECT_EQ(b.optional, (Roles_{"front", "microscope"}));
}

TEST(SeatCameraRequirements, ParseIsLenient) {
  struct Case {
    std::string raw;
    bool eyepiece;
    Roles_ required, optional;
  };
  const std::vector<Case> cases = {
      {"", false, {"top", "side"}, {"front", "microscope"}},
      {"null", false, {"top", "side"}, {"front", "microscope"}},
      {"not json", false, {"top", "side"}, {"front", "microscope"}},
      {"[1,2]", false, {"top", "side"}, {"front", "microscope"}},
      {"", true, {"top", "side"}, {"front", "microscope"}},
      {R"({"required":["top","microscope"]})",
       true,
       {"top", "microscope"},
       {"front", "microscope"}},
      {R"({"optional":[]})", true, {"top", "side"}, {"microscope"}},
      {R"({"optional":[]})", false, {"top", "side"}, {}},
      {R"({"required":null})", false, {}, {"front", "microscope"}},
      // A member of the wrong type keeps its default; the other member still applies.
      {R"({"required":"top","optional":["side"]})", false, {"top", "side"}, {"side"}},
      {R"({"required":["top",1]})", false, {"top", "side"}, {"front", "microscope"}},
      // Unknown and repeated roles pass through.
      {R"({"required":["rear","rear"],"optional":["top"]})", false, {"rear", "rear"}, {"top"}},
      // Keys are matched regardless of case.
      {R"({"Required":["side"]})", false, {"side"}, {"front", "microscope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw + (c.eyepiece ? " +eyepiece" : ""));
    Requirements r = ParseRequirements(c.raw, c.eyepiece);
    EXPECT_EQ(r.required, c.required);
    EXPECT_EQ(r.optional, c.optional);
  }
}

TEST(SeatCameraRequirements, ValidateNormalisesOrRefuses) {
  struct Case {
    std::string raw;
    std::string want;  // the stored text, or the refusal's text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"", R"({"required":["top","side"],"optional":["front","microscope"]})", true},
      {"null", R"({"required":["top","side"],"optional":["front","microscope"]})", true},
      {R"({"optional":null})", R"({"required":["top","side"],"optional":[]})", true},
      {R"( {"optional":["microscope"], "required":["side","top","front"]} )",
       R"({"required":["side","top","front"],"optional":["microscope"]})", true},
      {R"({"required":["top"]})", "top and side must be required", false},
      {R"({"required":["top","side","top"]})", "duplicate camera role: top", false},
      {R"({"required":["top","side"],"optional":["side"]})", "duplicate camera role: side", false},
      {R"({"optional":["rear"]})", "invalid camera role: rear", false},
      {R"({"required":["Top","side"]})", "invalid camera role: Top", false},
      {"{", "unexpected end of JSON input", false},
      {"x", "invalid character 'x' looking for beginning of value", false},
      {"[]", "json: cannot unmarshal array into object", false},
      {R"({"required":"top"})",
       "json: cannot unmarshal string into field required of type []string", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    if (c.ok) {
      EXPECT_EQ(ValidateRequirementsJSON(c.raw), c.want);
      continue;
    }
    try {
      ValidateRequirementsJSON(c.raw);
      ADD_FAILURE() << "accepted";
    } catch (const RequirementsError& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
  try {
    ValidateRequirementsJSON(R"({"optional":["rear"]})");
  } catch (const InvalidRoleError& e) {
    EXPECT_EQ(e.Role(), "rear");
  }
  try {
    ValidateRequirementsJSON(R"({"optional":["side"]})");
  } catch (const DuplicateRoleError& e) {
    EXPECT_EQ(e.Role(), "side");
  }
}

TEST(SeatCameraRequirements, RequiredSetAndSubmitRoles) {
  Requirements r{{"side", "top", "side"}, {"front", "top", "microscope", "front"}};
  EXPECT_EQ(RequiredSet(r), (std::set<std::string>{"side", "top"}));
  EXPECT_EQ(SubmitRoles(r), (Roles_{"side", "top", "front", "microscope"}));
  EXPECT_TRUE(SubmitRoles(Requirements{}).empty());
}

TEST(SeatCameraSources, ValidityRule) {
  struct Case {
    std::string role, type, url, key, owner;
    bool enabled, want;
  };
  const std::vector<Case> cases = {
      {"top", "usb", "", "", "terminal", true, false},
      {"top", "usb", "", "  ", "terminal", true, false},
      {"top", "usb", "", "cam0", "terminal", true, true},
      {"top", " USB ", "", "", " Terminal ", true, false},
      {"top", "usb", "", "", "server", true, true},
      {"top", "usb", "", "", "", true, true},
      {"side", "rtsp", "rtsp://h/s", "", "server", true, true},
      {"side", "rtsp", " \t", "", "server", true, false},
      {"side", "RTSP", "rtsp://h/s", "", "terminal", true, true},
      {"side", "nvr_channel", "rtsp://h/ch1", "", "server", true, true},
      {"side", "nvr_channel", "", "", "server", true, false},
      {"front", "desktop", "", "", "", true, true},
      {"front", "desktop", "", "", "terminal", true, true},
      {"front", "desktop", "", "", "server", true, false},
      {"front", "webcam", "rtsp://h/s", "k", "terminal", true, false},
      {"rear", "usb", "", "k", "terminal", true, false},
      {"top", "usb", "", "k", "terminal", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + "/" + c.type + "/" + c.owner);
    EXPECT_EQ(IsValidSourceConfig(c.role, c.type, c.url, c.key, c.owner, c.enabled), c.want);
  }
}

TEST(SeatCameraSources, RTSPAddresses) {
  struct Case {
    std::string url;
    bool want;
  };
  const std::vector<Case> cases = {
      {"rtsp://192.168.1.10:554/stream1", true},
      {"rtsps://cam.local/live", true},
      {"RTSP://admin:p%40ss@10.0.0.2/ch1?subtype=0", true},
      {"rtsp://user:pa@ss@host/x", true},
      {"rtsp://[fe80::1]:8554/x", true},
      {"rtsp://host", true},
      {"http://host/x", false},
      {"rtsp:/host/x", false},
      {"rtsp://", false},
      {"rtsp:///path", false},
      {"rtsp://user@/path", false},
      {"rtsp://host:port/x", false},
      {"rtsp://host:99999/x", false},
      {"rtsp://[fe80::1/x", false},
      {"rtsp://host/a b", false},
      {"rtsp://host/a\tb", false},
      {"rtsp://host/a\x01", false},
      {"rtsp://host/a\x7f", false},
      {"rtsp://host/\xe3\x80\x80", false},  // ideographic space
      {"rtsp://host/\xff", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsValidRTSPURL(c.url), c.want);
  }
}

}  // namespace
}  // namespace orvella::seatcamera
