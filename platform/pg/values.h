// Values of a query whose columns are not known before it runs (a statement written at run
// time), read by each column's type as JSON: integers and decimals as numbers, booleans as true
// or false, NULL as null, dates and times as RFC 3339 text, JSON as JSON, anything else as its
// text.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/pg/result.h"

namespace orvella::pg {

// Type OIDs of the built-in types read by type.
inline constexpr unsigned kOidBool = 16;
inline constexpr unsigned kOidInt8 = 20;
inline constexpr unsigned kOidInt2 = 21;
inline constexpr unsigned kOidInt4 = 23;
inline constexpr unsigned kOidOid = 26;
inline constexpr unsigned kOidJSON = 114;
inline constexpr unsigned kOidFloat4 = 700;
inline constexpr unsigned kOidFloat8 = 701;
inline constexpr unsigned kOidDate = 1082;
inline constexpr unsigned kOidTimestamp = 1114;
inline constexpr unsigned kOidTimestampTZ = 1184;
inline constexpr unsigned kOidNumeric = 1700;
inline constexpr unsigned kOidJSONB = 3802;

// The value by its column's type:
//   bool                      true / false
//   int2, int4, int8, oid     a JSON integer
//   float4, float8            a JSON number (NaN and the infinities as null)
//   numeric                   a JSON integer when written without a fraction or exponent and
//                             within 64 bits, else a JSON number ("NaN" and the infinities stay
//                             text)
//   date                      midnight UTC of the day, "2024-09-01T00:00:00Z"
//   timestamp                 the time as UTC, "2024-09-01T08:00:00.5Z"
//   timestamptz               the time with the offset the server wrote, "…+08:00" ("Z" for 0)
//   json, jsonb               the JSON value (text that does not parse stays text)
//   anything else             the text as the server wrote it
// "infinity", "-infinity" and dates before the common era stay text.
nlohmann::ordered_json JSONValue(const Field& f);

}  // namespace orvella::pg
