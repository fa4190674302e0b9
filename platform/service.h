#pragma once

#include <QString>

namespace platform {

// What the system's service manager says about one unit, untranslated.
struct ServiceUnitState
{
    enum class Presence {
        NoManager,   // no system bus, or nobody answered in time
        NoSuchUnit,  // the manager does not know the unit (not installed or not loaded)
        Known,       // activeState holds the manager's answer
    };
    Presence presence = Presence::NoManager;
    QString activeState;  // systemd's ActiveState: "active", "inactive", "failed", ...
};

// Asks systemd on the system bus for a unit's state. Each bus call waits at most timeoutMs.
ServiceUnitState queryServiceUnit(const QString &unitName, int timeoutMs);

}  // namespace platform
