#include "pkg/seatcamera/seatcamera.h"

#include <array>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::seatcamera {
namespace {

using json = nlohmann::json;

struct RoleInfo {
  std::string_view role;
  std::string_view label;
  std::string_view file_role;
};

constexpr std::array<RoleInfo, 4> kRoleTable = {{
    {"top", "俯视", "video_main"},
    {"side", "侧视", "video_side"},
    {"front", "正视", "video_front"},
    {"microscope", "显微镜", "video_microscope"},
}};

const RoleInfo* FindRole(std::string_view role) {
  for (const RoleInfo& r : kRoleTable) {
    if (r.role == role) return &r;
  }
  return nullptr;
}

// The character at a decoding failure, quoted as the decoder's messages show it.
std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

std::string KindOf(const json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// A member of the object, matched exactly, else without regard to case.
const json* Member(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  const json* found = nullptr;
  for (auto item = obj.begin(); item != obj.end(); ++item) {
    if (text::EqualFold(item.key(), key)) found = &item.value();
  }
  return found;
}

// Overlays one member on its list. Returns the decoding failure's text, or nothing.
std::optional<std::string> DecodeList(const json& obj, std::string_view key,
                                      std::vector<std::string>& list) {
  const json* v = Member(obj, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_null()) {
    list.clear();
    return std::nullopt;
  }
  const std::string fail = "json: cannot unmarshal ";
  const std::string into = " into field " + std::string(key) + " of type []string";
  if (!v->is_array()) return fail + KindOf(*v) + into;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const json& item : *v) {
    if (!item.is_string())
      return fail + KindOf(item) + " into field " + std::string(key) + " of type string";
    out.push_back(item.get<std::string>());
  }
  list = std::move(out);
  return std::nullopt;
}

// Steps 1 to 3 of reading requirements: the defaults overlaid by the text's members. `error`
// gets the first decoding failure's text; a member that fails keeps its default.
Requirements DecodeOverDefaults(std::string_view raw, std::string& error) {
  Requirements r = DefaultRequirements();
  if (raw.empty() || raw == "null") return r;
  json doc;
  try {
    doc = json::parse(raw.begin(), raw.end());
  } catch (const json::parse_error& e) {
    const size_t at = e.byte > 0 ? e.byte - 1 : 0;
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (at >= raw.size() || first == std::string_view::npos) {
      error = "unexpected end of JSON input";
    } else if (at == first) {
      error = "invalid character " + QuoteChar(raw[at]) + " looking for beginning of value";
    } else {
      error = "invalid character " + QuoteChar(raw[at]) + " at offset " + std::to_string(at);
    }
    return r;
  } catch (const json::exception&) {
    error = "invalid JSON";
    return r;
  }
  if (doc.is_null()) return r;
  if (!doc.is_object()) {
    error = "json: cannot unmarshal " + KindOf(doc) + " into object";
    return r;
  }
  std::optional<std::string> req = DecodeList(doc, "required", r.required);
  std::optional<std::string> opt = DecodeList(doc, "optional", r.optional);
  if (req) {
    error = *req;
  } else if (opt) {
    error = *opt;
  }
  return r;
}

std::string Lowered(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }
bool Blank(std::string_view s) { return text::TrimSpace(s).empty(); }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& Roles() {
  static const std::vector<std::string> roles = {kRoleTop, kRoleSide, kRoleFront, kRoleMicroscope};
  return roles;
}

bool IsValidRole(std::string_view role) { return FindRole(role) != nullptr; }

std::string Label(std::string_view role) {
  const RoleInfo* r = FindRole(role);
  return std::string(r != nullptr ? r->label : role);
}

std::string FileRole(std::string_view role) {
  const RoleInfo* r = FindRole(role);
  if (r != nullptr) return std::string(r->file_role);
  return "video_" + std::string(role);
}

Requirements DefaultRequirements() {
  return {{kRoleTop, kRoleSide}, {kRoleFront, kRoleMicroscope}};
}

Requirements ParseRequirements(std::string_view raw, bool eyepiece) {
  std::string ignored;
  Requirements r = DecodeOverDefaults(raw, ignored);
  if (eyepiece) {
    auto has = [](const std::vector<std::string>& l) {
      for (const std::string& s : l) {
        if (s == kRoleMicroscope) return true;
      }
      return false;
    };
    if (!has(r.required) && !has(r.optional)) r.optional.emplace_back(kRoleMicroscope);
  }
  return r;
}

std::string ValidateRequirementsJSON(std::string_view raw) {
  std::string error;
  Requirements r = DecodeOverDefaults(raw, error);
  if (!error.empty()) throw RequirementsDecodeError(error);
  std::set<std::string> seen;
  for (const auto* list : {&r.required, &r.optional}) {
    for (const std::string& role : *list) {
      if (!IsValidRole(role)) throw InvalidRoleError(role);
      if (!seen.insert(role).second) throw DuplicateRoleError(role);
    }
  }
  const std::set<std::string> required = RequiredSet(r);
  if (required.count(kRoleTop) == 0 || required.count(kRoleSide) == 0) {
    throw TopSideRequiredError();
  }
  auto list = [](const std::vector<std::string>& l) {
    json a = json::array();
    for (const std::string& s : l) a.push_back(s);
    return a;
  };
  return "{\"required\":" + list(r.required).dump() + ",\"optional\":" + list(r.optional).dump() +
         "}";
}

std::set<std::string> RequiredSet(const Requirements& r) {
  return {r.required.begin(), r.required.end()};
}

std::vector<std::string> SubmitRoles(const Requirements& r) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto* list : {&r.required, &r.optional}) {
    for (const std::string& role : *list) {
      if (seen.insert(role).second) out.push_back(role);
    }
  }
  return out;
}

bool IsValidSourceConfig(std::string_view role, std::string_view source_type,
                         std::string_view rtsp_url, std::string_view usb_device_key,
                         std::string_view record_owner, bool enabled) {
  if (!enabled || !IsValidRole(role)) return false;
  const std::string type = Lowered(source_type);
  const std::string owner = Lowered(record_owner);
  if (type == kSourceUSB) return owner != kOwnerTerminal || !Blank(usb_device_key);
  if (type == kSourceRTSP || type == kSourceNVRChannel) return !Blank(rtsp_url);
  if (type == kSourceDesktop) return owner.empty() || owner == kOwnerTerminal;
  return false;
}

bool IsValidRTSPURL(std::string_view url) {
  if (!text::ValidUTF8(url)) return false;
  for (std::string_view rest = url; !rest.empty();) {
    text::DecodedRune d = text::DecodeRune(rest);
    const char32_t r = d.rune;
    if (r < 0x20 || r == 0x7f || (r >= 0x80 && r <= 0x9f) || text::IsSpace(r)) return false;
    rest.remove_prefix(d.width);
  }
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = text::ToLower(url.substr(0, sep));
  if (scheme != "rtsp" && scheme != "rtsps") return false;
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host, port;
  bool has_port = false;
  if (!hostport.empty() && hostport.front() == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host = hostport.substr(1, close - 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      has_port = true;
      port = after.substr(1);
    }
  } else {
    const size_t colon = hostport.find(':');
    host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = hostport.substr(colon + 1);
    }
  }
  if (host.empty()) return false;
  if (has_port && (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)) {
    return false;
  }
  return true;
}

}  // namespace orvella::seatcamera
