/*
 * Decides at start-up whether this process becomes the primary, and in the primary receives the
 * announcements of later copies. start() relies on two things named from the same key and user
 * folder: a shared block with a primary flag and a lock, and a local server that answers while a
 * primary lives. A killed process leaves the flag set, so the server's silence decides a takeover.
 * A copy that reaches a primary sends a checksummed announcement over m_socket;
 * slotConnectionEstablished parses it, signals through m_q and keeps the connection for further
 * messages.
 */
#include "singleapplicationprivate.h"
#include "singleapplication.h"

#include "foundation/byteorder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaType>

#include <cstddef>

namespace {

// Made of single bytes, so it has no padding and reads the same in every copy. primary is 1 while
// a primary holds the guard; secondaries counts the secondary copies let in so far.
struct Block
{
    quint8 primary;
    quint8 reserved[3];
    quint8 secondaries[4];  // little-endian
};
static_assert(sizeof(Block) == SingleApplicationPrivate::kBlockSize, "block layout");
static_assert(offsetof(Block, secondaries) == 4, "block layout");

// Longest socket path a sockaddr_un holds, with its terminating zero.
const int kMaxSocketPath = 107;

quint32 readLE32(const char *p)
{
    return byteorder::getLe32(reinterpret_cast<const uint8_t *>(p));
}

}  // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *q, int opts)
    : QObject(nullptr), m_q(q), m_options(opts)
{
    qRegisterMetaType<QLocalSocket *>("QLocalSocket*");
    m_instanceKey = makeInstanceKey();
    const platform::UserScope scope = platform::currentUserScope();
    m_serverName = serverNameFor(m_instanceKey, scope);
    m_memory.reset(new platform::SharedBlock(blockKeyFor(m_instanceKey, scope), kBlockSize));
}

// The server is closed before the flag is cleared, under the block's lock where it can be had, so
// the next copy to take the lock finds neither a flag nor a listener. Only a copy with a server
// clears the flag; a secondary's exit leaves it set.
SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
    const bool locked = m_memory && m_memory->isAttached() && m_memory->lock();
    if (m_server) {
        m_server->close();
        m_server.reset();
        if (locked)
            static_cast<Block *>(m_memory->data())->primary = 0;
    }
    if (locked)
        m_memory->unlock();
    m_memory.reset();
}

QString SingleApplicationPrivate::makeInstanceKey()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("SingleApplication", 17);
    hash.addData("Tamrik quorix client", 20);
    QByteArray key = hash.result().toBase64();
    // The key becomes a file name in the user's folder, where a slash would split it.
    key.replace('/', '_');
    return QString::fromLatin1(key);
}

// Gives one or two bytes. A sum of 0x0A05 has the digits 10 and 5 and becomes "a5"; this is not
// hexadecimal, as a digit may reach 255, and those above 168 wrap: 200 becomes byte 31. Sender and
// receiver both call this, so a change would make differing builds reject each other.
QByteArray SingleApplicationPrivate::checkText(const QByteArray &preceding)
{
    quint16 sum = qChecksum(preceding.constData(), static_cast<uint>(preceding.size()));
    // The checksum as a base-256 number, most significant digit first, no leading zero digit.
    QByteArray digits;
    do {
        digits.prepend(static_cast<char>(sum % 256));
        sum /= 256;
    } while (sum != 0);
    for (int i = 0; i < digits.size(); ++i) {
        const int d = static_cast<uchar>(digits.at(i));
        digits[i] = static_cast<char>((d < 10 ? d + 0x30 : d + 0x57) % 256);
    }
    return digits;
}

// Layout: key, type byte, four id bytes, then the checksum over all of these. With the
// 44-character key that is 50 or 51 bytes.
QByteArray SingleApplicationPrivate::buildAnnouncement(const QString &key, char type, quint32 instanceId)
{
    QByteArray out = key.toLatin1();
    out.append(type);
    uint8_t id[4];
    byteorder::putLe32(id, instanceId);
    out.append(reinterpret_cast<const char *>(id), 4);
    out.append(checkText(out));
    return out;
}

