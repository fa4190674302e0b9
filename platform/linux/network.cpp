#include "platform/network.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
// After <net/if.h>: the kernel headers then leave the interface flags to glibc.
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace network {

namespace {

const QString kSysNet = QStringLiteral("/sys/class/net/");

// A file that can't be opened looks the same as an empty one. Callers rely on this: parsing a
// number from the empty result fails, and they take their fallback.
QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(65536).trimmed();
}

// The result is six bytes long whatever the input. Anything other than six hex parts of at most ff
// gives six zeros, so an empty text or a longer hardware address counts as unknown.
QByteArray parseMac(const QByteArray &text)
{
    QByteArray out;
    const QList<QByteArray> parts = text.trimmed().split(':');
    if (parts.size() != 6)
        return QByteArray(6, '\0');
    for (const QByteArray &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || v > 0xff)
            return QByteArray(6, '\0');
        out.append(char(v));
    }
    return out;
}

// The kernel's ETHTOOL driver name ("veth", "e1000e", "iwlwifi"); empty when not offered.
QString driverName(const QString &name)
{
    // The socket carries no traffic; it only gives ioctl() a descriptor to reach the network layer
    // through.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    ethtool_drvinfo info;
    std::memset(&info, 0, sizeof info);
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq req;
    std::memset(&req, 0, sizeof req);
    const QByteArray n = name.toLocal8Bit();
    // Copies at most IFNAMSIZ - 1 bytes, so the last byte stays zero from the memset and ends the
    // name.
    std::strncpy(req.ifr_name, n.constData(), IFNAMSIZ - 1);
    // The kernel writes its answer through this pointer, so info must outlive the ioctl() call.
    req.ifr_data = reinterpret_cast<char *>(&info);
    QString driver;
    if (::ioctl(fd, SIOCETHTOOL, &req) == 0) {
        info.driver[sizeof info.driver - 1] = '\0';
        driver = QString::fromUtf8(info.driver);
    }
    ::close(fd);
    return driver;
}

// udev's hardware database names the vendor and model of PCI and USB devices.
QString udevModel(int index)
{
    const QByteArray data = readSmall(QStringLiteral("/run/udev/data/n%1").arg(index));
    QString vendor, model;
    for (const QByteArray &line : data.split('\n')) {
        // The offsets 26 and 25 below are the lengths of these two prefixes; change them together.
        if (line.startsWith("E:ID_VENDOR_FROM_DATABASE="))
            vendor = QString::fromUtf8(line.mid(26)).trimmed();
        else if (line.startsWith("E:ID_MODEL_FROM_DATABASE="))
            model = QString::fromUtf8(line.mid(25)).trimmed();
    }
    // A vendor alone doesn't identify the device, so without a model the caller falls back to the
    // driver name.
    if (model.isEmpty())
        return QString();
    return vendor.isEmpty() ? model : vendor + QLatin1Char(' ') + model;
}

// Tries the most telling source first: a virtual device is named by its driver, as in "virtual
// veth", a real one by its udev model, then its driver. The interface name is the last resort.
QString describe(const QString &name, int index)
{
    const QString driver = driverName(name);
    // The sysfs entry is a link into the device tree; only its resolved path shows whether the
    // device is virtual.
    const QString target = QFileInfo(kSysNet + name).canonicalFilePath();
    if (target.startsWith(QLatin1String("/sys/devices/virtual/")))
        return QStringLiteral("virtual ") + (driver.isEmpty() ? name : driver);
    const QString model = udevModel(index);
    if (!model.isEmpty())
        return model;
    return driver.isEmpty() ? name : driver;
}

