#include "platform/netstack.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor)
{
    if (gotMajor)
        *gotMajor = wantedMajor;
    if (gotMinor)
        *gotMinor = wantedMinor;
    return true;
}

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
    const uint64_t deadline = monotonicMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    const int slice = checkEveryMs > 0 ? checkEveryMs : 100;
    for (;;) {
        const uint64_t now = monotonicMs();
        if (now >= deadline)
            break;
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = poll(&waiting, 1, int(deadline - now < uint64_t(slice) ? deadline - now : slice));
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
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

}  // namespace platform
