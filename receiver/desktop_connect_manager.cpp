/*
 * Runs a worker thread that holds one TCP connection to the receiver, repeats the info request and
 * feeds the bytes that come back to a JSON framer. Each complete object goes to applyAnswer(),
 * which updates the state behind getCastIp() under a mutex and then emits the resulting codes. The
 * loop ends on a stop request or after too many unanswered requests, and does not reconnect.
 */
#include "desktop_connect_manager.h"

#include "foundation/logtext.h"
#include "foundation/networkinfo.h"
#include "jsonobjectframer.h"
#include "foundation/qslog/qslog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>

desktop_connect_manager::desktop_connect_manager(const QString &ip) : m_ip(ip)
{
}

desktop_connect_manager::~desktop_connect_manager()
{
    stop();
}

QString desktop_connect_manager::getCastIp()
{
    QMutexLocker lock(&m_stateMutex);
    return serverinfo::castIp(m_state, m_ip);
}

void desktop_connect_manager::applyAnswer(const QByteArray &text)
{
    ServerInfoOutcome outcome;
    {
        // The lock ends before the codes are emitted: a directly connected slot that calls
        // getCastIp() would otherwise block on this non-recursive mutex.
        QMutexLocker lock(&m_stateMutex);
        outcome = serverinfo::apply(m_state, text, m_ip, ownIpv4Subnets());
        m_state = outcome.state;
    }
    // The lines are built as the logger streams values; written as they are.
    for (const QString &line : outcome.log)
        QLOG_DEBUG().noquote().nospace() << line;
    for (int code : outcome.codes)
        emit report_status_signal(code);
}

void desktop_connect_manager::run()
{
    emit report_status_signal(CONNECT_STATUS_CONNECTING);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(m_ip), m_port, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        emit report_status_signal(CONNECT_STATUS_FAILED);
        return;
    }
    emit report_status_signal(CONNECT_STATUS_CONNECTED);

    const QByteArray request = serverinfo::request();
    JsonObjectFramer framer;
    QElapsedTimer sinceRequest;  // invalid until the first request: that one goes at once
    int misses = 0;

    while (keepRunning()) {
        if (!sinceRequest.isValid() || sinceRequest.elapsed() >= kRequestIntervalMs) {
            if (socket.state() == QAbstractSocket::ConnectedState) {
                socket.write(request);
                socket.flush();
            }
            sinceRequest.start();
            // Rises even when the connection is gone and nothing was written, so a closed
            // connection ends in the time-out too.
            ++misses;
        }

        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kReadWaitMs)) {
            const QByteArray bytes = socket.readAll();
            // Even a partial or unusable answer counts as a sign of life.
            misses = 0;
            const int overflowsBefore = framer.overflows();
            const QList<QByteArray> answers = framer.feed(bytes);
            if (framer.overflows() != overflowsBefore)
                QLOG_DEBUG() << "server info answer too long, dropped";
            if (!framer.lastSkipped().isEmpty())
                QLOG_DEBUG() << "server info: not part of a JSON answer, skipped:"
                             << logtext::Head{framer.lastSkipped()};
            for (const QByteArray &answer : answers)
                applyAnswer(answer);
            continue;
        }

        QLOG_DEBUG() << "time out count " << misses;
        // On a closed socket waitForReadyRead() returns at once, and this pause keeps the loop
        // from spinning.
        QThread::msleep(kMissSleepMs);
        // On an open but silent connection a round takes about 1000 + 100 ms, so 15 misses last
        // roughly 16.5 seconds.
        if (misses >= kMaxMisses) {
            QLOG_DEBUG() << "desktop_connect_manager timeout...";
            emit report_status_signal(CONNECT_STATUS_TIMEOUT);
            break;
        }
    }
}
