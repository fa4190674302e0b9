#pragma once

// Binds a UDP socket to a port that the client's discovery may hold on every address of the same
// namespace (a suite running beside this one): the client shares 48689 only through port reuse,
// which the system allows among one user's sockets, so a peer of the tests binds its address of
// that port the same way. The suites all run as one user.

#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// False, with *why when given, when the port is held by a socket it may not share with.
inline bool bindBesideDiscovery(QUdpSocket &socket, const QHostAddress &address, quint16 port, QString *why = nullptr)
{
    auto failed = [why](const QString &what, int fd) {
        if (why)
            *why = what;
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    bool isIpv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return failed(QStringLiteral("not an IPv4 address"), -1);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)), -1);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(v4);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)), fd);
    if (!socket.setSocketDescriptor(fd, QAbstractSocket::BoundState))
        return failed(socket.errorString(), fd);
    return true;
}
