#include "desktop_heartbeat.h"

#include "castrules.h"
#include "foundation/httprequest.h"
#include "platform/clock.h"
#include "platform/netstack.h"
#include "foundation/qslog/qslog.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QTcpSocket>

#include <memory>

namespace {
const int kConnectTimeoutMs = 1000;
const int kAnswerTimeoutMs = 1000;
const uint64_t kExchangeIntervalMs = 500;
const int kMaxFailures = 6;
// Longest single blocking wait, so a stop request is seen within about this long.
const int kSliceMs = 100;
}  // namespace

desktop_heartbeat::desktop_heartbeat(const QString &ip) : m_ip(ip)
{
    setObjectName(QStringLiteral("keep-alive"));
    QLOG_DEBUG() << "desktop_heartbeat::desktop_heartbeat"
                 << " ip " << ip;
}

desktop_heartbeat::~desktop_heartbeat() = default;

void desktop_heartbeat::setStatus(bool mirroring)
{
    m_status.store(mirroring ? 1 : 0);
}

QString desktop_heartbeat::localName() const
{
    return QHostInfo::localHostName();
}

bool desktop_heartbeat::connectToReceiver(QTcpSocket *socket)
{
    // One SYN per try: Qt's own connect tries every address twice, so a refusing receiver would
    // be asked twice a second. A stop is seen between slices of the wait.
    const long long descriptor =
        platform::connectTcp(m_ip, kPort, kConnectTimeoutMs, kSliceMs, [this] { return keepRunning(); });
    if (descriptor < 0)
        return false;
    if (!socket->setSocketDescriptor(qintptr(descriptor), QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        platform::closeSocket(descriptor);
        return false;
    }
    return true;
}

void desktop_heartbeat::pause(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (keepRunning()) {
        const qint64 left = ms - waited.elapsed();
        if (left <= 0)
            break;
        sleepUnlessStopped(int(left));
    }
}

void desktop_heartbeat::run()
{
    // Survives reconnections: the first exchange on a fresh connection goes out at once only when
    // the last one is at least half a second ago.
    uint64_t lastExchange = 0;
    uint64_t lastTry = 0;
    bool tried = false;

    while (keepRunning()) {
        if (tried) {
            // A receiver that refuses is asked again once a second, not in a tight loop.
            pause(castrules::heartbeatRetryDelay(lastTry, platform::monotonicMs()));
            if (!keepRunning())
                break;
        }
        tried = true;
        lastTry = platform::monotonicMs();

        std::unique_ptr<QTcpSocket> socket(new QTcpSocket);
        if (!connectToReceiver(socket.get()))
            continue;

        int failures = 0;
        while (keepRunning()) {
            const uint64_t now = platform::monotonicMs();
            if (now - lastExchange < kExchangeIntervalMs) {
                // Until the next exchange is due, in one sleep that a stop cuts short.
                sleepUnlessStopped(int(kExchangeIntervalMs - (now - lastExchange)));
                continue;
            }
            lastExchange = now;
            if (HeartBeat(socket.get()) >= 0) {
                failures = 0;
            } else if (++failures >= kMaxFailures) {
                QLOG_DEBUG() << "heartbeat timeout...";
                break;
            }
        }
    }
}

bool desktop_heartbeat::waitForBytes(QTcpSocket *socket, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (socket->bytesAvailable() <= 0) {
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0 || !keepRunning())
            break;
        if (!socket->waitForReadyRead(int(qMin<qint64>(left, kSliceMs)))
            && socket->state() != QAbstractSocket::ConnectedState)
            break;
    }
    return socket->bytesAvailable() > 0;
}

int desktop_heartbeat::HeartBeat(QTcpSocket *socket)
{
    QLOG_DEBUG() << "desktop_heartbeat::HeartBeat";
    const quint16 cseq = m_counter++;
    const QByteArray request = castrules::heartbeatRequest(m_ip, cseq, localName(), m_status.load() != 0);
    const qint64 written = socket->write(request);
    if (written < 0) {
        QLOG_INFO() << "HeartBeat failed " << socket->errorString();
        return int(written);
    }
    socket->flush();

    const bool answered = waitForBytes(socket, kAnswerTimeoutMs);
    // An answer may come in pieces: read on until the message is whole, giving the rest up to
    // as long again as the first piece was given.
    HttpRequest parser;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    while (answered && parser.getState() != StateComplete && parser.getState() != StateAbort) {
        if (socket->bytesAvailable() <= 0 && !waitForBytes(socket, int(kAnswerTimeoutMs - sinceFirst.elapsed())))
            break;
        parser.feedFromSocket(socket);
    }

    const QByteArray body = parser.getBody();
    if (!body.isEmpty()) {
        const castrules::HeartbeatCommand command = castrules::heartbeatCommand(body);
        switch (command) {
        case castrules::HeartbeatCommand::Start:
            QLOG_DEBUG() << "recv start command from receiver";
            break;
        case castrules::HeartbeatCommand::Stop:
            QLOG_DEBUG() << "recv stop command from receiver";
            break;
        case castrules::HeartbeatCommand::Pause:
            QLOG_DEBUG() << "recv pause command from receiver";
            break;
        case castrules::HeartbeatCommand::None:
            break;
        }
        const int cmd = castrules::receiverCommandFor(command);
        if (cmd >= 0)
            emit signalCmdFromReceiver(cmd);
    }
    return answered ? 0 : -1;
}
