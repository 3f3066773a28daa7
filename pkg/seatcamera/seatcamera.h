// Camera roles of a seat, the camera requirements of an experiment and the validity rule of a
// seat's camera source: the small vocabulary the media side shares. Pure functions over constant
// tables; safe from any thread.
//
// A seat has at most one camera per role. Roles are compared exactly (lower case, no trimming).
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::seatcamera {

inline constexpr char kRoleTop[] = "top";
inline constexpr char kRoleSide[] = "side";
inline constexpr char kRoleFront[] = "front";
inline constexpr char kRoleMicroscope[] = "microscope";

// The four roles in their table order: top, side, front, microscope.
const std::vector<std::string>& Roles();

// Source types and record owners as stored.
inline constexpr char kSourceUSB[] = "usb";
inline constexpr char kSourceRTSP[] = "rtsp";
inline constexpr char kSourceNVRChannel[] = "nvr_channel";
inline constexpr char kSourceDesktop[] = "desktop";
inline constexpr char kOwnerServer[] = "server";      // the media server pulls the RTSP address
inline constexpr char kOwnerTerminal[] = "terminal";  // the seat's terminal publishes the picture

// True for "top", "side", "front" and "microscope" only.
bool IsValidRole(std::string_view role);
// "俯视", "侧视", "正视", "显微镜"; any other text comes back as it is.
std::string Label(std::string_view role);
// The submission file role a role's video is stored under: "video_main", "video_side",
// "video_front", "video_microscope"; any other text gives "video_" followed by it.
std::string FileRole(std::string_view role);

// The camera roles of one experiment. Lists are never missing: an absent list is empty.
struct Requirements {
  std::vector<std::string> required;  // JSON "required": must be present for a complete submission
  std::vector<std::string> optional;  // JSON "optional": may be submitted
};

// Required top and side, optional front and microscope; fresh lists on every call.
Requirements DefaultRequirements();

// The lenient reader: the defaults, overlaid by the members of the JSON object `raw` (a present
// list replaces its default, null empties it, an absent one keeps it). Text that is empty, "null"
// or not JSON, and members of the wrong type, leave the defaults. With `eyepiece`, "microscope"
// is appended to the optional list when neither list names it. Roles are not checked.
Requirements ParseRequirements(std::string_view raw, bool eyepiece);

// The requirements' refusals; what() is the text to answer with.
class RequirementsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// "invalid camera role: <role>"
class InvalidRoleError : public RequirementsError {
 public:
  explicit InvalidRoleError(std::string role)
      : RequirementsError("invalid camera role: " + role), role_(std::move(role)) {}
  const std::string& Role() const { return role_; }

 private:
  std::string role_;
};
// "duplicate camera role: <role>"
class DuplicateRoleError : public RequirementsError {
 public:
  explicit DuplicateRoleError(std::string role)
      : RequirementsError("duplicate camera role: " + role), role_(std::move(role)) {}
  const std::string& Role() const { return role_; }

 private:
  std::string role_;
};
// "top and side must be required"
class TopSideRequiredError : public RequirementsError {
 public:
  TopSideRequiredError() : RequirementsError("top and side must be required") {}
};
// The text did not decode; what() is the decoder's message ("unexpected end of JSON input",
// "invalid character 'x' looking for beginning of value", "json: cannot unmarshal ...").
class RequirementsDecodeError : public RequirementsError {
 public:
  using RequirementsError::RequirementsError;
};

// The strict check of requirements about to be stored. Decodes as ParseRequirements does
// (without the eyepiece step) but throws RequirementsDecodeError for text it cannot decode; then
// walks the required and then the optional roles: a role outside the four throws
// InvalidRoleError, a role met before in either list DuplicateRoleError (the first offending role
// ends the check); without "top" and "side" both required, TopSideRequiredError. Returns
// {"required":[...],"optional":[...]} with empty lists written as [].
std::string ValidateRequirementsJSON(std::string_view raw);

// The set of required roles.
std::set<std::string> RequiredSet(const Requirements& r);
// The required roles in order, then the optional ones, each role once (first occurrence kept).
std::vector<std::string> SubmitRoles(const Requirements& r);

// The validity rule of a seat's camera source. False unless enabled and the role is one of the
// four; then by source type (type and owner trimmed and lower-cased; URL and key present when
// not blank): "usb" unless the owner is "terminal" and there is no key; "rtsp" and
// "nvr_channel" when there is a URL; "desktop" when the owner is empty or "terminal"; any other
// type never.
bool IsValidSourceConfig(std::string_view role, std::string_view source_type,
                         std::string_view rtsp_url, std::string_view usb_device_key,
                         std::string_view record_owner, bool enabled);

// An RTSP address a camera source may store: "rtsp://" or "rtsps://" (scheme in any case), a
// host, a port of digits when one is given, valid UTF-8 without blanks or control characters.
// The caller trims it first.
bool IsValidRTSPURL(std::string_view url);

}  // namespace orvella::seatcamera
