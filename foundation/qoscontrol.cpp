#include "qoscontrol.h"

#include "foundation/qslog/qslog.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QUdpSocket>

#include <atomic>

namespace {
// The DSCP sits in the upper six bits of the IPv4 type-of-service byte.
int tosFor(int dscp)
{
    return dscp << 2;
}
}  // namespace

QOSControl *QOSControl::instance()
{
    static QMutex mutex;
    static std::atomic<QOSControl *> single{nullptr};
    QOSControl *current = single.load(std::memory_order_acquire);
    if (!current) {
        QMutexLocker lock(&mutex);
        current = single.load(std::memory_order_relaxed);
        if (!current) {
            current = new QOSControl;
            single.store(current, std::memory_order_release);
        }
    }
    return current;
}

QOSControl::QOSControl()
{
    // Probe once whether this system lets a socket set its type-of-service byte.
    QUdpSocket probe;
    if (probe.bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        probe.setSocketOption(QAbstractSocket::TypeOfServiceOption, tosFor(kVoiceDscp));
        m_handle = probe.socketOption(QAbstractSocket::TypeOfServiceOption).toInt() == tosFor(kVoiceDscp);
    }
    if (m_handle)
        QLOG_DEBUG() << "QOSCreateHandle " << static_cast<void *>(this) << "Success";
    else
        QLOG_DEBUG() << "QOSCreateHandle Failed";
}

void QOSControl::mark(QAbstractSocket *socket, int dscp)
{
    socket->setSocketOption(QAbstractSocket::TypeOfServiceOption, tosFor(dscp));
}

quint32 QOSControl::addSocketToFlow(QAbstractSocket *socket, const QString &address, quint16 port)
{
    if (!m_handle || !socket)
        return 0;
    const QHostAddress destination(address);
    if (destination.protocol() != QAbstractSocket::IPv4Protocol || port == 0)
        return 0;
    Flow flow;
    flow.socket = socket;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        mark(socket, kVoiceDscp);
    } else {
        // An unconnected socket has no descriptor to mark yet; the monitor connects it right
        // after registering and waits for it on its own thread, where connected() is sent.
        flow.pending = connect(
            socket, &QAbstractSocket::connected, socket, [this, socket] { mark(socket, kVoiceDscp); },
            Qt::DirectConnection);
    }
    QMutexLocker lock(&m_flowsMutex);
    const quint32 id = m_nextFlowId++;
    m_flows.insert(id, flow);
    return id;
}

void QOSControl::removeSocketFromFlow(quint32 flowId)
{
    Flow flow;
    {
        QMutexLocker lock(&m_flowsMutex);
        flow = m_flows.take(flowId);
    }
    disconnect(flow.pending);
    if (flow.socket && flow.socket->state() == QAbstractSocket::ConnectedState)
        mark(flow.socket, 0);
}
