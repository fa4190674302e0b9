#include "servicerules.h"

#include <QStringList>

namespace servicerules {

QString unitNameFor(const QString &serviceName)
{
    if (serviceName.endsWith(QLatin1String(".service")))
        return serviceName;
    return serviceName + QStringLiteral(".service");
}

bool countsAsRunning(const platform::ServiceUnitState &state)
{
    if (state.presence != platform::ServiceUnitState::Presence::Known)
        return false;
    // "refreshing" is an active unit whose mounts are being renewed.
    static const QStringList running = {"active", "activating", "reloading", "deactivating", "refreshing"};
    return running.contains(state.activeState);
}

}  // namespace servicerules
