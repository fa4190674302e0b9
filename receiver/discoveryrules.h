#pragma once

// The pure rules of receiver discovery: the probe, the reading of a reply, the sweep cadence and
// the sweep's targets.

#include "foundation/adapterrules.h"
#include "deviceinfo.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>

#include <optional>

namespace discovery {

// The 50-byte probe: 12 zero bytes, big-endian 13, 4 zero bytes, "Norvalt392Air", 17 zero bytes.
QByteArray probe();

// A reply datagram and its sender as a receiver record, or nothing when the text does not
// describe a receiver (five parts or fewer, part 5 without "=", a sender that is not IPv4).
std::optional<DeviceInfo> parseReply(const QByteArray &datagram, const QHostAddress &sender);

// The sender as dotted IPv4 (an IPv4-mapped IPv6 address gives its IPv4 part); empty when the
// sender is no IPv4 address.
QString senderIPv4(const QHostAddress &sender);

// Whether a sweep is due at tick `now`: never swept yet, or more than intervalMs since `last`
// (32-bit unsigned difference, so the counter's wrap is harmless).
bool sweepDue(bool sweptBefore, quint32 last, quint32 now, quint32 intervalMs);

// The limited broadcast address, then the broadcast address of every IPv4 address entry of
// every interface in the order given, whatever the interface's state.
QList<QHostAddress> probeTargets(const QList<QNetworkInterface> &interfaces);
// The same over address entries in the order given.
QList<QHostAddress> probeTargets(const QList<QNetworkAddressEntry> &entries);

// Whether a reply from this sender is taken: a host on a subnet of one of the PC's own adapters
// (an IPv4-mapped sender counts as its IPv4 address). A public address, or a subnet's network or
// broadcast address, names no receiver on the LAN.
bool senderOnLan(const QHostAddress &sender, const QVector<adapterrules::Subnet> &subnets);

// Records gathered for one delivery: one entry per sender address, the newest record winning, in
// the order in which the addresses first appeared; at most maxSenders addresses.
class SenderBatch
{
public:
    explicit SenderBatch(int maxSenders) : m_max(maxSenders) {}
    // False when the record's address is new and the batch already holds maxSenders addresses.
    bool add(const DeviceInfo &info);
    // The records, leaving the batch empty.
    DeviceInfoList take();
    bool isEmpty() const { return m_list.isEmpty(); }
    int size() const { return m_list.size(); }

private:
    DeviceInfoList m_list;
    QHash<QString, int> m_index;
    int m_max;
};

} // namespace discovery
