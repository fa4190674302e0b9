/*
 * Wraps Linux sockets for callers that hold descriptors as long long, where a negative value means
 * no socket. TCP connections are started without blocking and waited for in slices, so the caller
 * can give up in between. On the UDP side a caller opens a socket, waits for data and then fetches
 * a batch of datagrams in one call. Sockets opened here are non-blocking, stay so when returned,
 * and belong to the caller until closeSocket().
 */
#include "platform/netstack.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// Nothing needs starting here, so the wanted version is reported back as granted. Either pointer
// may be null.
bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor)
{
    if (gotMajor)
        *gotMajor = wantedMajor;
    if (gotMinor)
        *gotMinor = wantedMinor;
    return true;
}

// Stops at the first option that fails, and those set before it stay set. With 60, 10 and 5, a
// silent idle peer is given up after about 60 + 5 * 10 = 110 seconds.
bool setKeepAliveProbes(long long socketDescriptor, int idleSeconds, int intervalSeconds, int probes)
{
    if (socketDescriptor < 0)
        return false;
    const int fd = int(socketDescriptor);
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0
           && setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0
           && setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0
           && setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

// The address must be numeric IPv4 or IPv6; host names are not resolved and give -1. With an empty
// keepWaiting only the timeout or a result ends the wait.
long long connectTcp(const QString &address, unsigned short port, int timeoutMs, int checkEveryMs,
                     const std::function<bool()> &keepWaiting)
{
    sockaddr_storage peer{};
    socklen_t peerSize = 0;
    const QByteArray text = address.trimmed().toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&peer);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&peer);
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        peerSize = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        peerSize = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Interrupted, the attempt goes on in the background like one in progress; never connect()
    // again, which could start a second one.
    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), peerSize) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EINTR) {
        close(fd);
        return -1;
    }
    // With a zero or negative timeout the deadline is now, so only a connection that connect()
    // completes at once succeeds.
    const uint64_t deadline = monotonicMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    const int slice = checkEveryMs > 0 ? checkEveryMs : 100;
    for (;;) {
        const uint64_t now = monotonicMs();
        // Also keeps the unsigned deadline - now below from wrapping round.
        if (now >= deadline)
            break;
        pollfd waiting{fd, POLLOUT, 0};
        // With a timeout of 250 and a slice of 100 the waits are about 100, 100 and 50 ms, and
        // keepWaiting is asked after each.
        const int ready = poll(&waiting, 1, int(deadline - now < uint64_t(slice) ? deadline - now : slice));
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            // poll() reports a failed attempt as ready too; SO_ERROR tells the two apart.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return fd;
            break;  // refused, unreachable, reset
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (keepWaiting && !keepWaiting())
            break;
    }
    close(fd);
    return -1;
}

void closeSocket(long long socketDescriptor)
{
    if (socketDescriptor >= 0)
        close(int(socketDescriptor));
}

// Takes ipv4 and port in host byte order. Port 0 lets the system pick a free port, which needs no
// sharing.
long long openUserSharedUdpSocket(quint32 ipv4, quint16 port, int receiveBufferBytes, QString *error)
{
    auto failed = [error](const char *what, int fd) {
        // Saved first, since the calls below may change errno.
        const int code = errno;
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(code)));
        if (fd >= 0)
            ::close(fd);
        return -1LL;
    };
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed("socket", -1);
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return failed("SO_BROADCAST", fd);
    // Before the bind: the system checks the user when the socket joins the port's group.
    if (port != 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        return failed("SO_REUSEPORT", fd);
    if (receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);  // a wish
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(ipv4);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return failed("bind", fd);
    return fd;
}

int readWaitingDatagrams(long long socketDescriptor, char *buffer, int slotBytes, WaitingDatagram *datagrams, int count)
{
    constexpr int kMaxAtOnce = 64;
    // A larger count is cut to 64, so one call may leave datagrams waiting.
    count = qBound(0, count, kMaxAtOnce);
    if (socketDescriptor < 0 || slotBytes <= 0 || count == 0)
        return -1;
    mmsghdr messages[kMaxAtOnce];
    iovec pieces[kMaxAtOnce];
    sockaddr_in senders[kMaxAtOnce];
    for (int i = 0; i < count; ++i) {
        // The buffer must hold count * slotBytes bytes; with 2048-byte slots the third datagram
        // starts at 4096.
        pieces[i] = {buffer + qsizetype(i) * slotBytes, size_t(slotBytes)};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int got;
    do {
        got = ::recvmmsg(int(socketDescriptor), messages, unsigned(count), MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    // An empty queue is no error: 0 means nothing was waiting.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (int i = 0; i < got; ++i) {
        const bool ipv4 = messages[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in) && senders[i].sin_family == AF_INET;
        datagrams[i].sender = ipv4 ? ntohl(senders[i].sin_addr.s_addr) : 0;
        datagrams[i].senderPort = ipv4 ? ntohs(senders[i].sin_port) : 0;
        datagrams[i].size = int(qMin<unsigned>(messages[i].msg_len, unsigned(slotBytes)));
    }
    return got;
}

bool waitForDatagram(long long socketDescriptor, int ms)
{
    if (socketDescriptor < 0)
        return false;
    pollfd p{int(socketDescriptor), POLLIN, 0};
    int ready;
    do {
        // A negative time would make poll() wait forever, so it becomes 0, a check without
        // waiting.
        ready = ::poll(&p, 1, qMax(0, ms));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & POLLIN);
}

}  // namespace platform
