#include "dbus_bus.h"

#include <QDBusMessage>

#include <mutex>

namespace platform {
namespace dbus {

namespace {
std::mutex g_lock;
bool g_ready[2] = {false, false};
}  // namespace

QDBusConnection readyBus(QDBusConnection::BusType type, int timeoutMs)
{
    QDBusConnection bus =
        type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return bus;
    const int index = type == QDBusConnection::SystemBus ? 1 : 0;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_ready[index]) {
        // The bus answers this itself; its answer comes after its greeting signals.
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
        // An error the bus sent counts as an answer; one made up on our side (no answer in
        // time, connection lost) does not.
        const QString error = reply.errorName();
        g_ready[index] = reply.type() == QDBusMessage::ReplyMessage
                         || (reply.type() == QDBusMessage::ErrorMessage
                             && error != QLatin1String("org.freedesktop.DBus.Error.NoReply")
                             && error != QLatin1String("org.freedesktop.DBus.Error.Timeout")
                             && error != QLatin1String("org.freedesktop.DBus.Error.TimedOut")
                             && error != QLatin1String("org.freedesktop.DBus.Error.Disconnected"));
        if (!g_ready[index]) {
            // A bus that does not answer is treated as no bus this time.
            return QDBusConnection(QStringLiteral("norvalt-bus-not-ready"));
        }
    }
    return bus;
}

}  // namespace dbus
}  // namespace platform
