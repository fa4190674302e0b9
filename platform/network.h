#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The PC's own network adapters as records, the permanent hardware address, the bus an adapter
// sits on, the connected Wi-Fi link and the adapter report for the log. Nothing here chooses
// between adapters: that is the caller's rule.
namespace platform {
namespace network {

enum AdapterType {
    kTypeOther = 1,
    kTypeEthernet = 6,
    kTypePpp = 23,
    kTypeWireless = 71,
};

struct Adapter
{
    QString name;         // interface name ("eth0", "wlp2s0")
    QString description;  // vendor and model where known, else the driver; "virtual ..." for
                          // devices that sit on no bus (veth, bridge, dummy, tun, ...)
    int type = kTypeOther;
    int index = 0;    // interface index; the list is in this order
    QByteArray mac;   // current hardware address, 6 bytes (zeros when there is none)
    QString ipv4;     // first IPv4 address, "0.0.0.0" when there is none
    QString gateway;  // first default gateway through this adapter, "0.0.0.0" when none
};

// Every adapter but loopback, in interface-index order, however many there are.
QVector<Adapter> adapters();

// The default gateway of one interface from the text of /proc/net/route (lowest metric first,
// file order between equals); empty when there is none.
QString defaultGatewayFromRouteTable(const QByteArray &routeTable, const QString &interfaceName);

// The adapter's burnt-in address (ETHTOOL_GPERMADDR). False when it cannot be asked or the device
// has none (all zeros).
bool permanentAddress(const QString &interfaceName, QByteArray *address);

// True when the adapter's device sits on USB (sys/class/net/<name>/device/subsystem).
bool isUsbAdapter(const QString &interfaceName, const QString &root = QStringLiteral("/"));

// The connected Wi-Fi link, as NetworkManager on the system bus reports it.
struct WifiLink
{
    QByteArray ssid;
    QByteArray bssid;  // 6 bytes
    int signal = 0;    // quality 0..100
};

enum class WifiState {
    Connected,     // link filled in
    NotConnected,  // no Wi-Fi device is connected
    QueryFailed,   // the first connected device's link could not be read
    Unavailable,   // no system bus or no NetworkManager
};

// timeoutMs bounds each D-Bus call.
WifiState connectedWifi(WifiLink *link, int timeoutMs = 3000);

}  // namespace network
}  // namespace platform
