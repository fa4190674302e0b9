#pragma once

#include "ethread.h"

#include <QString>

// Watches a receiver's service port with a heartbeat and reports whether it is reachable:
// status 405 once connected, 402 when it cannot connect, 404 when the receiver went away.
class DeviceOnlineMonitor : public EThread
{
    Q_OBJECT

public:
    explicit DeviceOnlineMonitor(const QString &address);
    ~DeviceOnlineMonitor() override;

    static const quint16 kServicePort = 8121;
    static const int kConnectTimeoutMs = 6000;
    static const int kAnswerWaitMs = 200;
    static const int kPauseMs = 100;
    static const int kMaxMisses = 20;

    enum Status { kStatusConnectFailed = 402, kStatusOffline = 404, kStatusOnline = 405 };

signals:
    void status(int code);

protected:
    void run() override;

private:
    QString m_address;
    quint32 m_flowId = 0;
};
