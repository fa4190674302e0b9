/*
 * Sorts network adapter records into wired, wireless and excluded ones, picks the IP and hardware
 * address to present, and tests whether an IPv4 host lies in a given set of subnets. The free
 * functions keep no state: the choosers walk the list in the order given, so that order decides
 * between equal candidates, and the permanent-address and USB queries come in as callbacks.
 * OwnSubnetTest does hold state: its constructor turns the subnets into masks once, and contains()
 * then only reads them.
 */
#include "adapterrules.h"

#include <cmath>

namespace adapterrules {

bool isExcludedAdapter(const QString &description)
{
    const QString lower = description.toLower();
    return lower.contains(QLatin1String("vmware")) || lower.contains(QLatin1String("virtual"));
}

// Exclusion is tested first, so a virtual adapter is not wired even when its type is Ethernet.
// After that one of the three signs is enough; "PCI" has to be in capitals.
bool isWiredClass(const Adapter &adapter)
{
    if (isExcludedAdapter(adapter.description))
        return false;
    return adapter.description.toLower().contains(QLatin1String("ethernet"))
           || adapter.description.contains(QLatin1String("PCI"), Qt::CaseSensitive)
           || adapter.type == platform::network::kTypeEthernet;
}

// Wired wins over wireless: an adapter of wireless type whose description holds "PCI" or
// "ethernet" is wired here, so no adapter falls into both classes.
bool isWirelessClass(const Adapter &adapter)
{
    return !isExcludedAdapter(adapter.description) && !isWiredClass(adapter)
           && adapter.type == platform::network::kTypeWireless;
}

bool isUsableAddress(const QString &ipv4)
{
    return ipv4 != QLatin1String("0.0.0.0") && ipv4 != QLatin1String("127.0.0.1");
}

bool hasGateway(const QString &gateway)
{
    return !gateway.isEmpty() && gateway != QLatin1String("0.0.0.0");
}

QString choosePreferredIp(const AdapterList &adapters, bool requireGateway)
{
    QString wireless;
    for (const Adapter &a : adapters) {
        if (isExcludedAdapter(a.description))
            continue;
        if (!isUsableAddress(a.ipv4) || (requireGateway && !hasGateway(a.gateway)))
            continue;
        // A wired match ends the search at once; a wireless one is only remembered, since a wired
        // adapter may still follow.
        if (isWiredClass(a))
            return a.ipv4;
        if (isWirelessClass(a))
            wireless = a.ipv4;  // a later Wi-Fi adapter replaces an earlier one
    }
    return wireless.isEmpty() ? QStringLiteral("UNKNOWN IP") : wireless;
}

QString macDigits(const QByteArray &mac, bool upperCase)
{
    QString text;
    for (int i = 0; i < 6; ++i) {
        // The byte is held unsigned: a negative char would be widened with its sign and 0x80 would
        // print as ffffff80.
        const uchar b = i < mac.size() ? uchar(mac.at(i)) : 0;
        text += QString::asprintf(upperCase ? "%02X" : "%02x", b);
    }
    return text;
}

QString macColonUpper(const QByteArray &mac)
{
    auto b = [&mac](int i) { return i < mac.size() ? uchar(mac.at(i)) : 0; };
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b(0), b(1), b(2), b(3), b(4), b(5));
}

QString convertToMac(const QString &src)
{
    QString text = src;
    const int n = src.size();
    // Twelve digits give floor(6 + 1) - 2 = 5 colons, put in at 2, 5, 8, 11 and 14; the step is 3
    // because each colon shifts the rest by one. An empty text gives -1 and the loop does not run.
    const int colons = int(std::floor(n / 2.0 + 0.5 + 0.5)) - 2;
    for (int i = 0; i < colons; ++i)
        text.insert(2 + 3 * i, QLatin1Char(':'));
    return text;
}

