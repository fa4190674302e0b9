#pragma once

// A LAN of the test's own: two network namespaces made for it and joined by a veth pair, the PC
// side (10.77.0.1/24 on "pc0", loopback up) and the LAN side (10.77.0.2 to 10.77.0.9/24 on
// "lan0", 10.78.0.5/24 too: a host on a network the PC has no adapter in). While the fixture
// lives, the calling thread is on the PC side: sockets it makes and threads it starts are there,
// and so are the adapters that the code under test finds. onLan() runs a piece of the test on the
// LAN side; what it makes there (sockets, threads and their sockets) stays there. Nothing made
// here can reach the lab's networks or the machine's, and it all goes when the last socket does.
// Needs root (the lab runs the suites as root); without it, up() says why.
//
//     PrivateLan lan;
//     QVERIFY2(lan.up(), qPrintable(lan.errorString()));
//     const int fd = lan.onLan([] { return boundUdpSocket("10.77.0.3"); });

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class PrivateLan
{
public:
    static constexpr const char *kPcAddress = "10.77.0.1";
    static constexpr int kFirstHost = 2;  // 10.77.0.2 ...
    static constexpr int kLastHost = 9;   // ... to 10.77.0.9 on the LAN side
    static constexpr const char *kForeignHost = "10.78.0.5";

    static QString host(int n) { return QStringLiteral("10.77.0.%1").arg(n); }

    PrivateLan() = default;
    PrivateLan(const PrivateLan &) = delete;
    PrivateLan &operator=(const PrivateLan &) = delete;
    ~PrivateLan()
    {
        if (m_original >= 0 && ::setns(m_original, CLONE_NEWNET) != 0)
            qFatal("PrivateLan: cannot return to the test's network namespace: %s", std::strerror(errno));
        for (int fd : {m_original, m_pc, m_lan}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Makes both sides and moves the calling thread to the PC side.
    bool up()
    {
        m_original = openOwnNamespace();
        if (m_original < 0)
            return fail(QStringLiteral("the test's namespace"));
        if (::unshare(CLONE_NEWNET) != 0)
            return fail(QStringLiteral("unshare (needs root)"));
        m_lan = openOwnNamespace();
        if (m_lan < 0 || ::unshare(CLONE_NEWNET) != 0)
            return fail(QStringLiteral("the LAN side"));
        m_pc = openOwnNamespace();
        if (m_pc < 0)
            return fail(QStringLiteral("the PC side"));
        const QString lanPath = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_lan);
        // Neighbours are written in: a burst sent before an address is resolved would be cut to
        // the few datagrams the system holds while it asks.
        const QString pcMac = QStringLiteral("02:77:00:00:00:01"), lanMac = QStringLiteral("02:77:00:00:00:02");
        if (!run({"ip", "link", "add", "pc0", "address", pcMac, "type", "veth", "peer", "name", "lan0", "address",
                  lanMac, "netns", lanPath})
            || !run({"ip", "link", "set", "lo", "up"})
            || !run({"ip", "addr", "add", QStringLiteral("%1/24").arg(kPcAddress), "brd", "+", "dev", "pc0"})
            || !run({"ip", "link", "set", "pc0", "up"})
            || !run({"ip", "route", "add", "255.255.255.255/32", "dev", "pc0"}))
            return false;
        const QStringList onLanSide{"nsenter", QStringLiteral("--net=") + lanPath};
        for (int n = kFirstHost; n <= kLastHost; ++n) {
            if (!run(onLanSide + QStringList{"ip", "addr", "add", host(n) + QStringLiteral("/24"), "dev", "lan0"})
                || !run({"ip", "neigh", "replace", host(n), "lladdr", lanMac, "dev", "pc0", "nud", "permanent"}))
                return false;
        }
        return run(onLanSide
                   + QStringList{"ip", "addr", "add", QStringLiteral("%1/24").arg(kForeignHost), "dev", "lan0"})
               && run(onLanSide
                      + QStringList{"ip", "neigh", "replace", kPcAddress, "lladdr", pcMac, "dev", "lan0", "nud",
                                    "permanent"})
               && run(onLanSide + QStringList{"ip", "link", "set", "lo", "up"})
               && run(onLanSide + QStringList{"ip", "link", "set", "lan0", "up"});
    }
    QString errorString() const { return m_error; }

    // Runs fn with the calling thread on the LAN side, then back on the PC side.
    template <class Fn>
    auto onLan(Fn fn) -> decltype(fn())
    {
        struct Back
        {
            int pc;
            ~Back()
            {
                if (::setns(pc, CLONE_NEWNET) != 0)
                    qFatal("PrivateLan: cannot return to the PC side: %s", std::strerror(errno));
            }
        };
        if (::setns(m_lan, CLONE_NEWNET) != 0)
            qFatal("PrivateLan: cannot enter the LAN side: %s", std::strerror(errno));
        Back back{m_pc};
        return fn();
    }

    // A UDP socket bound to address:port (0: any free port) in the calling thread's namespace, for
    // QUdpSocket::setSocketDescriptor; -1 when it cannot be made.
    static int boundUdpSocket(const QString &address, quint16 port = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    static int openOwnNamespace() { return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC); }

    bool run(const QStringList &command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    bool fail(const QString &what)
    {
        m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    int m_original = -1;
    int m_pc = -1;
    int m_lan = -1;
    QString m_error;
};
