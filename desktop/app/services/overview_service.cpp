#include "desktop/app/core/json_read.h"
#include "desktop/app/services/local_api_kit.h"

namespace orvella::desktop {

Task<std::optional<OverviewData>> OverviewService::fetch() {
  HttpOptions o;
  o.connectTimeoutMs = 3000;
  o.receiveTimeoutMs = 5000;
  try {
    const HttpResponse r =
        co_await HttpSend(ctx_.net, "GET", QUrl(ctx_.addresses().overviewUrl()), std::nullopt, o);
    if (r.body.isEmpty()) co_return std::nullopt;
    co_return OverviewData::fromJson(localapi::ObjectOf(r.body));
  } catch (const std::exception&) {
    // No overview: the panels show their hints.
    co_return std::nullopt;
  }
}

}  // namespace orvella::desktop
