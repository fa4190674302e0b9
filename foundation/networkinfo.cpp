/*
 * Answers each question by fetching the adapters, or the Wi-Fi link, from the platform and passing
 * them to the adapter rules, which choose and format. Nothing is kept between calls, so two
 * successive answers can differ when the network changes.
 */
#include "networkinfo.h"

#include "adapterrules.h"

#include "platform/network.h"
#include "foundation/qslog/qslog.h"

#include <QNetworkInterface>

namespace {

// Gives the platform call the plain function form in which both hardware address look-ups pass it
// on.
bool readPermanent(const QString &name, QByteArray *mac)
{
    return platform::network::permanentAddress(name, mac);
}

}  // namespace

QString getLocalIpAddress()
{
    return adapterrules::choosePreferredIp(platform::network::adapters(), false);
}

QString getMacAddressOfType(int adapterType)
{
    return adapterrules::chooseMacOfType(platform::network::adapters(), adapterType, readPermanent);
}

QString getMacAddress()
{
    return adapterrules::chooseMacAddress(platform::network::adapters(), readPermanent);
}

QString getWlanInfo()
{
    platform::network::WifiLink link;
    // Any state but Connected ends here, before link is read.
    if (platform::network::connectedWifi(&link) != platform::network::WifiState::Connected)
        return QString();
    const QString text = adapterrules::formatWifiReport(link.ssid, link.bssid, link.signal, getLocalIpAddress());
    QLOG_DEBUG() << text;
    return text;
}

QString getNetworkInfo()
{
    return adapterrules::buildNetworkSummary(platform::network::adapters());
}

QString getIp()
{
    return getLocalIpAddress();
}

QString getMac()
{
    return getMacAddress();
}

QVector<adapterrules::Subnet> ownIpv4Subnets()
{
    QVector<adapterrules::Subnet> subnets;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        // A loopback interface leads to programs on this PC, of any user: its addresses are
        // listed only as the PC's own.
        const bool loopback = iface.flags() & QNetworkInterface::IsLoopBack;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() >= 0)
                subnets << adapterrules::Subnet(entry.ip(), loopback ? 32 : entry.prefixLength());
        }
    }
    return subnets;
}
