/*
 * Turns facts about the PC into single lines of text. The system, processor and memory getters
 * pass "/" to a variant that takes any root, which queries the platform layer and, for processor
 * and memory, hands plain values to a formatter. The user name comes from the process environment
 * instead, and the hardware identity from DMI fields. Nothing is cached between calls, so the
 * getters can be called in any order.
 */
#include "systeminfo.h"

#include "platform/sysinfo.h"

#include <QProcess>
#include <QRegularExpression>

QString getProductLine()
{
    return QString::asprintf("%s:%s  %s", "Kestrelink", "1.5.0.212", "71");
}

QString windowsVersionName(int major, int minor)
{
    struct Entry
    {
        int major;
        int minor;
        const char *name;
    };
    static const Entry table[] = {
        {5, 0, "Windows 2000"}, {5, 1, "Windows xp"},  {6, 0, "Windows vista"}, {6, 1, "Windows 7"},
        {6, 2, "Windows 8"},    {6, 3, "Windows 8.1"}, {10, 0, "Windows 10"},
    };
    // Both numbers must match exactly, so the fallback also covers old versions outside the table:
    // 5.2 gives "Windows 10+".
    for (const Entry &e : table) {
        if (e.major == major && e.minor == minor)
            return QString::fromLatin1(e.name);
    }
    return QStringLiteral("Windows 10+");
}

QString osNameFromRoot(const QString &root)
{
    const QString name = platform::sysinfo::osPrettyName(root);
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString getOsName()
{
    return osNameFromRoot(QStringLiteral("/"));
}

QString formatCpuLine(const QString &name, int mhz)
{
    // Only a negative clock counts as unknown; 0 would be printed as "0MHz".
    if (mhz < 0)
        return name;
    return name + QLatin1Char(' ') + QString::number(mhz) + QStringLiteral("MHz");
}

QString cpuInfoFromRoot(const QString &root)
{
    const platform::sysinfo::CpuInfo cpu = platform::sysinfo::cpuInfo(root);
    if (!cpu.found)
        return QString();
    return formatCpuLine(cpu.name, cpu.mhz);
}

QString getCpuInfo()
{
    return cpuInfoFromRoot(QStringLiteral("/"));
}

QString formatMemoryLine(uint64_t totalBytes, uint64_t freeBytes)
{
    // The shift comes before the cast, so a count above 4 GiB survives where unsigned long has 32
    // bits: 8589934592 bytes become 8192. Fractions are dropped, and anything below 1 MiB shows as
    // 0.
    return QString::asprintf("Physical Memory: %luMB Total, %luMB Free%s", static_cast<unsigned long>(totalBytes >> 20),
                             static_cast<unsigned long>(freeBytes >> 20),
                             " (NOTE: 2 or 4 gigs max is normal for 32bit programs)");
}

QString memoryInfoFromRoot(const QString &root)
{
    const platform::sysinfo::MemoryInfo mem = platform::sysinfo::memoryInfo(root);
    return formatMemoryLine(mem.totalBytes, mem.availableBytes);
}

QString getMemoryInfo()
{
    return memoryInfoFromRoot(QStringLiteral("/"));
}

QString formatAeroLine(bool enabled)
{
    return QString::asprintf("Aero is %s (Aero is always on for windows 8 and above)",
                             enabled ? "Enabled" : "Disabled");
}

QString getAeroInfo()
{
    // With no default branch, a compiler can warn when a new compositor state is left unhandled.
    switch (platform::sysinfo::compositorState()) {
    case platform::sysinfo::Compositor::Present:
        return formatAeroLine(true);
    case platform::sysinfo::Compositor::Absent:
        return formatAeroLine(false);
    case platform::sysinfo::Compositor::NoDisplay:
    case platform::sysinfo::Compositor::CheckFailed:
        // A check that could not be made says nothing about composition: report it like an
        // unavailable check rather than claiming it is on.
        break;
    }
    return QString();
}

QString userNameFromEnvironment(const QStringList &environment)
{
    // The order of the patterns outranks that of the environment: "HOSTNAME=pc" before
    // "USER=guest" still gives "guest". Each pattern is anchored at both ends, so
    // "SUDO_USER=guest" does not match "USER.*".
    static const char *const patterns[] = {"USERNAME.*", "USER.*", "USERDOMAIN.*", "HOSTNAME.*", "DOMAINNAME.*"};
    for (const char *pattern : patterns) {
        const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
        for (const QString &entry : environment) {
            if (!re.match(entry).hasMatch())
                continue;
            // A value with its own equals sign splits into more than two parts, so "USER=a=b" is
            // passed over for the next pattern. "USER=" has two parts and returns an empty name,
            // not "unknown".
            const QStringList parts = entry.split(QLatin1Char('='));
            if (parts.size() == 2)
                return parts.at(1);
            break;  // only the first matching entry counts for a pattern
        }
    }
    return QStringLiteral("unknown");
}

QString getUserName()
{
    return userNameFromEnvironment(QProcess::systemEnvironment());
}

QString getComputerSystemVendor()
{
    return platform::sysinfo::dmiField(QStringLiteral("sys_vendor"));
}

QString getBaseBoardProduct()
{
    return platform::sysinfo::dmiField(QStringLiteral("board_name"));
}

QString getVendor()
{
    return getComputerSystemVendor();
}

QString getBoardProduct()
{
    return getBaseBoardProduct();
}
