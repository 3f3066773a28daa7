#include "internal/repository/ai/nl_audit.h"

namespace orvella::repository {

TolerantStatement DeleteQueryAudits() { return {"DELETE FROM nl_query_audit", ""}; }

}  // namespace orvella::repository