// Meant to be called again as the buffer grows: Incomplete while everything so far matches,
// Invalid at the first mismatch. The outputs are written only on Valid, and length tells the
// caller where bytes behind the announcement begin.
SingleApplicationPrivate::ParseResult SingleApplicationPrivate::parseAnnouncement(const QByteArray &data,
                                                                                  const QString &key, char *type,
                                                                                  quint32 *instanceId, int *length)
{
    const QByteArray keyBytes = key.toLatin1();
    const int keyLen = keyBytes.size();
    // Compare what has arrived so far: a wrong prefix is invalid at once.
    const int have = qMin(data.size(), keyLen);
    if (data.left(have) != keyBytes.left(have))
        return ParseResult::Invalid;
    if (data.size() < keyLen + 1)
        return ParseResult::Incomplete;
    const char t = data.at(keyLen);
    if (t != kNewInstance && t != kSecondaryInstance && t != kReconnect)
        return ParseResult::Invalid;
    if (data.size() < keyLen + 5)
        return ParseResult::Incomplete;
    const QByteArray header = data.left(keyLen + 5);
    const QByteArray check = checkText(header);
    const int have2 = qMin(data.size() - header.size(), check.size());
    if (data.mid(header.size(), have2) != check.left(have2))
        return ParseResult::Invalid;
    if (have2 < check.size())
        return ParseResult::Incomplete;
    if (type)
        *type = t;
    if (instanceId)
        *instanceId = readLE32(data.constData() + keyLen + 1);
    if (length)
        *length = header.size() + check.size();
    return ParseResult::Valid;
}

QString SingleApplicationPrivate::serverNameFor(const QString &key, const platform::UserScope &scope)
{
    // Socket paths are short (sockaddr_un): a deep private folder gets a short name instead.
    if (scope.privateDir.isEmpty())
        return QString();
    for (const QString &name : {key, QStringLiteral("single-instance")}) {
        const QString path = scope.privateDir + QLatin1Char('/') + name;
        // Counted in UTF-8 bytes: a folder of up to 61 bytes keeps the 44-character key as name,
        // one of up to 90 gets the short name. Beyond that the empty result makes start() run
        // unguarded.
        if (path.toUtf8().size() < kMaxSocketPath)
            return path;
    }
    return QString();
}

QString SingleApplicationPrivate::blockKeyFor(const QString &key, const platform::UserScope &scope)
{
    if (scope.privateDir.isEmpty())
        return QString();
    return scope.privateDir + QLatin1Char('/') + key + QStringLiteral(".block");
}

// True lets this copy go on as primary, allowed secondary or unguarded; false makes the
// SingleApplication constructor end the process.
bool SingleApplicationPrivate::start(bool allowSecondary, int timeout)
{
    if (m_serverName.isEmpty()) {
        // No folder of this user's own to keep the guard in: run unguarded rather than use one
        // another user could control.
        m_problems << QStringLiteral("SingleApplication: no private folder for the single-instance guard");
        return true;
    }
    if (m_memory->create()) {
        if (becomePrimary(true, false, false))
            return true;
        // Another copy is primary: it won the block between our create and our lock, or it
        // runs with a block of another name (a different temporary folder) on our server name.
    } else if (m_memory->attach()) {
        if (m_memory->lock()) {
            Block *block = static_cast<Block *>(m_memory->data());
            if (block->primary == 0) {
                // becomePrimary takes over the held lock and releases it whether it succeeds or
                // not, so no unlock follows here.
                if (becomePrimary(false, true, false))
                    return true;
            } else if (allowSecondary) {
                // Raised under the lock, so no two secondaries share a number: the first gets 1,
                // while the primary is 0.
                const quint32 n = byteorder::getLe32(block->secondaries) + 1;
                byteorder::putLe32(block->secondaries, n);
                m_instanceNumber = n;
                if (m_options & SingleApplication::NotifyOnSecondary)
                    announceToPrimary(timeout, kSecondaryInstance);
                m_memory->unlock();
                return true;
            } else {
                m_memory->unlock();
            }
        }
    }

    // Only a missing or refusing server leads on to the takeover. A connection that fails
    // otherwise, such as by timeout, may still have a primary behind it, so this copy ends.
    if (announceToPrimary(timeout, kNewInstance) != AnnounceResult::NoPrimary)
        return false;

    // The block says a primary runs, but nothing listens: it died without cleaning up (the block
    // and the socket file outlive a killed process here). Decide under the block's lock, so that
    // two copies started together do not both take over.
    const bool locked = m_memory->isAttached() && m_memory->lock();
    // Asked again because another copy may have taken over while this one waited for the lock.
    if (announceToPrimary(timeout, kNewInstance) != AnnounceResult::NoPrimary) {
        if (locked)
            m_memory->unlock();
        return false;
    }
    becomePrimary(false, locked, true);
    return true;
}

// Connects but sends nothing; the probed primary finds no valid announcement and drops the
// connection without a signal.
bool SingleApplicationPrivate::primaryAnswers(int timeout) const
{
    QLocalSocket probe;
    probe.connectToServer(m_serverName, QIODevice::ReadWrite);
    const bool answers = probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(timeout);
    probe.abort();
    return answers;
}

