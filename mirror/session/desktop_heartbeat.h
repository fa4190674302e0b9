#pragma once

#include "mirror/desktop_thread.h"

#include <QString>

#include <atomic>

class QTcpSocket;

// The keep-alive: a second connection to the receiver, on TCP 51060, for as long as the PC is
// connected to it, casting or not. About every 500 ms it sends an OPTIONS request with the PC's
// host name and whether it is casting, and reads the answer, which may carry the receiver's
// command (start, stop, pause). Start and stop go out as signalCmdFromReceiver(34 / 35).
// When the receiver stops answering it connects again; nobody else is told. A receiver that
// refuses the connection is tried again once a second (one connection attempt each time).
class desktop_heartbeat : public desktop_thread
{
    Q_OBJECT

public:
    explicit desktop_heartbeat(const QString &ip);
    ~desktop_heartbeat() override;

    // From the GUI thread: true while casting (the "Status" header).
    void setStatus(bool mirroring);
    int status() const { return m_status.load(); }

    // The next request's CSeq; only before start().
    void setRequestCounter(quint16 value) { m_counter = value; }

    // One exchange on a connected socket: 0 when an answer came, negative otherwise.
    int HeartBeat(QTcpSocket *socket);

    static constexpr quint16 kPort = 51060;

signals:
    void signalCmdFromReceiver(int cmd);

public slots:
    void run() override;

protected:
    // The "Name" header: the PC's host name.
    virtual QString localName() const;
    // Connects the socket to the receiver with one attempt (one SYN) and waits up to 1000 ms for
    // it (less once a stop is asked); a refusal ends the wait at once.
    virtual bool connectToReceiver(QTcpSocket *socket);

private:
    // Waits for bytes on the socket for up to timeoutMs, in short slices so a stop is not held up.
    bool waitForBytes(QTcpSocket *socket, int timeoutMs);
    // Sleeps up to ms while the loop is to keep running (a stop ends the sleep).
    void pause(int ms);

    std::atomic<int> m_status{0};
    QString m_ip;
    quint16 m_counter = 0;
};
