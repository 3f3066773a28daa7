/*
 * Reads the stored policy JSON and admission mode of a task without failing on bad input.
 * ParseSchedulePolicy walks the keys of the document and hands each value to a small reader that
 * leaves its target unchanged when the type or range is wrong. The lunch hour gets its fallback
 * last.
 */
#include "internal/repository/examplanning/exam_policy.h"

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

// A JSON integer within int; anything else leaves `out` as it is.
void ReadInt(const json& v, int& out) {
  // Tested first because the library counts unsigned numbers as integers too, and a value above
  // the int64 range would change when read as int64_t. 99999999999 exceeds INT_MAX, so `out` keeps
  // its value.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT_MAX)) out = static_cast<int>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i >= INT_MIN && i <= INT_MAX) out = static_cast<int>(i);
  }
}

void ReadText(const json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}

// Whether an object key names the field: exactly, else without regard to case.
bool Names(const std::string& key, std::string_view field) {
  return key == field || text::EqualFold(key, field);
}

SchoolDateRule ReadRule(const json& v) {
  SchoolDateRule r;
  if (!v.is_object()) return r;
  for (const auto& [key, value] : v.items()) {
    if (Names(key, "home_school_name")) ReadText(value, r.home_school_name);
    if (Names(key, "date")) ReadText(value, r.date);
  }
  return r;
}

}  // namespace

SchedulePolicy ParseSchedulePolicy(std::string_view stored) {
  SchedulePolicy p;
  p.lunch_after_hour = 0;
  // With exceptions off, a parse failure gives a discarded value, which is not an object, so the
  // loop below is skipped.
  const json doc = json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (doc.is_object()) {
    // Keys come in sorted order, capitals before small letters. With both "Interval_minutes" and
    // "interval_minutes" present, the second is read later and wins if its value is usable.
    for (const auto& [key, value] : doc.items()) {
      if (Names(key, "interval_minutes")) {
        ReadInt(value, p.interval_minutes);
      } else if (Names(key, "lunch_break_minutes")) {
        ReadInt(value, p.lunch_break_minutes);
      } else if (Names(key, "lunch_after_hour")) {
        ReadInt(value, p.lunch_after_hour);
      } else if (Names(key, "duration_minutes")) {
        ReadInt(value, p.duration_minutes);
      } else if (Names(key, "same_home_school")) {
        if (value.is_boolean()) p.same_home_school = value.get<bool>();
      } else if (Names(key, "school_date_rules")) {
        if (value.is_null()) {
          p.school_date_rules.clear();
        } else if (value.is_array()) {
          p.school_date_rules.clear();
          for (const json& item : value) p.school_date_rules.push_back(ReadRule(item));
        }
      }
    }
  }
  // One place covers an hour that is absent, unreadable, zero or negative.
  if (p.lunch_after_hour <= 0) p.lunch_after_hour = 12;
  return p;
}

std::string NormalizeAdmissionMode(std::string_view mode) {
  std::string m = text::TrimSpace(mode);
  if (m == "onsite_room" || m == "onsite_central" || m == "walkin_start" || m == "continuous") {
    return m;
  }
  return "preplanned";
}

}  // namespace orvella::repository