// reset zeroes the count of a newly created block, lockHeld says the caller already has the lock,
// and takeOver skips the check for a live primary, which start() has just made. False means a
// primary exists.
bool SingleApplicationPrivate::becomePrimary(bool reset, bool lockHeld, bool takeOver)
{
    const bool haveBlock = m_memory->isAttached();
    bool locked = lockHeld;
    if (haveBlock && !locked)
        locked = m_memory->lock();
    Block *block = haveBlock ? static_cast<Block *>(m_memory->data()) : nullptr;
    // Never take a live primary's server name away from it.
    if (!takeOver && ((block && locked && block->primary != 0) || primaryAnswers(100))) {
        if (locked)
            m_memory->unlock();
        return false;
    }

    // A socket file left by a killed process would make listen() fail. Removing a live server's
    // file would cut it off from new copies, hence the check above.
    QLocalServer::removeServer(m_serverName);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions((m_options & SingleApplication::PerUser) ? QLocalServer::UserAccessOption
                                                                        : QLocalServer::WorldAccessOption);
    m_server->listen(m_serverName);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, this,
                     &SingleApplicationPrivate::slotConnectionEstablished);

    if (block) {
        block->primary = 1;
        if (reset)
            byteorder::putLe32(block->secondaries, 0);
    }
    if (locked)
        m_memory->unlock();
    m_instanceNumber = 0;
    return true;
}

SingleApplicationPrivate::AnnounceResult SingleApplicationPrivate::announceToPrimary(int timeout, char type)
{
    if (!m_socket)
        m_socket = std::make_unique<QLocalSocket>();
    // The socket stays open after an announcement, so a repeated call does not send a second one.
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return AnnounceResult::Announced;
    if (m_socket->state() == QLocalSocket::UnconnectedState || m_socket->state() == QLocalSocket::ClosingState) {
        m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
    }
    if (m_socket->state() == QLocalSocket::ConnectingState)
        m_socket->waitForConnected(timeout);
    if (m_socket->state() != QLocalSocket::ConnectedState) {
        const QLocalSocket::LocalSocketError error = m_socket->error();
        m_socket->abort();
        // Either no socket file exists, or one is left with nobody listening.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return AnnounceResult::NoPrimary;
        return AnnounceResult::NotReached;
    }
    m_socket->write(buildAnnouncement(m_instanceKey, type, m_instanceNumber));
    m_socket->flush();
    // The process may end right after this, with no event loop to send the bytes later.
    m_socket->waitForBytesWritten(timeout);
    return AnnounceResult::Announced;
}

// Blocks the primary's thread for about 100 ms at most, a budget shared by all waits: after 30 ms
// the next wait gets 70.
void SingleApplicationPrivate::slotConnectionEstablished()
{
    QLocalSocket *next = m_server->nextPendingConnection();
    if (!next)
        return;

    QByteArray buffer;
    char type = 0;
    quint32 id = 0;
    int length = 0;
    ParseResult result = ParseResult::Incomplete;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        buffer += next->readAll();
        result = parseAnnouncement(buffer, m_instanceKey, &type, &id, &length);
        if (result != ParseResult::Incomplete)
            break;
        const qint64 left = 100 - clock.elapsed();
        if (left <= 0 || !next->waitForReadyRead(static_cast<int>(left))) {
            // The wait also fails when the sender disconnects, as a copy that announces itself and
            // exits does, so whatever it left is read once more before judging.
            buffer += next->readAll();
            result = parseAnnouncement(buffer, m_instanceKey, &type, &id, &length);
            break;
        }
    }
    if (result != ParseResult::Valid) {
        next->abort();
        delete next;
        return;
    }

    const uint instanceId = id;
    QObject::connect(next, &QLocalSocket::aboutToClose, this,
                     [this, next, instanceId]() { slotClientConnectionClosed(next, instanceId); });
    QObject::connect(next, &QLocalSocket::disconnected, next, &QObject::deleteLater);
    // Connected only after the announcement is parsed; earlier, its bytes would be handed out as a
    // message.
    QObject::connect(next, &QLocalSocket::readyRead, this,
                     [this, next, instanceId]() { slotDataAvailable(next, instanceId); });

    if (type == kNewInstance || (type == kSecondaryInstance && (m_options & SingleApplication::NotifyOnSecondary)))
        emit m_q->instanceStarted();

    // Bytes that came right behind the announcement have already left the socket and bring no
    // further readyRead, so they are passed on here.
    const QByteArray rest = buffer.mid(length);
    if (!rest.isEmpty())
        emit m_q->receivedMessage(instanceId, rest);
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *socket, uint instanceId)
{
    emit m_q->receivedMessage(instanceId, socket->readAll());
}

// Runs on aboutToClose, while unread bytes can still be fetched. The disconnected signal also
// schedules deletion; Qt deletes the object once however often deleteLater is called.
void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *socket, uint instanceId)
{
    if (socket->bytesAvailable() > 0)
        emit m_q->receivedMessage(instanceId, socket->readAll());
    socket->deleteLater();
}
