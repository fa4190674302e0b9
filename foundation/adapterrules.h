#pragma once

#include "platform/network.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

// Which adapter the client presents to a receiver, and in which text forms. Pure rules over
// adapter records; the queries that fill the records live in the platform layer.
namespace adapterrules {

using Adapter = platform::network::Adapter;
using AdapterList = QVector<Adapter>;

// Reads an adapter's permanent address (6 bytes); false when it cannot be read.
using PermanentAddressReader = std::function<bool(const QString &adapterName, QByteArray *mac)>;
// True when the adapter sits on USB.
using UsbTest = std::function<bool(const QString &adapterName)>;

// Virtual machine and virtual adapters never carry the client's address.
bool isExcludedAdapter(const QString &description);
bool isWiredClass(const Adapter &adapter);
bool isWirelessClass(const Adapter &adapter);
bool isUsableAddress(const QString &ipv4);
bool hasGateway(const QString &gateway);

// The first wired-class adapter with a usable address (and a gateway when requireGateway), else
// the last such wireless-class adapter, else "UNKNOWN IP".
QString choosePreferredIp(const AdapterList &adapters, bool requireGateway);

// Hardware address text forms (only the first 6 bytes are used; missing bytes count as 0).
QString macDigits(const QByteArray &mac, bool upperCase);
QString macColonUpper(const QByteArray &mac);

// ':' after every two characters of a 12-digit address ("aabbccddeeff" -> "aa:bb:cc:dd:ee:ff").
QString convertToMac(const QString &src);

// The permanent address of the first adapter of exactly this type whose permanent address can be
// read, else the current address of the last one; 12 upper-case digits; empty when none or zeros.
QString chooseMacOfType(const AdapterList &adapters, int type, const PermanentAddressReader &readPermanent);

// The Wi-Fi adapter's address, else the wired one's.
QString chooseMacAddress(const AdapterList &adapters, const PermanentAddressReader &readPermanent);

// The built-in Wi-Fi adapter's address as the receiver is told it: permanent in colon form, else
// current as 12 lower-case digits, else "UNKNOWN MAC".
QString chooseWifiMac(const AdapterList &adapters, const UsbTest &isUsb, const PermanentAddressReader &readPermanent);

// One block per adapter that is not excluded: the description, then an ETHERNET or WLAN line
// when it has a usable address; lines end in "\r\n".
QString buildNetworkSummary(const AdapterList &adapters);

// "ssid: <ssid> bssid: <AA:BB:..> signal: <n> IP: <ip>"
QString formatWifiReport(const QByteArray &ssid, const QByteArray &bssid, int signal, const QString &ip);

// An IPv4 address of one of the PC's own adapters with the prefix length of its subnet (32 for an
// address that opens no subnet, such as one on a loopback interface).
using Subnet = QPair<QHostAddress, int>;

// True when `address` is another host inside one of `subnets`: not one of the subnets' own
// addresses (the PC itself), not in 127.0.0.0/8 (whoever answers from there runs on this PC, under
// any user), not the subnet's network or broadcast address (for prefixes up to /30), not a
// multicast or limited-broadcast address. Used for what a peer on the LAN may name: a discovery
// reply's sender, an announced cast address.
bool onOwnSubnet(const QHostAddress &address, const QVector<Subnet> &subnets);

// The same rule made once for a set of subnets and asked with IPv4 addresses as numbers, for a
// caller that asks it for every datagram of a flood.
class OwnSubnetTest
{
public:
    explicit OwnSubnetTest(const QVector<Subnet> &subnets = {});
    bool contains(quint32 ipv4) const;

private:
    struct Net
    {
        quint32 network;
        quint32 mask;
        int prefix;
    };
    QVector<Net> m_nets;
    QVector<quint32> m_own;  // the PC's own addresses
};

}  // namespace adapterrules
