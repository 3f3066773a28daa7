// The approval, summary and children endpoints (approvals.cpp, summaries.cpp, children.cpp).
#pragma once

#include "internal/features/gov/approvals/approvals.h"
#include "platform/web/web.h"

namespace orvella::features::gov::approvals {

struct Handler : ApprovalsDeps {
  // GET /api/v1/gov/approvals
  void ListApprovals(web::Context& c) const;
  // POST /api/v1/gov/approvals (school nodes): stored, and reported upward when a level above
  // decides it.
  void CreateApproval(web::Context& c) const;
  // POST /api/v1/gov/approvals/:id/decide: only where the approval is decided.
  void DecideApproval(web::Context& c) const;
  // POST /api/v1/gov/approvals/pull: the decisions of the node above.
  void PullDecisions(web::Context& c) const;

  // POST /api/v1/gov/summary/push (school nodes)
  void PushSummary(web::Context& c) const;
  // POST /api/v1/gov/summary/rollup (upper nodes)
  void Rollup(web::Context& c) const;
  // GET /api/v1/gov/summaries
  void ListSummaries(web::Context& c) const;

  // GET /api/v1/gov/children
  void ListChildren(web::Context& c) const;
  // GET /api/v1/gov/children/:id/detail (upper nodes): the child's record, relayed.
  void FetchDetail(web::Context& c) const;
};

}  // namespace orvella::features::gov::approvals
