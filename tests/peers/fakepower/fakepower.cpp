// fakepower
//
// Owns org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS) and
// org.freedesktop.ScreenSaver on the session bus (DBUS_SESSION_BUS_ADDRESS) and serves:
//   /org/freedesktop/login1        org.freedesktop.login1.Manager.Inhibit(ssss) -> h
//                                  the lock lasts until every copy of the descriptor is closed
//   /org/freedesktop/ScreenSaver   org.freedesktop.ScreenSaver.Inhibit(ss) -> u, UnInhibit(u)
//   /fakepower (system bus)        fakepower.Control:
//       State() -> (u sleepLocks, u cookies, u inhibitCalls, s lastWhat, s lastMode)
//       SetStalled(b)              while true, Inhibit calls get no answer at all
// Prints "ready" on standard output once both names are owned; exits 2 if they cannot be.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QSet>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A single instance on main's stack is shared by reference with the three bus objects, so a call
// on one bus shows up in what Control reports on the other.
struct State
{
    QSet<int> lockFds;  // our read ends; EOF means the holder let go
    QSet<uint> cookies;
    // Cookies run 7, 8, 9 and so on. Starting above zero keeps 0, which toUInt() yields for a
    // missing argument, from matching a cookie in use.
    uint nextCookie = 7;
    // Counts the Inhibit calls of both services together, including those left unanswered while
    // stalled.
    uint inhibitCalls = 0;
    QString lastWhat;
    QString lastMode;
    bool stalled = false;
};

class Login1 : public QDBusVirtualObject
{
public:
    explicit Login1(State &state) : state(state) {}
    QString introspect(const QString &) const override { return QString(); }

    // Returning false lets QtDBus answer with its own error; returning true means the call is
    // dealt with, even if no reply was sent.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager")
            || message.member() != QLatin1String("Inhibit"))
            return false;
        ++state.inhibitCalls;
        // The call is counted first, so a test can see that it arrived. No reply goes out, which
        // leaves the caller waiting until its own timeout, and lastWhat and lastMode keep their
        // earlier values.
        if (state.stalled)
            return true;
        // The signature is four strings, of which the first and the last are recorded. value()
        // gives an empty string instead of failing when a call has fewer arguments.
        const QVariantList args = message.arguments();
        state.lastWhat = args.value(0).toString();
        state.lastMode = args.value(3).toString();
        int fds[2];
        // Close-on-exec keeps both ends out of child processes; an inherited write end would hold
        // the lock open after the client let go.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("pipe")));
            return true;
        }
        const int readEnd = fds[0];
        state.lockFds.insert(readEnd);
        // The read end becomes readable on data and on end of file alike, so the handler has to
        // read to tell them apart. A byte written by the holder is swallowed and the lock stays; a
        // result of 0 means that the last write end is closed.
        auto *notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier, readEnd] {
            char c;
            if (::read(readEnd, &c, 1) <= 0) {
                state.lockFds.remove(readEnd);
                // Watching stops before the descriptor is closed, because its number may be reused
                // at once. Deletion is deferred since this code runs inside the notifier's own
                // signal.
                notifier->setEnabled(false);
                notifier->deleteLater();
                ::close(readEnd);
            }
        });
        // The client gets the write end. The copy in this process has to be closed afterwards, or
        // end of file would never reach the notifier.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]);  // the reply holds its own copy
        return true;
    }

private:
    State &state;
};

class ScreenSaver : public QDBusVirtualObject
{
public:
    explicit ScreenSaver(State &state) : state(state) {}
    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver"))
            return false;
        if (message.member() == QLatin1String("Inhibit")) {
            ++state.inhibitCalls;
            if (state.stalled)
                return true;
            const uint cookie = state.nextCookie++;
            state.cookies.insert(cookie);
            connection.send(message.createReply(QVariant::fromValue(cookie)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            const uint cookie = message.arguments().value(0).toUInt();
            // remove() is false for a cookie that was never issued or is already released, so a
            // second UnInhibit(7) gets the error. Stalling does not affect this method.
            if (!state.cookies.remove(cookie))
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("unknown cookie")));
            else
                connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    State &state;
};

class Control : public QDBusVirtualObject
{
public:
    explicit Control(State &state) : state(state) {}
    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("fakepower.Control"))
            return false;
        if (message.member() == QLatin1String("State")) {
            QDBusMessage reply = message.createReply();
            // The order of the values forms the reply signature uuuss. The casts matter because
            // size() is a signed type and would otherwise not travel as u.
            reply << uint(state.lockFds.size()) << uint(state.cookies.size()) << state.inhibitCalls << state.lastWhat
                  << state.lastMode;
            connection.send(reply);
        } else if (message.member() == QLatin1String("SetStalled")) {
            // Affects later Inhibit calls only: those swallowed while stalled stay unanswered.
            // Control itself ignores the flag, so a test can switch it off again.
            state.stalled = message.arguments().value(0).toBool();
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

private:
    State &state;
};

bool own(QDBusConnection &bus, const QString &name)
{
    // Without queueing, a name that is already taken fails at once instead of leaving this process
    // in line behind the owner.
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    State state;
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!system.isConnected() || !session.isConnected()) {
        std::fprintf(stderr, "fakepower: no system or session bus\n");
        return 2;
    }
    Login1 login1(state);
    ScreenSaver screenSaver(state);
    Control control(state);
    // The objects go up before the names are claimed, so a client that reacts to a name appearing
    // finds its path already served.
    if (!system.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &login1)
        || !system.registerVirtualObject(QStringLiteral("/fakepower"), &control)
        || !session.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver)) {
        std::fprintf(stderr, "fakepower: cannot register objects\n");
        return 2;
    }
    if (!own(system, QStringLiteral("org.freedesktop.login1"))
        || !own(session, QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fprintf(stderr, "fakepower: cannot own the names\n");
        return 2;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in full, and exec() does not return, so without the flush a
    // parent process would wait in vain for the line.
    std::fflush(stdout);
    return app.exec();
}
