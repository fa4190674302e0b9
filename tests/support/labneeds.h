#pragma once

// What a suite needs of the lab (tests/lab/README.md), checked in main() before the application
// and QTest::qExec: where something is missing the suite runs no case, says what is missing and
// exits with kSkipExitCode, which ctest reports as skipped (the suite's CMake file calls
// norvalt_needs_lab) and which fails a run of `./dev test`. A suite never passes by skipping the
// cases the lab is there for.
//
//     NORVALT_LAB_MAIN(TestX, labneeds::kSound)                      // for QTEST_MAIN
//     NORVALT_LAB_GUILESS_MAIN(TestX, labneeds::kReceiverSide)       // for QTEST_GUILESS_MAIN
//     int main(int argc, char **argv) { NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay) ... }

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace labneeds {

enum Need : unsigned {
    kDisplay = 1u << 0,       // the lab's X display (DISPLAY)
    kSound = 1u << 1,         // the lab's PulseAudio (PULSE_SERVER, its socket there)
    kReceiverSide = 1u << 2,  // the receiver's namespace (NORVALT_LAB_RX_NS), for LabReceiver
    kNetwork = 1u << 3,       // the lab's link: NORVALT_LAB_PC_NS, NORVALT_LAB_PC_IP, NORVALT_LAB_RX_IP
    kSystemBus = 1u << 4,     // the lab's private system bus (DBUS_SYSTEM_BUS_ADDRESS)
    kNamespaces = 1u << 5,    // the right to make network namespaces of the test's own
};

constexpr int kSkipExitCode = 77;

namespace detail {
inline bool isSet(const char *name)
{
    return !qgetenv(name).isEmpty();
}

inline bool soundServerThere()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (server.startsWith("unix:"))
        return QFileInfo::exists(QString::fromLocal8Bit(server.mid(5)));
    return !server.isEmpty();
}

// Tries in a child process, so the caller's own namespace stays as it is.
inline bool canMakeNamespaces()
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace detail

// What of the needs is missing, one text each; empty when everything is there.
inline QStringList missing(unsigned needs)
{
    QStringList out;
    if ((needs & kDisplay) && !detail::isSet("DISPLAY"))
        out << QStringLiteral("an X display (DISPLAY)");
    if ((needs & kSound) && !detail::soundServerThere())
        out << QStringLiteral("the sound server (PULSE_SERVER)");
    if ((needs & kReceiverSide) && !detail::isSet("NORVALT_LAB_RX_NS"))
        out << QStringLiteral("the receiver's namespace (NORVALT_LAB_RX_NS)");
    if ((needs & kNetwork)
        && !(detail::isSet("NORVALT_LAB_PC_NS") && detail::isSet("NORVALT_LAB_PC_IP")
             && detail::isSet("NORVALT_LAB_RX_IP")))
        out << QStringLiteral("the lab's network (NORVALT_LAB_PC_NS, NORVALT_LAB_PC_IP, NORVALT_LAB_RX_IP)");
    if ((needs & kSystemBus) && !detail::isSet("DBUS_SYSTEM_BUS_ADDRESS"))
        out << QStringLiteral("the lab's system bus (DBUS_SYSTEM_BUS_ADDRESS)");
    if ((needs & kNamespaces) && !detail::canMakeNamespaces())
        out << QStringLiteral("the right to make network namespaces");
    return out;
}

// 0 when everything the suite needs is there; otherwise says what is missing and gives the code
// the suite exits with.
inline int skipCode(unsigned needs, const char *program)
{
    const QStringList gone = missing(needs);
    if (gone.isEmpty())
        return 0;
    std::fprintf(stderr, "%s: skipped, needs the lab (tests/lab/run-in-lab): missing %s\n", program,
                 gone.join(QStringLiteral("; ")).toLocal8Bit().constData());
    return kSkipExitCode;
}

}  // namespace labneeds

// The first line of a suite's own main().
#define NORVALT_SKIP_OUTSIDE_LAB(needs)                                                                                \
    if (const int labSkipCode = labneeds::skipCode((needs), argv[0]))                                                  \
        return labSkipCode;

// QTEST_MAIN and QTEST_GUILESS_MAIN with the check first; QTEST_MAIN's application needs the
// display as well.
#define NORVALT_LAB_MAIN(TestObject, needs)                                                                            \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        NORVALT_SKIP_OUTSIDE_LAB((needs) | labneeds::kDisplay)                                                         \
        QTEST_MAIN_IMPL(TestObject)                                                                                    \
    }
#define NORVALT_LAB_GUILESS_MAIN(TestObject, needs)                                                                    \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        NORVALT_SKIP_OUTSIDE_LAB(needs)                                                                                \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
