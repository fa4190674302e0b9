// fakesystemd [--unit NAME=STATE]...
//
// Owns org.freedesktop.systemd1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS) and serves:
//   /org/freedesktop/systemd1  org.freedesktop.systemd1.Manager.GetUnit(s) -> o
//                              (error org.freedesktop.systemd1.NoSuchUnit for unknown units)
//   /org/freedesktop/systemd1/unit/<escaped name>
//                              org.freedesktop.DBus.Properties.Get/GetAll for
//                              org.freedesktop.systemd1.Unit: Id, ActiveState, LoadState
//   /fakesystemd  fakesystemd.Control:
//       SetUnit(s name, s state)   add or change a unit; an empty state removes it
//       SetStalled(b)              while true, manager and unit calls get no answer at all
//       CallCount() -> u           calls received on the manager and the units
// Prints "ready" on standard output once the name is owned; exits 2 if it cannot be.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
// Unit paths have to stay below kManagerPath, because main registers Systemd there with SubPath
// and that is how unit calls reach it. The trailing slash lets the escaped name be appended
// directly and keeps the manager path itself from matching the prefix.
const QString kUnitPrefix = QStringLiteral("/org/freedesktop/systemd1/unit/");

// Turns a unit name into one element of an object path: ASCII letters and digits stay, every other
// byte becomes an underscore and two hex digits. "a-b.service" gives "a_2db_2eservice". The
// underscore itself is escaped too, as "_5f", so two different names cannot end up on the same
// path.
QString escapeUnitName(const QString &name)
{
    QString out;
    const QByteArray bytes = name.toUtf8();
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A digit in first place is escaped as well: "7up" becomes "_37up", while "up7" stays as
        // it is.
        if (plain && !(i == 0 && c >= '0' && c <= '9'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Shared by reference between the two bus objects: Control changes it and Systemd answers from it.
// Both lock the mutex before they touch a field; main fills units without it, before either object
// exists.
class State
{
public:
    QMutex mutex;
    QMap<QString, QString> units;  // name -> ActiveState
    // Looked at by Systemd alone, so a test can still reach Control to end the stall.
    bool stalled = false;
    unsigned calls = 0;
};

// Answers for the manager and for every unit path. Units have no bus object of their own; their
// paths are matched against the map on each call, so a SetUnit takes effect at once with nothing
// to register or unregister.
class Systemd : public QDBusVirtualObject
{
public:
    explicit Systemd(State &state) : state(state) {}

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&state.mutex);
        // Counted before the stall check, so that CallCount also shows the calls that got no
        // answer.
        ++state.calls;
        // Returning false here would make QtDBus send an error reply, and the caller would fail at
        // once instead of waiting.
        if (state.stalled)
            return true;  // swallowed: the caller waits for its time-out

        const QString path = message.path();
        if (path == kManagerPath && message.interface() == QLatin1String("org.freedesktop.systemd1.Manager")
            && message.member() == QLatin1String("GetUnit")) {
            const QString name = message.arguments().value(0).toString();
            if (!state.units.contains(name)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                                         QStringLiteral("Unit %1 not loaded.").arg(name)));
            } else {
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusObjectPath(kUnitPrefix + escapeUnitName(name)))));
            }
            return true;
        }
        if (path.startsWith(kUnitPrefix) && message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            QString unit;
            // The path is not decoded: each known name is escaped and compared, so escapeUnitName
            // is the one place that knows the scheme.
            for (auto it = state.units.cbegin(); it != state.units.cend(); ++it) {
                if (kUnitPrefix + escapeUnitName(it.key()) == path)
                    unit = it.key();
            }
            if (unit.isEmpty()) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                         QStringLiteral("Unknown object '%1'.").arg(path)));
                return true;
            }
            // Built in full for both members: Get picks one entry and uses the map to tell unknown
            // properties, GetAll sends it whole.
            QVariantMap properties;
            properties.insert(QStringLiteral("Id"), unit);
            properties.insert(QStringLiteral("ActiveState"), state.units.value(unit));
            properties.insert(QStringLiteral("LoadState"), QStringLiteral("loaded"));
            // Get and GetAll both carry the interface name as their first argument, so it is
            // checked once, ahead of the member.
            const QString iface = message.arguments().value(0).toString();
            if (iface != QLatin1String("org.freedesktop.systemd1.Unit")) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                                         QStringLiteral("Unknown interface %1.").arg(iface)));
            } else if (message.member() == QLatin1String("Get")) {
                const QString property = message.arguments().value(1).toString();
                if (!properties.contains(property))
                    connection.send(
                        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("Unknown property %1.").arg(property)));
                else
                    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(property)))));
            } else if (message.member() == QLatin1String("GetAll")) {
                // A QVariantMap goes out as a{sv}, the type of GetAll; Get has to wrap its value
                // in a QDBusVariant to go out as v.
                connection.send(message.createReply(properties));
            } else {
                return false;
            }
            return true;
        }
        // Not handled: QtDBus sends the error reply, though the call has been counted.
        return false;
    }

private:
    State &state;
};

// A separate object on its own path, so that control calls neither raise the call count nor get
// stalled.
class Control : public QDBusVirtualObject
{
public:
    explicit Control(State &state) : state(state) {}

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("fakesystemd.Control"))
            return false;
        QMutexLocker lock(&state.mutex);
        // value() yields an invalid QVariant for a missing argument, so SetUnit with a name alone
        // reads an empty state and removes the unit.
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("SetUnit")) {
            const QString name = args.value(0).toString();
            const QString active = args.value(1).toString();
            if (active.isEmpty())
                state.units.remove(name);
            else
                state.units.insert(name, active);
            // Sent although it carries nothing: a caller that waits for it knows the change is in
            // place.
            connection.send(message.createReply());
        } else if (message.member() == QLatin1String("SetStalled")) {
            state.stalled = args.value(0).toBool();
            connection.send(message.createReply());
        } else if (message.member() == QLatin1String("CallCount")) {
            connection.send(message.createReply(QVariant::fromValue(uint(state.calls))));
        } else {
            return false;
        }
        return true;
    }

private:
    State &state;
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    State state;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--unit") && i + 1 < args.size()) {
            const QString spec = args.at(++i);
            // Split at the first '=', so a state may contain more of them. Without one indexOf
            // gives -1, and with an empty name 0; both entries are skipped.
            const int eq = spec.indexOf(QLatin1Char('='));
            if (eq > 0)
                state.units.insert(spec.left(eq), spec.mid(eq + 1));
        }
    }

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fakesystemd: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    // Declared after state, which both hold by reference, so they are destroyed before it.
    Systemd systemd(state);
    Control control(state);
    // Done before the name is claimed: whoever sees the name on the bus finds the objects already
    // there.
    if (!bus.registerVirtualObject(kManagerPath, &systemd, QDBusConnection::SubPath)
        || !bus.registerVirtualObject(QStringLiteral("/fakesystemd"), &control)) {
        std::fprintf(stderr, "fakesystemd: cannot register objects\n");
        return 2;
    }
    // Another copy already serving the name would answer in our place: refuse to run beside it.
    const auto reply = bus.interface()->registerService(QStringLiteral("org.freedesktop.systemd1"),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    // isValid covers a failed call to the bus; the value covers a name that is already taken,
    // since DontQueueService refuses instead of waiting in line.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "fakesystemd: cannot own org.freedesktop.systemd1\n");
        return 2;
    }
    std::printf("ready\n");
    // Standard output to a pipe is usually block-buffered, so without the flush a waiting parent
    // might not see the line while exec runs.
    std::fflush(stdout);
    return app.exec();
}
