#pragma once

#include "ethread.h"

#include <QMutex>
#include <QString>

// Measures the round-trip time to a receiver with the system's ping, about once a second, and
// reports the larger of every two samples.
class NetworkMonitor : public EThread
{
    Q_OBJECT

public:
    NetworkMonitor();
    ~NetworkMonitor() override;

    // The receiver to measure; also resets the largest delay and notes the local address.
    void setTargetAddress(const QString &address);
    QString localAddress() const;

    // The round-trip time in ms in one ping's output, or -1 when it holds none.
    static int parsePingDelay(const QString &output);
    // The arguments of one ping to target, or none when target is not an address.
    static QStringList pingArguments(const QString &target);

    static const int kSampleIntervalMs = 1000;
    static const int kNoAnswerMs = 3000;

signals:
    void EventNetworkDelay(int delayMs);

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QString m_target;
    QString m_local;
    int m_maxDelay = 0;
};
