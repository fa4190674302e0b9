#include "platform/netstack.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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

} // namespace platform
