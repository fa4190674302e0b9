#include "desktop_mdns.h"

#include "discoveryrules.h"
#include "foundation/clock.h"
#include "foundation/networkinfo.h"
#include "foundation/qslog/qslog.h"

#include "platform/netstack.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {
// A flood of datagrams must not keep one pass from ending: the rest waits for the next pass.
constexpr int kMaxDatagramsPerPass = 4096;
constexpr int kMaxDatagramBytes = 65536;  // more than any UDP datagram holds
constexpr int kDatagramsPerRead = 16;
}  // namespace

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
    return (m_endpoints.clock ? *m_endpoints.clock : Clock::system()).tickCount();
}

bool desktop_mdns::bindSocket(QUdpSocket &socket)
{
    bool isIpv4 = false;
    const quint32 address = m_endpoints.bindAddress.toIPv4Address(&isIpv4);
    QString error = QStringLiteral("not an IPv4 address");
    const qintptr fd =
        isIpv4 ? qintptr(platform::openUserSharedUdpSocket(address, m_endpoints.bindPort, kReceiveBufferBytes, &error))
               : -1;
    if (fd >= 0 && !socket.setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        error = socket.errorString();
        platform::closeSocket(fd);
    } else if (fd >= 0) {
        m_bindFailureLogged = false;
        return true;
    }
    if (!m_bindFailureLogged) {
        QLOG_WARN() << "desktop_mdns: cannot listen on UDP port" << m_endpoints.bindPort << "of"
                    << m_endpoints.bindAddress.toString() << "(" << error
                    << "); another program or user holds it, and no receiver can be found until it is free";
        m_bindFailureLogged = true;
    }
    return false;
}

void desktop_mdns::sendSweep(QUdpSocket &socket)
{
    static const QByteArray probe = discovery::probe();
    const QList<QHostAddress> targets = m_endpoints.probeTargets
                                            ? m_endpoints.probeTargets()
                                            : discovery::probeTargets(QNetworkInterface::allInterfaces());
    for (const QHostAddress &target : targets) {
        socket.writeDatagram(probe, target, m_endpoints.probePort);  // errors are not looked at
        socket.flush();
    }
}

void desktop_mdns::readSubnets()
{
    m_ownSubnets = adapterrules::OwnSubnetTest(m_endpoints.subnets ? m_endpoints.subnets() : ownIpv4Subnets());
    m_subnetsRead = true;
}

void desktop_mdns::drain(QUdpSocket &socket)
{
    if (!m_subnetsRead)
        readSubnets();
    // Many datagrams a system call, into a buffer kept for the thread, and no allocation for a
    // datagram that is refused: under a flood every cost a datagram counts, or the socket's buffer
    // overflows and the receivers' replies are dropped with the flood.
    m_buffer.resize(kDatagramsPerRead * kMaxDatagramBytes);
    m_read.resize(kDatagramsPerRead);
    const qintptr fd = socket.socketDescriptor();
    for (int n = 0; n < kMaxDatagramsPerPass;) {
        const int got =
            platform::readWaitingDatagrams(fd, m_buffer.data(), kMaxDatagramBytes, m_read.data(), kDatagramsPerRead);
        if (got <= 0)
            break;
        n += got;
        for (int i = 0; i < got; ++i) {
            const platform::WaitingDatagram &d = m_read.at(i);
            if (!m_ownSubnets.contains(d.sender))
                continue;
            // Every datagram counts, a reply or not: a host that sends junk is as noisy as one
            // that sends names.
            const int replies = m_replies.note(d.sender);
            if (m_pass.refusesUnseen(d.sender, replies))
                continue;
            const QByteArray datagram =
                QByteArray::fromRawData(m_buffer.constData() + qsizetype(i) * kMaxDatagramBytes, d.size);
            if (auto info = discovery::parseReply(datagram, QHostAddress(d.sender))) {
                info->replies = replies;
                m_pass.add(*info, d.sender);
            }
        }
    }
}

void desktop_mdns::readFor(QUdpSocket &socket, int ms)
{
    QElapsedTimer waited;
    waited.start();
    for (qint64 left = ms; left > 0 && m_running && !m_paused; left = ms - waited.elapsed()) {
        if (platform::waitForDatagram(socket.socketDescriptor(), int(left)))
            drain(socket);
    }
}

int desktop_mdns::runPass(QUdpSocket &socket)
{
    drain(socket);
    if (!m_pass.isEmpty())
        post(m_pass.take());

    if (discovery::sweepDue(m_swept, m_lastSweep, now(), kSweepIntervalMs)) {
        // Nothing is logged per sweep: the replies left out are mostly the PC's own probes
        // echoed back, and a line every few seconds reads as a fault.
        readSubnets();
        m_replies.nextSweep();
        sendSweep(socket);
        m_lastSweep = now();
        m_swept = true;
        return 0;
    }
    return kPassSleepMs;
}

void desktop_mdns::post(DeviceInfoList list)
{
    QMutexLocker lock(&m_mailboxLock);
    for (const DeviceInfo &info : qAsConst(list))
        m_mailbox.add(info);  // past the cap a record is left out
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &desktop_mdns::deliver, Qt::QueuedConnection);
}

void desktop_mdns::deliver()
{
    DeviceInfoList list;
    {
        QMutexLocker lock(&m_mailboxLock);
        list = m_mailbox.take();
        m_deliveryPosted = false;
    }
    if (!list.isEmpty())
        emit notifyResults(list);
}

void desktop_mdns::run()
{
    QUdpSocket socket;
    // A failed bind leaves the loop running, hearing nothing and sending nothing: no receiver is
    // found. The bind is tried again about as often as a sweep would go out.
    bool bound = bindSocket(socket);
    quint32 lastBindTry = now();
    m_swept = false;
    while (m_running) {
        if (m_paused) {
            msleep(kPausedSleepMs);
            continue;
        }
        if (!bound) {
            if (quint32(now() - lastBindTry) > kSweepIntervalMs) {
                bound = bindSocket(socket);
                lastBindTry = now();
            }
            if (!bound) {
                msleep(kPassSleepMs);
                continue;
            }
        }
        if (const int waitMs = runPass(socket))
            readFor(socket, waitMs);
    }
}
