#pragma once

// The rules of the service query, apart from the bus, so that each is tested with a table.

#include "platform/service.h"

#include <QString>

namespace servicerules {

// The systemd unit that stands for a named service: "TessalyRemoteService" is
// "TessalyRemoteService.service"; a name that already ends in ".service" stays as it is.
QString unitNameFor(const QString &serviceName);

// A service counts as running in every state but stopped: started, starting, reloading and
// stopping all count; absent, inactive, failed and an unreachable manager do not.
bool countsAsRunning(const platform::ServiceUnitState &state);

// How long one question to the service manager may take; the query runs on the cast's control
// thread, which must not stall on a hung bus.
const int kBusTimeoutMs = 1000;

}  // namespace servicerules