int adapterType(const QString &name)
{
    const QString base = kSysNet + name;
    // Must come before the type number, because wireless interfaces commonly report ARPHRD_ETHER
    // and would pass for wired ones.
    if (QFileInfo::exists(base + QStringLiteral("/wireless")) || QFileInfo::exists(base + QStringLiteral("/phy80211")))
        return kTypeWireless;
    bool ok = false;
    const int arphrd = readSmall(base + QStringLiteral("/type")).toInt(&ok);
    if (!ok)
        return kTypeOther;
    switch (arphrd) {
    case ARPHRD_ETHER:
        return kTypeEthernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return kTypeWireless;
    case ARPHRD_PPP:
        return kTypePpp;
    default:
        return kTypeOther;
    }
}

QString ipv4Text(const sockaddr *sa)
{
    char buf[INET_ADDRSTRLEN] = {0};
    const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    if (!::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf))
        return QString();
    return QString::fromLatin1(buf);
}

}  // namespace

// Returns the gateway of the interface's default route with the lowest metric, or an empty string
// if there is none. On a little-endian machine a row with gateway 0101A8C0, flags 0003 and zero
// destination and mask gives 192.168.1.1.
QString defaultGatewayFromRouteTable(const QByteArray &routeTable, const QString &interfaceName)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex, host order).
    QString best;
    long bestMetric = -1;
    const QList<QByteArray> lines = routeTable.split('\n');
    // Starts at 1 to skip the column titles. The empty piece after the last newline has too few
    // fields and drops out below.
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 8 || QString::fromLocal8Bit(f.at(0)) != interfaceName)
            continue;
        bool okDest = false, okGw = false, okFlags = false, okMetric = false, okMask = false;
        const uint dest = f.at(1).toUInt(&okDest, 16);
        const uint gw = f.at(2).toUInt(&okGw, 16);
        const uint flags = f.at(3).toUInt(&okFlags, 16);
        const long metric = f.at(6).toLong(&okMetric, 10);
        const uint mask = f.at(7).toUInt(&okMask, 16);
        if (!okDest || !okGw || !okFlags || !okMetric || !okMask)
            continue;
        const uint kUp = 0x1, kGateway = 0x2;
        if (dest != 0 || mask != 0 || (flags & (kUp | kGateway)) != (kUp | kGateway) || gw == 0)
            continue;
        // The value -1 means none found yet. On equal metrics the earlier row stays: after 600, a
        // 100 replaces it, and a second 100 does not.
        if (bestMetric >= 0 && metric >= bestMetric)
            continue;
        in_addr a;
        a.s_addr = gw;  // the file holds the address in network order, printed as a host number
        char buf[INET_ADDRSTRLEN] = {0};
        if (::inet_ntop(AF_INET, &a, buf, sizeof buf)) {
            best = QString::fromLatin1(buf);
            bestMetric = metric;
        }
    }
    return best;
}

