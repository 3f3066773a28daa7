/*
 * Turns evidence rows into xAPI statements: the content is built first, its JSON text is then
 * hashed into an ID, and the ID is put in front. Since the ID follows the exact text, the host,
 * the class and even the written time zone take part in it. A voiding statement takes a shorter
 * path, with an ID drawn from the one it voids. The builders put the host into the IRIs as given;
 * ValidStatementHost is the separate test of whether it can stand there.
 */
#include "internal/services/learning/xapi/statements.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learningxapi/xapi_evidence.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/json_writer.h"

namespace orvella::learninglrs {
namespace {

constexpr std::string_view kVerbBase = "http://adlnet.gov/expapi/verbs/";

// Seconds east of UTC in the local zone at the moment t, not now, so a time from the other side of
// a daylight saving change gets the offset in force then. Eight hours ahead gives 28800.
int ZoneOffsetAt(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

// Writes an absent value as an explicit null, so the extension keys below are present whatever the
// row holds.
web::ojson OptValue(const auto& v) { return v ? web::ojson(*v) : web::ojson(nullptr); }

}  // namespace

std::string XAPIVerbIRI(std::string_view evidence_type) {
  std::string_view verb = "experienced";
  if (evidence_type == "quiz" || evidence_type == "manual_score") {
    verb = "scored";
  } else if (evidence_type == "experiment") {
    verb = "completed";
  } else if (evidence_type == "teacher_note") {
    verb = "commented";
  }
  return std::string(kVerbBase) + std::string(verb);
}

std::string XAPIStatementID(std::string_view host, const web::ojson& content, int replaced) {
  std::string name = "https://" + std::string(host) + "/xapi/statements/";
  // A count of 0 adds nothing, so the first ID of a content is the one the export gives; a count
  // of 2 puts "2/" ahead of the JSON text and yields another UUID.
  if (replaced > 0) name += std::to_string(replaced) + "/";
  // The hash covers the written text, so a change to a key or to the format of a value gives rows
  // already sent new IDs.
  name += web::DumpJSON(content);
  return crypto::Uuid5(crypto::kUuidNamespaceURL, name);
}

web::ojson XAPIStatementContent(const repository::XAPIEvidenceRow& row, std::string_view host,
                                int64_t org_class_id) {
  const std::string base = "https://" + std::string(host);
  const std::string object_id =
      row.node_type && row.node_id
          ? base + "/xapi/node/" + *row.node_type + "/" + std::to_string(*row.node_id)
          : base + "/xapi/evidence/" + std::to_string(row.id);

  web::ojson st = web::ojson::object();
  // One identifier only (a record store refuses an agent with two), and one that stays the
  // student's alone: numbers are renumbered and repeat across classes.
  st["actor"] = {{"name", row.student_name},
                 {"account", {{"name", std::to_string(row.org_student_id)}, {"homePage", base}}}};
  st["verb"] = {{"id", XAPIVerbIRI(row.evidence_type)},
                {"display", {{"zh-CN", row.evidence_type}, {"en-US", row.evidence_type}}}};
  st["object"] = {{"id", object_id},
                  {"objectType", "Activity"},
                  {"definition",
                   {{"name", {{"zh-CN", row.title}}},
                    {"description", {{"zh-CN", row.detail}}},
                    {"type", base + "/xapi/activities/" + row.evidence_type}}}};
  // A score off the scale (stored before scores were checked) cannot be stated within it.
  if (row.score && *row.score >= repository::kLearningScoreMin &&
      *row.score <= repository::kLearningScoreMax) {
    st["result"] = {{"score",
                     {{"raw", *row.score},
                      {"min", repository::kLearningScoreMin},
                      {"max", repository::kLearningScoreMax}}}};
  }
  // These values are hashed with the rest, so the same row exported for another class is another
  // statement.
  st["context"] = {{"platform", "orvella"},
                   {"extensions",
                    {{base + "/xapi/class_id", org_class_id},
                     {base + "/xapi/evidence_id", row.id},
                     {base + "/xapi/node_type", OptValue(row.node_type)},
                     {base + "/xapi/node_id", OptValue(row.node_id)},
                     {base + "/xapi/textbook_id", OptValue(row.textbook_id)}}}};
  st["timestamp"] = text::FormatRFC3339(row.occurred_at, ZoneOffsetAt(row.occurred_at));
  return st;
}

web::ojson WithStatementID(std::string_view host, const web::ojson& content, int replaced) {
  // The ID is taken from the content before the two are joined. The content must come without an
  // "id" key: it would enter the hash and then overwrite the computed ID in the loop below.
  web::ojson st = {{"id", XAPIStatementID(host, content, replaced)}};
  for (auto it = content.begin(); it != content.end(); ++it) st[it.key()] = it.value();
  return st;
}

web::ojson BuildXAPIStatement(const repository::XAPIEvidenceRow& row, std::string_view host,
                              int64_t org_class_id) {
  return WithStatementID(host, XAPIStatementContent(row, host, org_class_id));
}

web::ojson VoidingStatement(std::string_view host, std::string_view statement_id) {
  const std::string base = "https://" + std::string(host);
  // The "/xapi/voided/" path keeps these names apart from those of ordinary statements. No
  // timestamp is written, so building it again gives equal content under the equal ID.
  return {{"id", crypto::Uuid5(crypto::kUuidNamespaceURL,
                               base + "/xapi/voided/" + std::string(statement_id))},
          {"actor", {{"name", "orvella"}, {"account", {{"name", "orvella"}, {"homePage", base}}}}},
          {"verb", {{"id", std::string(kVerbBase) + "voided"}, {"display", {{"en-US", "voided"}}}}},
          {"object", {{"objectType", "StatementRef"}, {"id", std::string(statement_id)}}}};
}

bool ValidStatementHost(std::string_view host) {
  const size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || name.size() > 253) return false;
  bool all_digits = true;
  int labels = 0;
  bool ipv4_numbers = true;  // every label a number 0..255 without leading zeros
  // The bound is <= so that a trailing dot is noticed: for "x." start reaches the size, and the
  // empty last label is refused. Without one, the last label sets start to the size plus 1, which
  // ends the loop.
  for (size_t start = 0; start <= name.size();) {
    const size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    bool digits = true;
    for (const char ch : label) {
      const bool digit = ch >= '0' && ch <= '9';
      const bool ok = digit || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-';
      if (!ok) return false;
      digits = digits && digit;
    }
    all_digits = all_digits && digits;
    // The order guards std::stoi, which sees only one to three digits and so cannot throw. "01"
    // stops at the leading zero, "0" passes, and "256" fails the last test.
    ipv4_numbers = ipv4_numbers && digits && label.size() <= 3 &&
                   (label.size() == 1 || label.front() != '0') &&
                   std::stoi(std::string(label)) <= 255;
    ++labels;
    start = dot + 1;
  }
  // Digits and dots only name no host but an IPv4 address.
  if (all_digits && !(labels == 4 && ipv4_numbers)) return false;
  if (colon == std::string_view::npos) return true;
  // The split was at the first colon, so a second one falls into the port and is refused there as
  // no digit.
  const std::string_view port = host.substr(colon + 1);
  // Five digits at most keep value within 99999, so it cannot overflow; 65536 passes here and
  // falls at the range test.
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (const char ch : port) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace orvella::learninglrs
