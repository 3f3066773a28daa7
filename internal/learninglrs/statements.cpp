#include "internal/learninglrs/statements.h"

#include <ctime>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learningxapi/xapi_evidence.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"

namespace orvella::learninglrs {
namespace {

constexpr std::string_view kVerbBase = "http://adlnet.gov/expapi/verbs/";

int ZoneOffsetAt(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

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

std::string XAPIStatementID(std::string_view host, int64_t evidence_id, int64_t version) {
  return crypto::Uuid5(crypto::kUuidNamespaceURL, "https://" + std::string(host) +
                                                      "/xapi/statements/" +
                                                      std::to_string(evidence_id) + "/" +
                                                      std::to_string(version));
}

web::ojson BuildXAPIStatement(const repository::XAPIEvidenceRow& row, std::string_view host,
                              int64_t org_class_id) {
  const std::string base = "https://" + std::string(host);
  const std::string number = text::TrimSpace(row.student_no);
  const std::string object_id =
      row.node_type && row.node_id
          ? base + "/xapi/node/" + *row.node_type + "/" + std::to_string(*row.node_id)
          : base + "/xapi/evidence/" + std::to_string(row.id);

  web::ojson st = {{"id", XAPIStatementID(host, row.id, row.version)}};
  // One identifier only: a record store refuses an agent with two.
  st["actor"] = {{"name", row.student_name},
                 {"account",
                  {{"name", number.empty() ? "student-" + std::to_string(row.org_student_id)
                                           : number},
                   {"homePage", base}}}};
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

bool ValidStatementHost(std::string_view host) {
  const size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') {
    return false;
  }
  for (const char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
    if (!ok) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (const char ch : port) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace orvella::learninglrs
