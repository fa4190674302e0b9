#include "platform/power.h"

namespace platform {

struct PowerInhibitor::Private {
};

PowerInhibitor::PowerInhibitor() : d(new Private) {}
PowerInhibitor::~PowerInhibitor() { release(); }
bool PowerInhibitor::acquire(const QString &, const QString &, int) { return false; }
void PowerInhibitor::release() {}
bool PowerInhibitor::holdsSleepLock() const { return false; }
bool PowerInhibitor::holdsScreenSaverCookie() const { return false; }

} // namespace platform
