// The handler records the composition root builds once and the route table binds.
#pragma once

#include "internal/authhandler/authhandler.h"
#include "internal/health/health.h"
#include "internal/rbachandler/rbachandler.h"
#include "internal/setup/setup.h"
#include "internal/userhandler/userhandler.h"
#include "internal/workspacehandler/workspacehandler.h"

namespace orvella::server {

struct Handlers {
  health::Handler health;
  authhandler::Handler auth;
  userhandler::Handler users;
  rbachandler::Handler rbac;
  workspacehandler::Handler workspace;
  setup::Handler setup;
};

}  // namespace orvella::server
