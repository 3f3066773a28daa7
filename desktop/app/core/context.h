// What every service and screen of the shell is given: the three seams, the HTTP client and the
// cloud channel. One context is made at start and lives for the whole run.
#pragma once

#include <QNetworkAccessManager>

#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

class CloudChannel;

struct ShellContext {
  PlatformEnv& platform;
  ProcessRunner& runner;
  Clock& clock;
  QNetworkAccessManager& net;
  CloudChannel& cloud;

  const StackAddresses& addresses() const { return platform.addresses(); }
};

}  // namespace orvella::desktop
