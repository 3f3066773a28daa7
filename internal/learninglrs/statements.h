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

// A statement's ID: the name-based (version 5) UUID of "https://<host>/xapi/statements/<evidence
// ID>/<version>" in the URL name space. The same row exports the same ID every time; a changed
// row (a new version) gets a new one, as a record store takes no other content under a known ID.
std::string XAPIStatementID(std::string_view host, int64_t evidence_id, int64_t version);

// One statement, keys {"id", "actor", "verb", "object", "result" (only with a score from 0 to
// 100: {"score": {"raw", "min": 0, "max": 100}}), "context", "timestamp"}. The actor is named by
// its account alone ({"name": the trimmed student number, or "student-<record ID>" when it is
// blank; "homePage": "https://<host>"}); the timestamp to the second in the server's local zone.
web::ojson BuildXAPIStatement(const repository::XAPIEvidenceRow& row, std::string_view host,
                              int64_t org_class_id);

// Whether `host` may stand in the IRIs: a DNS name or IPv4 address (letters, digits, "-" and
// "." only, at most 253 characters), optionally followed by ":" and a port.
bool ValidStatementHost(std::string_view host);

}  // namespace orvella::learninglrs
