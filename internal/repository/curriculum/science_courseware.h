// The primary-school science library (science_resources, read only: the operator fills it), each
// staff user's own coursewares (my_coursewares) and their public share links (courseware_shares).
//
// Every read and write of an own courseware is limited to its owner: another user's courseware
// is MyCoursewareNotFound, an administrator's request included. Only the public read of a share
// reaches a courseware whoever owns it. Deleting a courseware removes its row and its shares; the
// media objects its content names stay, since copies and imports name the same objects.
//
// A share's token is handed out once, in the reply that creates it; the table keeps only its
// SHA-256 digest (auth::HashToken), and the public read looks the digest of the token it is
// given up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

using TimePoint = std::chrono::system_clock::time_point;

class ScienceResourceNotFound : public NotFound {
 public:
  ScienceResourceNotFound() : NotFound("science resource not found") {}
};

class MyCoursewareNotFound : public NotFound {
 public:
  MyCoursewareNotFound() : NotFound("my courseware not found") {}
};

class CoursewareShareNotFound : public NotFound {
 public:
  CoursewareShareNotFound() : NotFound("courseware share not found") {}
};

// The share exists but its expires_at has passed.
class CoursewareShareExpired : public Refusal {
 public:
  CoursewareShareExpired() : Refusal(kNotFound, "courseware share expired") {}
};

// A create or update whose title is blank after trimming; nothing is written.
class CoursewareTitleRequired : public Refusal {
 public:
  CoursewareTitleRequired() : Refusal(kInvalid, "title required") {}
};

struct ScienceResource {
  int64_t id = 0;
  std::string code;
  std::string title;
  std::string resource_type;
  std::string domain;
  std::string grade;
  std::string unit_name;
  std::string keywords;
  std::string summary;
  std::string content_json;  // raw JSON text
  std::string media_url;
  std::string embed_url;
  bool is_game = false;
  int64_t sort_order = 0;
  std::string status;
  TimePoint created_at;
  TimePoint updated_at;
};

struct ScienceResourceFilter {
  std::string resource_type;
  std::string domain;
  std::string grade;
  std::string unit_name;  // contained, case-insensitive
  std::string q;          // contained in title, keywords, unit name or summary
  bool only_games = false;
  int page = 1;        // below 1 counts as 1
  int page_size = 20;  // outside 1..200 becomes 20
};

struct ScienceResourcePage {
  std::vector<ScienceResource> items;
  int64_t total = 0;
  int page_size = 0;  // the page size served: the one asked for within 1 to 200, else 20
};

struct ScienceStatBucket {
  std::string key;
  std::string label;  // empty for a domain outside the label table
  int64_t count = 0;
};

struct ScienceResourceStats {
  int64_t courseware = 0;  // type "courseware" or "game"
  int64_t observe_lab = 0;
  int64_t hands_on_lab = 0;
  int64_t game = 0;  // is_game or type "game"
  int64_t total = 0;
  std::vector<ScienceStatBucket> by_grade;   // grades one to six first, then others by text
  std::vector<ScienceStatBucket> by_domain;  // by domain key
};

// The label of a science domain key; empty for a key outside the table.
std::string ScienceDomainLabel(const std::string& domain);

struct MyCourseware {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string title;
  std::optional<int64_t> source_resource_id;
  std::string domain;
  std::string grade;
  std::string unit_name;
  std::string content_json;  // raw JSON text, as stored
  std::string status;
  TimePoint created_at;
  TimePoint updated_at;
};

// The fields of a create or update. Absent content is "[]", an empty status "draft"; a create
// also fills an empty domain with "matter" and an empty grade with "三年级".
struct MyCoursewareInput {
  std::string title;  // stored as given; blank after trimming is CoursewareTitleRequired
  std::optional<int64_t> source_resource_id;  // create only
  std::string domain;
  std::string grade;
  std::string unit_name;
  std::optional<std::string> content_json;  // raw JSON text
  std::string status;
};

struct CoursewareShare {
  int64_t id = 0;
  int64_t my_courseware_id = 0;
  // The token as the client holds it: the new token in the reply of CreateCoursewareShare, the
  // token asked for in GetCoursewareShareByToken. Never read from the table.
  std::string token;
  std::optional<TimePoint> expires_at;  // none: never expires
  std::optional<int64_t> created_by;
  TimePoint created_at;
  std::string share_url;  // filled by the handler that creates the share
};

struct SharedCourseware {
  CoursewareShare share;
  MyCourseware courseware;
};

// ---- The library

// One page of published resources (sort_order, id) and the count under the same filters.
ScienceResourcePage ListScienceResources(Store& store, const ScienceResourceFilter& filter);
// Whatever its status. Throws ScienceResourceNotFound.
ScienceResource GetScienceResource(Store& store, int64_t id);
// Counts over the published resources (three statements sent together).
ScienceResourceStats GetScienceResourceStats(Store& store);

// ---- Own coursewares

// The user's coursewares, most recently updated first; a search text that is not blank keeps
// those whose title or unit name contains it (case-insensitive).
std::vector<MyCourseware> ListMyCoursewares(Store& store, int64_t user_id, const std::string& q);
// Throws MyCoursewareNotFound unless it is the user's.
MyCourseware GetMyCourseware(Store& store, int64_t id, int64_t user_id);
// Whoever owns it. Throws MyCoursewareNotFound.
MyCourseware GetMyCoursewareByID(Store& store, int64_t id);
MyCourseware CreateMyCourseware(Store& store, int64_t user_id, const MyCoursewareInput& in);
// Every field but the source resource; updated_at becomes now. Throws MyCoursewareNotFound.
MyCourseware UpdateMyCourseware(Store& store, int64_t id, int64_t user_id,
                                const MyCoursewareInput& in);
// Throws MyCoursewareNotFound.
void DeleteMyCourseware(Store& store, int64_t id, int64_t user_id);
// A draft titled "<title>（副本）" with the same source, domain, grade, unit and content.
MyCourseware CopyMyCourseware(Store& store, int64_t id, int64_t user_id);
// A draft of the user's with the resource's title, domain, grade, unit and content, the resource
// as its source; any status of the resource. Throws ScienceResourceNotFound.
MyCourseware ImportScienceResourceToMyCourseware(Store& store, int64_t user_id,
                                                 int64_t resource_id);

// ---- Shares

// A new share of the user's courseware with a fresh 32-digit token (16 random bytes); days above
// 0 make it expire that many 24 hours from now, else never. Earlier shares stay valid. Throws
// MyCoursewareNotFound; std::runtime_error when the random source fails.
CoursewareShare CreateCoursewareShare(Store& store, int64_t id, int64_t user_id, int64_t days);
// The share of that token and its courseware. Throws CoursewareShareNotFound,
// CoursewareShareExpired, or MyCoursewareNotFound when the courseware is gone.
SharedCourseware GetCoursewareShareByToken(Store& store, const std::string& token);

}  // namespace orvella::repository
