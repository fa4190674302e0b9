#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QTcpSocket;

// The stop channel: a thread of its own with a TCP connection to the receiver's port 52030, on
// which the receiver tells that its user ended the cast ("STOP_MIRROR", "INTERRUPT_MIRROR").
// The PC never writes on it. The running flag drops on such a word and never comes back; the
// next cast makes a new channel. Made and deleted on the GUI thread; it starts itself.
class MirrorStateManager : public QThread
{
    Q_OBJECT

public:
    explicit MirrorStateManager(const QString &ip);
    ~MirrorStateManager() override;

    // 1 until the receiver has sent a stop word; read from any thread.
    int runningFlag() const { return m_running.load(); }

    static constexpr int kPort = 52030;

signals:
    void SignalStateMessag(const QString &cmd);

public slots:
    void getMessage();
    void dealStateMessage(const QString &cmd);

protected:
    void run() override;

private:
    std::atomic<int> m_running{1};
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_ip;
    int m_port = kPort;
    // The end of the previous read, so a word cut across two reads is still found (this thread).
    QString m_carry;
};
