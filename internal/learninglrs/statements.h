// Learning evidence as Experience API (xAPI) statements. Every identifier is an IRI under the
// node's statement host ("https://" + host + path).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::repository {
struct XAPIEvidenceRow;
}

namespace orvella::learninglrs {

// The ADL verb IRI of an evidence type: "quiz" and "manual_score" scored, "experiment"
// completed, "teacher_note" commented, anything else experienced (exact match).
std::string XAPIVerbIRI(std::string_view evidence_type);

// One statement, keys {"id", "actor", "verb", "object", "result" (only with a score), "context",
// "timestamp"}; the timestamp to the second in the server's local zone.
web::ojson BuildXAPIStatement(const repository::XAPIEvidenceRow& row, std::string_view host,
                              int64_t org_class_id);

// Whether `host` may stand in the IRIs: a DNS name or IPv4 address (letters, digits, "-" and
// "." only, at most 253 characters), optionally followed by ":" and a port.
bool ValidStatementHost(std::string_view host);

}  // namespace orvella::learninglrs
