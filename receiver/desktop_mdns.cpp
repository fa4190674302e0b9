#include "desktop_mdns.h"

#include "discoveryrules.h"

#include <QNetworkInterface>
#include <QUdpSocket>

#include <chrono>

namespace {
// A flood of datagrams must not keep one pass from ending: the rest waits for the next pass.
constexpr int kMaxDatagramsPerPass = 4096;
} // namespace

desktop_mdns::desktop_mdns()
{
    registerDeviceInfoTypes();
}

desktop_mdns::~desktop_mdns()
{
    stopSearch();
}

void desktop_mdns::setEndpoints(const Endpoints &endpoints)
{
    m_endpoints = endpoints;
}

void desktop_mdns::startSearch()
{
    m_running = 1;
    start(QThread::InheritPriority);
}

void desktop_mdns::pauseSearch(bool pause)
{
    m_paused = pause ? 1 : 0;
}

void desktop_mdns::stopSearch()
{
    m_running = 0;
    wait();
}

quint32 desktop_mdns::now() const
{
    if (m_endpoints.clock)
        return m_endpoints.clock();
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool desktop_mdns::bindSocket(QUdpSocket &socket) const
{
    return socket.bind(m_endpoints.bindAddress, m_endpoints.bindPort,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

void desktop_mdns::sendSweep(QUdpSocket &socket)
{
    static const QByteArray probe = discovery::probe();
    const QList<QHostAddress> targets = m_endpoints.probeTargets
        ? m_endpoints.probeTargets()
        : discovery::probeTargets(QNetworkInterface::allInterfaces());
    for (const QHostAddress &target : targets) {
        socket.writeDatagram(probe, target, m_endpoints.probePort); // errors are not looked at
        socket.flush();
    }
}

int desktop_mdns::runPass(QUdpSocket &socket)
{
    DeviceInfoList list;
    for (int n = 0; n < kMaxDatagramsPerPass && socket.hasPendingDatagrams(); ++n) {
        const qint64 size = socket.pendingDatagramSize();
        QByteArray buffer(int(qBound<qint64>(0, size, 65536)), '\0');
        QHostAddress sender;
        const qint64 got = socket.readDatagram(buffer.data(), buffer.size(), &sender);
        if (got < 0)
            break;
        buffer.truncate(int(got));
        if (const auto info = discovery::parseReply(buffer, sender))
            list.append(*info);
    }
    if (!list.isEmpty())
        emit notifyResults(list);

    if (discovery::sweepDue(m_swept, m_lastSweep, now(), kSweepIntervalMs)) {
        sendSweep(socket);
        m_lastSweep = now();
        m_swept = true;
        return 0;
    }
    return kPassSleepMs;
}

void desktop_mdns::run()
{
    QUdpSocket socket;
    bindSocket(socket); // a failed bind leaves the loop running: no receiver is found
    m_swept = false;
    while (m_running) {
        if (m_paused) {
            msleep(kPausedSleepMs);
            continue;
        }
        if (const int sleepMs = runPass(socket))
            msleep(sleepMs);
    }
}
