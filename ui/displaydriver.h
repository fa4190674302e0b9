#pragma once

// The virtual display driver at start-up: when it is missing or older than the version this
// client needs, its installer, carried among the resources, is copied into a folder of the
// user's own and started. On this platform the installer is the stand-in's.

#include <QString>

// The installed driver's version from the per-user registry; 0 when absent or not a number.
int getVirtualMonitorDriverVersion();

// True when the driver answers (ready != 0) and its version is above 20201101.
bool driverIsCurrent(int ready, int version);

// Checks the driver and, when needed, starts its installer without waiting for it (once per run
// of the program). True when it started the installer.
bool checkDisplayDriver();

namespace displaydriver {

constexpr int kRequiredAbove = 20201101;

// Where the installer is copied: a folder only this user can enter, below the data folder.
QString installerFolder();

// Creates `folder` with mode 0700 or makes an existing one so; false (with a reason) when it is
// not a real directory of this user.
bool preparePrivateFolder(const QString &folder, QString *why);

// Copies the installer from `source` into `folder` and starts it there (no shell, no arguments).
// Its exit is logged when it ends. False when it could not be started.
bool runInstaller(const QString &source, const QString &folder);

// Tests: the installer to copy in place of the embedded one, and forgetting the one run per start.
void setInstallerSource(const QString &source);
void resetForTest();

}  // namespace displaydriver
