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

// Whether a reply from this sender is taken: another host on a subnet of one of the PC's own
// adapters (an IPv4-mapped sender counts as its IPv4 address; adapterrules::onOwnSubnet). A
// public address, a subnet's network or broadcast address, names no receiver on the LAN; a
// loopback address or one of the PC's own is a program on this PC, which may be another user's.
bool senderOnLan(const QHostAddress &sender, const QVector<adapterrules::Subnet> &subnets);

// A receiver answers each probe of a sweep once: one sent to the limited broadcast address and
// one per adapter's broadcast address. A sender heard more often than this in a sweep is noisy:
// it answers what nobody asked, as a flood does.
constexpr int kNoisyReplies = 4;
inline bool isNoisy(int replies)
{
    return replies > kNoisyReplies;
}

// Replies counted per sender address, for the current sweep and the one before. A sender's count
// is the larger of the two, so a flood is still known as one just after a new sweep began. At most
// maxSenders addresses are counted in a sweep; any further address counts as noisy (no LAN holds
// that many receivers, and the table stays bounded however many addresses a flood uses).
class ReplyCounter
{
public:
    static constexpr int kMaxSenders = 4096;
    explicit ReplyCounter(int maxSenders = kMaxSenders) : m_max(maxSenders) {}
    // One more reply from this sender; returns its count.
    int note(quint32 sender);
    int count(quint32 sender) const;
    // A sweep went out: the current counts become the previous ones.
    void nextSweep();

private:
    QHash<quint32, int> m_current;
    QHash<quint32, int> m_previous;
    int m_max;
};

// When every place is taken and a newcomer with `newcomerReplies` arrives: the index of the
// entry it takes the place of, among entries whose reply counts are `replies`. The noisiest noisy
// entry goes (the first of equals), never the one at `kept` (-1: none kept); a noisy newcomer takes
// no place, and where no entry is noisy none goes (-1).
int displacedBy(const QVector<int> &replies, int newcomerReplies, int kept = -1);

// Records gathered for one delivery: one entry per sender address, the newest record winning, in
// the order in which the addresses first appeared; at most maxSenders addresses. When it is full,
// a quiet sender takes the place of the noisiest noisy one (displacedBy; the newcomer goes to the
// end), so a flood from many addresses cannot keep a receiver's reply out.
class SenderBatch
{
public:
    explicit SenderBatch(int maxSenders) : m_max(maxSenders) {}
    // False when the record's address is new and found no place. `sender` is the record's
    // address as a number, when the caller has it at hand.
    bool add(const DeviceInfo &info);
    bool add(const DeviceInfo &info, quint32 sender);
    // Whether add() would refuse a record from this sender without looking at it: a new address,
    // a full batch and a noisy sender (a flood's usual datagram, not worth reading further).
    bool refusesUnseen(quint32 sender, int replies) const
    {
        return isNoisy(replies) && m_list.size() >= m_max && !m_index.contains(sender);
    }
    // The records, leaving the batch empty.
    DeviceInfoList take();
    bool isEmpty() const { return m_list.isEmpty(); }
    int size() const { return m_list.size(); }

private:
    DeviceInfoList m_list;
    QHash<quint32, int> m_index;  // by sender address
    int m_max;
};

}  // namespace discovery
