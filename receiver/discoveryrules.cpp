/*
 * Holds the decisions of discovery apart from its socket and clock: what a probe contains, where
 * and when it goes, how a reply becomes a DeviceInfo and which senders keep a place.
 * ReplyCounter's count per sender, carried in DeviceInfo::replies, lets a full SenderBatch give a
 * noisy sender's place to a quiet one. Nothing here locks, so a batch shared between threads needs
 * its caller's lock.
 */
#include "discoveryrules.h"

#include "foundation/byteorder.h"

#include <QNetworkAddressEntry>

#include <cstring>

namespace discovery {

// Fifty bytes, zero except for the identifier's length, big-endian at offset 12, and its 13
// characters at offsets 20 to 32.
QByteArray probe()
{
    static const char kIdentifier[] = "Norvalt392Air";
    constexpr int kIdLength = sizeof(kIdentifier) - 1;  // 13
    QByteArray d(50, '\0');
    byteorder::putBe32(reinterpret_cast<uint8_t *>(d.data()) + 12, kIdLength);
    std::memcpy(d.data() + 20, kIdentifier, kIdLength);
    return d;
}

QString senderIPv4(const QHostAddress &sender)
{
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);  // also unwraps ::ffff:a.b.c.d
    if (!ok)
        return QString();
    return QHostAddress(v4).toString();
}

// "a:Room 1:c:d:e:f=240" gives the name "Room 1" and the flags "240"; fields after the sixth are
// ignored. The address comes from the socket, not from the text, and replies stays 0 for the
// caller to fill.
std::optional<DeviceInfo> parseReply(const QByteArray &datagram, const QHostAddress &sender)
{
    const int nul = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? datagram : datagram.left(nul));
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 6)
        return std::nullopt;
    const QStringList capability = parts.at(5).split(QLatin1Char('='));
    if (capability.size() < 2)
        return std::nullopt;  // no value to read
    const QString ip = senderIPv4(sender);
    if (ip.isEmpty())
        return std::nullopt;
    DeviceInfo info;
    info.name = parts.at(1);
    info.ip = ip;
    info.flags = capability.at(1);
    return info;
}

// Unsigned subtraction survives the counter's wrap: last 4294967000 and now 4000 are 4296 ms
// apart, so a 4000 ms interval is over. Exactly 4000 ms is not yet due.
bool sweepDue(bool sweptBefore, quint32 last, quint32 now, quint32 intervalMs)
{
    return !sweptBefore || quint32(now - last) > intervalMs;
}

// The general broadcast address comes first, even with no entries. Two entries on one subnet yield
// its broadcast address twice.
QList<QHostAddress> probeTargets(const QList<QNetworkAddressEntry> &entries)
{
    QList<QHostAddress> out{QHostAddress(QHostAddress::Broadcast)};
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QHostAddress broadcast = entry.broadcast();
        if (!broadcast.isNull())
            out.append(broadcast);
    }
    return out;
}

QList<QHostAddress> probeTargets(const QList<QNetworkInterface> &interfaces)
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface &iface : interfaces)
        entries += iface.addressEntries();
    return probeTargets(entries);
}

bool senderOnLan(const QHostAddress &sender, const QVector<adapterrules::Subnet> &subnets)
{
    return adapterrules::onOwnSubnet(sender, subnets);  // an IPv4-mapped sender as its IPv4 address
}

int ReplyCounter::note(quint32 sender)
{
    auto at = m_current.find(sender);
    if (at == m_current.end()) {
        // A full table takes no new sender, which bounds memory; the stranger is reported above
        // kNoisyReplies instead.
        if (m_current.size() >= m_max)
            return kNoisyReplies + 1;
        at = m_current.insert(sender, 0);
    }
    ++*at;
    // The last sweep still counts: after 7 replies then, a third one now returns 7, so a flood
    // does not look quiet when a new sweep starts.
    return qMax(*at, m_previous.value(sender));
}

int ReplyCounter::count(quint32 sender) const
{
    const auto at = m_current.constFind(sender);
    if (at == m_current.constEnd() && m_current.size() >= m_max)
        return kNoisyReplies + 1;
    return qMax(at == m_current.constEnd() ? 0 : *at, m_previous.value(sender));
}

// Drops the counts of the sweep before last, so a sender silent for two sweeps falls back to 0.
void ReplyCounter::nextSweep()
{
    m_previous.swap(m_current);
    m_current.clear();
}

// Returns the index of the noisiest noisy entry, the first one on a tie, or -1. Quiet entries and
// the index kept never give way.
int displacedBy(const QVector<int> &replies, int newcomerReplies, int kept)
{
    if (isNoisy(newcomerReplies))
        return -1;
    int victim = -1;
    for (int i = 0; i < replies.size(); ++i) {
        if (i != kept && isNoisy(replies.at(i)) && (victim < 0 || replies.at(i) > replies.at(victim)))
            victim = i;
    }
    return victim;
}

bool SenderBatch::add(const DeviceInfo &info)
{
    return add(info, QHostAddress(info.ip).toIPv4Address());
}

// A known sender's record is replaced in its old position, even when the batch is full.
bool SenderBatch::add(const DeviceInfo &info, quint32 sender)
{
    const auto at = m_index.constFind(sender);
    if (at != m_index.constEnd()) {
        m_list[*at] = info;
        return true;
    }
    if (m_list.size() >= m_max) {
        if (isNoisy(info.replies))
            return false;  // takes no place (the common case in a flood: no need to look)
        QVector<int> replies;
        replies.reserve(m_list.size());
        for (const DeviceInfo &entry : qAsConst(m_list))
            replies.append(entry.replies);
        const int victim = displacedBy(replies, info.replies);
        if (victim < 0)
            return false;
        m_list.removeAt(victim);
        // Removal shifts the later positions, so the index is rebuilt from the ip texts; each must
        // therefore name the same address as the sender key it was added with.
        m_index.clear();
        for (int i = 0; i < m_list.size(); ++i)
            m_index.insert(QHostAddress(m_list.at(i).ip).toIPv4Address(), i);
    }
    m_index.insert(sender, m_list.size());
    m_list.append(info);
    return true;
}

// Empties list and index together, so the batch can be filled again at once.
DeviceInfoList SenderBatch::take()
{
    m_index.clear();
    DeviceInfoList out;
    out.swap(m_list);
    return out;
}

}  // namespace discovery
