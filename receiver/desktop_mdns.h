#pragma once

// Receiver discovery: a thread of its own that broadcasts a fixed probe on UDP 48689 about every
// four seconds and turns every reply heard on that port from another host on the PC's own subnets
// into a DeviceInfo. The port is shared only with this user's own sockets. Replies are read as
// they come; those of one pass (about every 100 ms) keep one record per sender address, the
// newest, each with the number of replies its sender sent in the sweep (DeviceInfo::replies); they
// travel to the GUI thread as one DeviceInfoList. Lists are coalesced: while one delivery waits in
// the GUI thread's queue, later passes join it instead of queueing another.

#include "foundation/adapterrules.h"
#include "deviceinfo.h"
#include "platform/netstack.h"
#include "discoveryrules.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>

class Clock;
class QUdpSocket;

class desktop_mdns : public QThread
{
    Q_OBJECT

public:
    static constexpr quint16 kDiscoveryPort = 48689;
    // A sweep goes out when more than this many milliseconds passed since the last one.
    static constexpr quint32 kSweepIntervalMs = 4000;
    static constexpr int kPassSleepMs = 100;
    static constexpr int kPausedSleepMs = 20;
    // Sender addresses per delivery; replies from further addresses wait for a later one, unless
    // they are quiet and a noisy sender can make room (discovery::SenderBatch).
    static constexpr int kMaxSenders = 64;
    // Room asked for replies waiting to be read, so a burst does not push a receiver's reply out.
    static constexpr int kReceiveBufferBytes = 1024 * 1024;

    desktop_mdns();
    // Ends the loop and waits for it, so the object can be deleted while discovery runs.
    ~desktop_mdns() override;

    // Sets running and starts the thread; discovery then runs until stopSearch() or deletion.
    void startSearch();
    // While paused the loop neither reads replies nor sends probes.
    void pauseSearch(bool pause);
    // Clears running and waits for the loop to end.
    void stopSearch();

    // Where the loop binds and where its probes go. The defaults are the real ones: any IPv4
    // address, port 48689, 255.255.255.255 and every interface's broadcast address. Tests point
    // them at loopback addresses and drive passes with their own clock.
    struct Endpoints
    {
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 bindPort = kDiscoveryPort;
        quint16 probePort = kDiscoveryPort;
        std::function<QList<QHostAddress>()> probeTargets;  // empty: the real broadcast targets
        const Clock *clock = nullptr;                       // null: the system's; outlives the loop
        // The subnets replies are taken from; empty: those of the PC's adapters, read anew at
        // every sweep.
        std::function<QVector<adapterrules::Subnet>()> subnets;
    };
    void setEndpoints(const Endpoints &endpoints);  // before startSearch()

    // One pass of the loop on a bound socket, without its wait: drains the pending replies into
    // the pass's list and hands it to the object's thread (notifyResults is emitted there, from
    // its event loop, unless a delivery is already waiting: then the list joins that one), and
    // sends a sweep when one is due. Returns the number of milliseconds to wait before the next
    // pass (0 right after a sweep); the loop reads replies as they come meanwhile (readFor).
    int runPass(QUdpSocket &socket);
    // Reads replies into the next pass's list as they arrive, for up to ms milliseconds, so that a
    // flood filling the socket's buffer between passes cannot crowd out a receiver's reply.
    void readFor(QUdpSocket &socket, int ms);
    // Binds a socket as the loop does: the bind address and port, shared only with this user's
    // sockets (platform::openUserSharedUdpSocket). When the port is held by someone else the
    // bind fails and one log line names the port (once, until a bind succeeds again).
    bool bindSocket(QUdpSocket &socket);

signals:
    // Emitted on the thread the object lives in (the GUI thread), never with an empty list.
    void notifyResults(const DeviceInfoList &data);

protected:
    void run() override;

private:
    void drain(QUdpSocket &socket);
    void sendSweep(QUdpSocket &socket);
    quint32 now() const;
    void readSubnets();
    void post(DeviceInfoList list);
    void deliver();

    Endpoints m_endpoints;
    std::atomic<int> m_running{0};
    std::atomic<int> m_paused{0};
    bool m_swept = false;
    quint32 m_lastSweep = 0;
    adapterrules::OwnSubnetTest m_ownSubnets;  // whom replies are taken from
    bool m_subnetsRead = false;
    bool m_bindFailureLogged = false;
    discovery::ReplyCounter m_replies;           // per sender, this sweep and the last
    discovery::SenderBatch m_pass{kMaxSenders};  // the pass being read
    QByteArray m_buffer;                         // the datagrams of one read
    QVector<platform::WaitingDatagram> m_read;   // and who sent them

    // The deliveries' mailbox, shared with the object's thread.
    QMutex m_mailboxLock;
    discovery::SenderBatch m_mailbox{kMaxSenders};
    bool m_deliveryPosted = false;
};