QVector<Adapter> adapters()
{
    QVector<Adapter> list;
    const QStringList names = QDir(kSysNet).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    QByteArray routes;
    {
        QFile file(QStringLiteral("/proc/net/route"));
        if (file.open(QIODevice::ReadOnly))
            routes = file.readAll();
    }
    for (const QString &name : names) {
        const QString base = kSysNet + name;
        bool ok = false;
        const int arphrd = readSmall(base + QStringLiteral("/type")).toInt(&ok);
        // An entry whose type can't be read is left out, as is loopback.
        if (!ok || arphrd == ARPHRD_LOOPBACK)
            continue;
        Adapter a;
        a.name = name;
        a.index = readSmall(base + QStringLiteral("/ifindex")).toInt();
        a.type = adapterType(name);
        a.mac = parseMac(readSmall(base + QStringLiteral("/address")));
        a.description = describe(name, a.index);
        // Stays in place if the interface has no IPv4 address or getifaddrs() fails.
        a.ipv4 = QStringLiteral("0.0.0.0");
        const QString gw = defaultGatewayFromRouteTable(routes, name);
        a.gateway = gw.isEmpty() ? QStringLiteral("0.0.0.0") : gw;
        list.append(a);
    }
    ifaddrs *addrs = nullptr;
    if (::getifaddrs(&addrs) == 0) {
        // getifaddrs gives each interface's IPv4 addresses primary first; keep the first.
        QHash<QString, bool> seen;
        for (ifaddrs *it = addrs; it; it = it->ifa_next) {
            // An interface without an address can be listed with a null ifa_addr, so that test
            // must come first.
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
                continue;
            QString name = QString::fromLocal8Bit(it->ifa_name);
            const int colon = name.indexOf(QLatin1Char(':'));  // "eth0:1" labels
            if (colon > 0)
                name.truncate(colon);
            // Later addresses of an interface, including labelled ones cut down to the same name,
            // must not replace the first.
            if (seen.contains(name))
                continue;
            for (Adapter &a : list) {
                if (a.name == name) {
                    const QString ip = ipv4Text(it->ifa_addr);
                    if (!ip.isEmpty()) {
                        a.ipv4 = ip;
                        // Marked only after a successful conversion, so a failed one leaves the
                        // next address its chance.
                        seen.insert(name, true);
                    }
                    break;
                }
            }
        }
        ::freeifaddrs(addrs);
    }
    // Entries with equal indexes keep the directory order. An index that couldn't be read is 0 and
    // sorts first.
    std::stable_sort(list.begin(), list.end(), [](const Adapter &x, const Adapter &y) { return x.index < y.index; });
    return list;
}

// Fetches the address stored in the hardware, which can differ from the one in use. On false,
// *address is left untouched; a null address just tests whether there is one.
bool permanentAddress(const QString &interfaceName, QByteArray *address)
{
    const QByteArray n = interfaceName.toLocal8Bit();
    // A longer name would be cut by the copy below and could then match another interface.
    if (n.isEmpty() || n.size() >= IFNAMSIZ)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The header is followed by room for the longest hardware address the kernel knows (32).
    const size_t room = 32;
    // The alignment lets the byte buffer be used as the struct that the kernel fills in.
    alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + room];
    std::memset(buffer, 0, sizeof buffer);
    auto *req = reinterpret_cast<ethtool_perm_addr *>(buffer);
    req->cmd = ETHTOOL_GPERMADDR;
    // Tells the kernel how much room there is; after the call it holds the length of the address.
    req->size = room;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, n.constData(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char *>(buffer);
    const bool ok = ::ioctl(fd, SIOCETHTOOL, &ifr) == 0;
    ::close(fd);
    if (!ok || req->size < 6)
        return false;
    const QByteArray mac(reinterpret_cast<const char *>(buffer + sizeof(ethtool_perm_addr)), 6);
    // Devices without a burnt-in address (veth, dummy, most virtual ones) answer with zeros.
    if (mac == QByteArray(6, '\0'))
        return false;
    if (address)
        *address = mac;
    return true;
}

// The root is put before the sysfs path, so another directory tree can be examined; empty means
// "/".
bool isUsbAdapter(const QString &interfaceName, const QString &root)
{
    // The name becomes part of a path, and these values would lead out of the interface's own
    // directory.
    if (interfaceName.isEmpty() || interfaceName.contains(QLatin1Char('/')) || interfaceName == QLatin1String("..")
        || interfaceName == QLatin1String("."))
        return false;
    QString base = root.isEmpty() ? QStringLiteral("/") : root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QFileInfo subsystem(base + QStringLiteral("sys/class/net/") + interfaceName
                              + QStringLiteral("/device/subsystem"));
    // exists() follows the link and is false when its target is absent. Testing for the link
    // itself keeps such a tree usable, since only the target's name is needed.
    if (!subsystem.isSymLink() && !subsystem.exists())
        return false;
    // A target ending in "bus/usb" gives "usb". Something that is not a link has an empty target
    // and gives false.
    return QFileInfo(subsystem.symLinkTarget()).fileName() == QLatin1String("usb");
}

}  // namespace network
}  // namespace platform
