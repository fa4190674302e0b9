#include "dbus_bus.h"

#include <QDBusMessage>

#include <mutex>

namespace platform {
namespace dbus {

namespace {
std::mutex g_lock;
bool g_ready[2] = {false, false};
} // namespace

QDBusConnection readyBus(QDBusConnection::BusType type, int timeoutMs)
{
    QDBusConnection bus = type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                             : QDBusConnection::sessionBus();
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
        g_ready[index] = reply.type() == QDBusMessage::ReplyMessage;
    }
    return bus;
}

} // namespace dbus
} // namespace platform
