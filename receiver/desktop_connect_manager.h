#pragma once

// Follows the receiver the user connected to: one TCP connection to its service port 8121,
// "getserverinfo" about once a second, the JSON answers turned into ConnectStatus codes, and the
// alternative cast address the receiver announces.

#include "connectstatus.h"
#include "foundation/ethread.h"
#include "serverinforules.h"

#include <QMutex>
#include <QString>

class desktop_connect_manager : public EThread
{
    Q_OBJECT

public:
    static constexpr quint16 kServicePort = 8121;
    static constexpr int kConnectTimeoutMs = 4000;
    static constexpr int kRequestIntervalMs = 1000;
    static constexpr int kReadWaitMs = 1000;
    static constexpr int kMissSleepMs = 100;
    static constexpr int kMaxMisses = 15;

    // ip: the receiver's dotted IPv4 address. No socket is made before start().
    explicit desktop_connect_manager(const QString &ip);
    ~desktop_connect_manager() override;

    // The address casting and the preview connect to: the receiver's alternative address when
    // it announced one on a subnet of this PC's adapters and its input source is neither 2 nor
    // 3, else the receiver's own address.
    // Any thread.
    QString getCastIp();
    QString receiverIp() const { return m_ip; }

signals:
    void report_status_signal(int code);

protected:
    void run() override;

private:
    void applyAnswer(const QByteArray &text);

    const QString m_ip;
    const quint16 m_port = kServicePort;
    QMutex m_stateMutex;  // guards m_state (written on the worker thread, read by getCastIp)
    ServerInfoState m_state;
};
