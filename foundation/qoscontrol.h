#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>

class QAbstractSocket;

// Marks the packets of registered sockets as voice traffic (DSCP 46, "expedited forwarding").
// One instance per process, made on first use and never deleted.
class QOSControl : public QObject
{
    Q_OBJECT

public:
    static QOSControl *instance();

    // Registers a socket whose flow goes to address:port (IPv4). The marking is applied as soon
    // as the socket is connected. Returns the flow id, 0 when nothing can be marked.
    quint32 addSocketToFlow(QAbstractSocket *socket, const QString &address, quint16 port);
    void removeSocketFromFlow(quint32 flowId);

    static const int kVoiceDscp = 46;

private:
    QOSControl();
    void mark(QAbstractSocket *socket, int dscp);

    bool m_handle = false;  // whether sockets can be marked at all
    QMutex m_flowsMutex;
    quint32 m_nextFlowId = 1;
    struct Flow
    {
        QPointer<QAbstractSocket> socket;
        QMetaObject::Connection pending;
    };
    QHash<quint32, Flow> m_flows;
};
