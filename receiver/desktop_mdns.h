#pragma once

// Receiver discovery: a thread of its own that broadcasts a fixed probe on UDP 48689 about every
// four seconds and turns every reply heard on that port into a DeviceInfo. The replies of one
// pass (about every 100 ms) travel to the GUI thread as one DeviceInfoList.

#include "deviceinfo.h"

#include <QHostAddress>
#include <QList>
#include <QThread>

#include <atomic>
#include <functional>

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
        std::function<QList<QHostAddress>()> probeTargets; // empty: the real broadcast targets
        std::function<quint32()> clock;                      // empty: milliseconds since boot
    };
    void setEndpoints(const Endpoints &endpoints); // before startSearch()

    // One pass of the loop on a bound socket, without its sleep: drains the pending replies into
    // one list (emitted when not empty) and sends a sweep when one is due. Returns the number of
    // milliseconds to sleep before the next pass (0 right after a sweep).
    int runPass(QUdpSocket &socket);
    // Binds a socket as the loop does.
    bool bindSocket(QUdpSocket &socket) const;

signals:
    void notifyResults(const DeviceInfoList &data);

protected:
    void run() override;

private:
    void sendSweep(QUdpSocket &socket);
    quint32 now() const;

    Endpoints m_endpoints;
    std::atomic<int> m_running{0};
    std::atomic<int> m_paused{0};
    bool m_swept = false;
    quint32 m_lastSweep = 0;
};
