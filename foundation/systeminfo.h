#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Texts that describe this PC, built afresh on every call (start-up report, feedback form).
// None keeps state or logs; a failed query gives an empty text or the fixed text named below.

// "Kestrelink:1.5.0.212  71"
QString getProductLine();

// The operating system's name: on Linux the os-release pretty name ("Linux" when there is none).
QString getOsName();

// Processor name, a blank, the clock and "MHz"; the name alone when the clock is unknown; empty
// when the processor cannot be described.
QString getCpuInfo();

// "Physical Memory: <total>MB Total, <free>MB Free (NOTE: ...)"
QString getMemoryInfo();

// "Aero is Enabled|Disabled (Aero is always on for windows 8 and above)"; empty when the
// compositor cannot be asked (no X display, or the check itself failed).
QString getAeroInfo();

// The first matching USERNAME/USER/USERDOMAIN/HOSTNAME/DOMAINNAME entry, or "unknown".
QString getUserName();

// Hardware identity (empty when unreadable).
QString getComputerSystemVendor();
QString getBaseBoardProduct();
QString getVendor();
QString getBoardProduct();

// ---- the rules behind the getters, for any input ----

// The name of a Windows version number (major, minor): "Windows 7" for 6.1, "Windows 10+" for any
// number not in the table. getOsName reads os-release on Linux, so only the table test calls it.
QString windowsVersionName(int major, int minor);

// The processor line from a name and a clock in MHz (negative: unknown).
QString formatCpuLine(const QString &name, int mhz);

// The memory line; byte counts are shown in MiB (shifted right by 20).
QString formatMemoryLine(uint64_t totalBytes, uint64_t freeBytes);

// The composition line for a known state.
QString formatAeroLine(bool enabled);

// The user name rule over "NAME=value" environment entries, in their order.
QString userNameFromEnvironment(const QStringList &environment);

// The same getters over a file system root other than "/" (fixture trees in tests).
QString osNameFromRoot(const QString &root);
QString cpuInfoFromRoot(const QString &root);
QString memoryInfoFromRoot(const QString &root);
