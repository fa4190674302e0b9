#pragma once

#include <QString>
#include <QtGlobal>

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

// Closes a socket descriptor (from connectTcp or openUserSharedUdpSocket) that nothing adopted.
void closeSocket(long long socketDescriptor);
// A UDP socket bound to an IPv4 address and port that only this user's sockets can share. The
// port is shared through port reuse (SO_REUSEPORT), which the system grants only among sockets
// of one user, and never through address reuse (SO_REUSEADDR, what Qt's ShareAddress and
// ReuseAddressHint ask for), which has no such check for UDP: any user could bind the port beside
// it and be handed the datagrams. Port 0 takes a free port of its own, shared with nobody.
// Broadcasts may be sent from it; receiveBufferBytes asks for room for that much waiting data
// (the system may give less). Returns the descriptor, non-blocking and closed on exec, for
// QUdpSocket::setSocketDescriptor; -1, with *error, when the port is held by a socket it may not
// share with (another user's, or one bound with address reuse) or the socket cannot be made.
long long openUserSharedUdpSocket(quint32 ipv4, quint16 port, int receiveBufferBytes, QString *error);

// One datagram of those read at once (readWaitingDatagrams).
struct WaitingDatagram
{
    quint32 sender = 0;  // IPv4, host order
    quint16 senderPort = 0;
    int size = 0;  // the bytes kept (at most the slot's size)
};

// Reads up to `count` datagrams waiting on an IPv4 UDP socket with one system call and without
// waiting: datagram i into buffer + i * slotBytes (cut to slotBytes when longer), its sender and
// size into datagrams[i]. Returns how many were read: 0 when none waits, -1 on an error. Made for
// a flood, where a system call and an allocation per datagram leave the socket's buffer to
// overflow.
int readWaitingDatagrams(long long socketDescriptor, char *buffer, int slotBytes, WaitingDatagram *datagrams,
                         int count);

// Waits up to ms milliseconds for a datagram on the socket; true when one is there to read.
bool waitForDatagram(long long socketDescriptor, int ms);

}  // namespace platform
