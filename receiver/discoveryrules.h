#pragma once

// The pure rules of receiver discovery: the probe, the reading of a reply, the sweep cadence and
// the sweep's targets.

#include "deviceinfo.h"

#include <QByteArray>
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

} // namespace discovery