namespace {

bool onlyZeros(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

}  // namespace

QString chooseMacOfType(const AdapterList &adapters, int type, const PermanentAddressReader &readPermanent)
{
    QString text;
    for (const Adapter &a : adapters) {
        if (a.type != type)
            continue;
        // The fallback: it stands only while no permanent address is read, and a later adapter of
        // the same type overwrites it.
        text = macDigits(a.mac, true);
        QByteArray permanent;
        if (readPermanent && readPermanent(a.name, &permanent)) {
            text = macDigits(permanent, true);
            break;
        }
    }
    if (onlyZeros(text))  // also the empty text
        return QString();
    return text.toUpper();
}

QString chooseMacAddress(const AdapterList &adapters, const PermanentAddressReader &readPermanent)
{
    const QString wifi = chooseMacOfType(adapters, platform::network::kTypeWireless, readPermanent);
    // Empty means either no wireless adapter or an address of zeros; both lead on to the wired
    // type.
    if (!wifi.isEmpty())
        return wifi;
    return chooseMacOfType(adapters, platform::network::kTypeEthernet, readPermanent);
}

QString chooseWifiMac(const AdapterList &adapters, const UsbTest &isUsb, const PermanentAddressReader &readPermanent)
{
    QString text;
    for (const Adapter &a : adapters) {
        const bool usb = isUsb && isUsb(a.name);
        const QString lower = a.description.toLower();
        // The type is tested directly, because isWirelessClass() would drop a wireless adapter
        // with "PCI" in its description. Without a USB test, no adapter counts as USB.
        if (a.type != platform::network::kTypeWireless || usb || lower.contains(QLatin1String("virtual"))
            || lower.contains(QLatin1String("direct")) || lower.contains(QLatin1String("vmware")))
            continue;
        text = macDigits(a.mac, false);
        QByteArray permanent;
        if (readPermanent && readPermanent(a.name, &permanent)) {
            text = convertToMac(macDigits(permanent, false));
            break;
        }
    }
    if (onlyZeros(text))
        return QStringLiteral("UNKNOWN MAC");
    return text;
}

QString buildNetworkSummary(const AdapterList &adapters)
{
    QString summary;
    for (const Adapter &a : adapters) {
        if (isExcludedAdapter(a.description))
            continue;
        summary += a.description + QStringLiteral("\r\n");
        if (!isUsableAddress(a.ipv4))
            continue;
        const QString mac = macDigits(a.mac, false);
        // An adapter of neither class adds nothing after its description. The three-value arg()
        // fills all places in one pass, so a "%1" inside a value is not replaced.
        if (isWiredClass(a))
            summary +=
                QStringLiteral("ETHERNET: %1 GateWay: %2 MAC: %3").arg(a.ipv4, a.gateway, mac) + QStringLiteral("\r\n");
        else if (isWirelessClass(a))
            summary +=
                QStringLiteral("WLAN: %1 GateWay: %2 MAC: %3").arg(a.ipv4, a.gateway, mac) + QStringLiteral("\r\n");
    }
    return summary;
}

QString formatWifiReport(const QByteArray &ssid, const QByteArray &bssid, int signal, const QString &ip)
{
    // The SSID is printed as a C string: it ends at its first zero byte.
    QByteArray name = ssid;
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    // The toLatin1() temporary lives until the end of the full expression, so its pointer stays
    // valid during the call.
    return QString::asprintf("ssid: %s bssid: %s signal: %d", name.constData(),
                             macColonUpper(bssid).toLatin1().constData(), signal)
           + QStringLiteral(" IP: ") + ip;
}

bool onOwnSubnet(const QHostAddress &address, const QVector<Subnet> &subnets)
{
    bool ok = false;
    const quint32 host = address.toIPv4Address(&ok);  // an IPv4-mapped form as its IPv4 address
    return ok && OwnSubnetTest(subnets).contains(host);
}

OwnSubnetTest::OwnSubnetTest(const QVector<Subnet> &subnets)
{
    for (const Subnet &net : subnets) {
        bool ok = false;
        const quint32 address = net.first.toIPv4Address(&ok);
        const int prefix = net.second;
        // toIPv4Address() also accepts IPv4-mapped IPv6 addresses, so the protocol test is what
        // drops those. A skipped entry is not recorded as an own address either.
        if (!ok || net.first.protocol() != QAbstractSocket::IPv4Protocol || prefix < 0 || prefix > 32)
            continue;
        const quint32 mask = prefix == 0 ? 0 : 0xffffffffu << (32 - prefix);
        m_own.append(address);
        m_nets.append({address & mask, mask, prefix});
    }
}

bool OwnSubnetTest::contains(quint32 host) const
{
    if (host == 0 || host == 0xffffffffu || (host >> 28) == 0xe)
        return false;  // nobody, the limited broadcast, multicast
    if ((host >> 24) == 127)
        return false;  // loopback: a program on this PC
    if (m_own.contains(host))
        return false;  // the PC itself
    for (const Net &net : m_nets) {
        if ((host & net.mask) != net.network)
            continue;
        if (net.prefix <= 30) {
            const quint32 hostBits = ~net.mask;
            if ((host & hostBits) == 0 || (host & hostBits) == hostBits)
                continue;  // the subnet's network or broadcast address
        }
        return true;
    }
    return false;
}

}  // namespace adapterrules
