#pragma once

#include <QString>

namespace platform {
namespace registry {

// Per-user values kept by key path and value name, as the virtual display driver's installer
// records them ("HKEY_CURRENT_USER\\Software\\VirtualMonitor", value name). On Linux the user hive
// is an INI file: one section per key path below the hive, "name=value" lines. Key paths and
// value names are matched without regard to case, as the registry does.

// The file that holds the values of HKEY_CURRENT_USER for this user.
QString userHivePath();

// The value's text, or defaultValue when the hive, the key or the value is absent (also for
// hives other than HKEY_CURRENT_USER / HKCU).
QString readValue(const QString &keyPath, const QString &valueName, const QString &defaultValue = QString());

// Sets the value (creating the file and the key); false when the file cannot be written.
bool writeValue(const QString &keyPath, const QString &valueName, const QString &value);

}  // namespace registry
}  // namespace platform
