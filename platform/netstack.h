#pragma once

#include <QString>

#include <functional>

namespace platform {

// Brings up the system's socket layer at the requested version (major, minor) and reports the
// version it gives. Sockets need no start-up here: it always succeeds with the version asked for.
// Returns false when the layer cannot be started.
bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor);

// Turns on TCP keep-alive probes for a connected socket: the first after idleSeconds without
// traffic, then every intervalSeconds, and the connection fails (the next read reports a timeout)
// when `probes` in a row go unanswered. A peer that vanished without closing (its link went down)
// is thus noticed within idle + interval x probes seconds. False when the system refuses.
bool setKeepAliveProbes(long long socketDescriptor, int idleSeconds, int intervalSeconds, int probes);

// One TCP connection attempt to address (IPv4 or IPv6 text) on port: a single connect(), so the
// peer sees one SYN per attempt (Qt's sockets try every address twice, which a refusing peer
// sees as two attempts). Waits up to timeoutMs; keepWaiting (when set) is asked every
// checkEveryMs and false abandons the attempt. The connected socket's descriptor (non-blocking,
// close-on-exec) for the caller to adopt, e.g. with QAbstractSocket::setSocketDescriptor; -1
// when the attempt was refused, failed, timed out or was abandoned (nothing is left open then).
long long connectTcp(const QString &address, unsigned short port, int timeoutMs, int checkEveryMs,
                     const std::function<bool()> &keepWaiting = {});

// Closes a socket descriptor that connectTcp gave and nothing adopted.
void closeSocket(long long socketDescriptor);

}  // namespace platform
