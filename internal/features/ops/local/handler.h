#pragma once

#include <string>
#include <string_view>

#include "internal/features/ops/local/local.h"
#include "platform/web/web.h"

namespace orvella::features::ops::local {

// A join code as the upper-link reads show it: its first and last character around four stars
// when it has six characters or more, else four stars; "" for none. A write that sends this form
// back keeps the stored code.
std::string MaskedJoinCode(std::string_view code);

// Every endpoint first applies the loopback rule: a request from elsewhere answers 403
// {"error": "loopback_only"} ({"ok": false, ...} for the overview).
struct Handler : LocalDeps {
  // GET /api/v1/local/overview: 200, the school's terminals and push connections or the upper
  // node's active children; a failed list gives zero counts, empty lists and a "warning".
  void Overview(web::Context& c) const;
  // DELETE /api/v1/local/schools/:id with an administrator's {"username", "password"}: the child
  // is disabled (its sync token stops working); 200 {"ok", "id", "status": "disabled"}. The
  // password goes through the staff login's wrong-attempt limits (429 "rate_limited").
  void DeleteSchool(web::Context& c) const;
  // GET /api/v1/local/upper-link: {"upper_url", "join_code" (masked), "school_code",
  // "sync_token_ready", "enabled"}.
  void GetUpperLink(web::Context& c) const;
  // PUT /api/v1/local/upper-link {"upper_url", "join_code", "enabled"?}: saved, then as the read.
  void PutUpperLink(web::Context& c) const;
  // POST /api/v1/local/upper-link/register: saved with synchronisation on, registered with the
  // upper node (502 with the failure's text), then as the read.
  void RegisterUpperLink(web::Context& c) const;
  // POST /api/v1/local/upper-link/probe: GET <address>/health within 3 s; stores nothing.
  void ProbeUpperLink(web::Context& c) const;

 private:
  // Outside school mode answers 400 {"error": "school_mode_only"}: false.
  bool SchoolMode(web::Context& c) const;
  // 200 with the five keys of the upper link, from the sync service's status.
  void AnswerLink(web::Context& c) const;
};

}  // namespace orvella::features::ops::local
