// The reply forms of the reports kept beside the workspace (login attempts, business failures,
// the access and exception reports), shown by the system monitor.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {

struct LoginEvent;
struct TrendPoint;
struct AccessStats;
struct BusinessFailureRow;
struct ExceptionReport;

// Keys in the records' order, times RFC 3339 with fractions. "user_id" is left out when no
// account had the name.
web::ojson ToJSON(const LoginEvent& e);
web::ojson ToJSON(const TrendPoint& p);
// A trend that could not be read is null.
web::ojson ToJSON(const AccessStats& s);
web::ojson ToJSON(const BusinessFailureRow& r);
// Empty lists are null.
web::ojson ToJSON(const ExceptionReport& r);

}  // namespace orvella::repository
