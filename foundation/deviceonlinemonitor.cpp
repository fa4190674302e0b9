/*
 * Watches one device over a TCP connection from run(), which connects, then sends a heartbeat and
 * waits for an answer in each round. It emits either a connect failure or online, and then offline
 * when the connection ends without a stop request. Both outcomes share the cleanup at the end.
 */
#include "deviceonlinemonitor.h"

#include "qoscontrol.h"

#include "foundation/qslog/qslog.h"

#include "platform/clock.h"

#include <QTcpSocket>

#include <memory>

DeviceOnlineMonitor::DeviceOnlineMonitor(const QString &address) : m_address(address)
{
}

DeviceOnlineMonitor::~DeviceOnlineMonitor() = default;

void DeviceOnlineMonitor::run()
{
    QLOG_WARN() << "DeviceOnlineMonitor start... " << QThread::currentThread();
    // Created inside run() so that the socket belongs to the thread that uses it.
    auto socket = std::make_unique<QTcpSocket>();
    m_flowId = QOSControl::instance()->addSocketToFlow(socket.get(), m_address, kServicePort);

    socket->connectToHost(m_address, kServicePort);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        QLOG_WARN() << QString("Socket Connect " + m_address + "(8121) timeout.");
        QLOG_ERROR() << QString("Device connect " + m_address + " 8121 faild");
        emit status(kStatusConnectFailed);
    } else {
        emit status(kStatusOnline);
        int misses = 0;
        while (keepRunning()) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                QLOG_ERROR() << "Device is offline,begin exit....";
                break;
            }
            const QByteArray heartbeat = QByteArray("PinCodeHeartBeat ") + "hello" + "\r\n\r\n";
            if (socket->write(heartbeat) != heartbeat.size())
                break;
            socket->waitForBytesWritten(kAnswerWaitMs);
            socket->waitForReadyRead(kAnswerWaitMs);
            // The content of an answer does not matter, and one answer clears the count: only
            // consecutive silent rounds add up, and the loop ends at kMaxMisses + 1 of them.
            if (socket->readAll().isEmpty())
                ++misses;
            else
                misses = 0;
            if (m_stopRequested.load() != 0)
                break;
            platform::sleepMs(kPauseMs);
            if (misses > kMaxMisses) {
                QLOG_ERROR() << "Device online heartbeat timeout,begin exit....";
                break;
            }
        }
        // A requested stop is not reported as the device going offline.
        if (m_stopRequested.load() == 0)
            emit status(kStatusOffline);
    }

    // The flow is left while the socket still exists.
    if (m_flowId > 0)
        QOSControl::instance()->removeSocketFromFlow(m_flowId);
    m_flowId = 0;
    socket.reset();
    QLOG_WARN() << "DeviceOnlineMonitor exit...";
}
