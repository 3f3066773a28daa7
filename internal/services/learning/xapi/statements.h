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

// A statement's ID covers what it states: the name-based (version 5) UUID, in the URL name space,
// of "https://<host>/xapi/statements/" followed by `content` (the statement without its ID) as
// DumpJSON writes it, or, for `replaced` above 0, "<replaced>/" and the content. The same row
// with the same facts exports the same ID every time; a changed statement (a renamed student, a
// rebound line) gets another, as a record store takes no other content under a known ID.
// `replaced` counts the IDs of the same content that a store has voided, so that a statement that
// returns to an earlier form is not sent under an ID the store holds as voided.
std::string XAPIStatementID(std::string_view host, const web::ojson& content, int replaced = 0);

// The statement of one evidence row without its ID, keys {"actor", "verb", "object", "result"
// (only with a score from 0 to 100: {"score": {"raw", "min": 0, "max": 100}}), "context",
// "timestamp"}. The actor is the student's own record on this node, which never changes or
// repeats: {"name", "account": {"name": the record ID in decimal, "homePage": "https://<host>"}};
// the student number goes nowhere. The timestamp to the second in the server's local zone.
web::ojson XAPIStatementContent(const repository::XAPIEvidenceRow& row, std::string_view host,
                                int64_t org_class_id);

// The content with its ID in front: {"id", ...content}.
web::ojson WithStatementID(std::string_view host, const web::ojson& content, int replaced = 0);

// One statement as the export gives it: WithStatementID of XAPIStatementContent.
web::ojson BuildXAPIStatement(const repository::XAPIEvidenceRow& row, std::string_view host,
                              int64_t org_class_id);

// The statement that voids the one stored under `statement_id`, sent ahead of the statement that
// replaces it: the node as actor ({"name": "orvella", "account": {"name": "orvella", "homePage":
// "https://<host>"}}), the verb ".../voided" and the object {"objectType": "StatementRef", "id"}.
// Its own ID is named after the voided one, so sending it again is the same statement.
web::ojson VoidingStatement(std::string_view host, std::string_view statement_id);

// Whether `host` may stand in the IRIs: a DNS name (labels of 1 to 63 letters, digits and "-",
// neither beginning nor ending with "-", joined by ".", at most 253 characters) or an IPv4 address
// (four decimal numbers from 0 to 255 without leading zeros; a name of digits and dots only must
// be one), optionally followed by ":" and a port from 1 to 65535.
bool ValidStatementHost(std::string_view host);

}  // namespace orvella::learninglrs
