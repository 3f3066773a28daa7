// Serves the administration web application (a single-page app) from a folder under "/admin".
#pragma once

#include <string>

#include "platform/web/web.h"

namespace orvella::adminstatic {

// Registers GET "/admin" and GET "/admin/*path" when the folder is set and exists; else nothing.
void Register(web::Group& engine, const std::string& folder);

}  // namespace orvella::adminstatic
