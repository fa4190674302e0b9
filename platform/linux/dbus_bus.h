#pragma once
// The layer's way onto the system and session buses.

#include <QDBusConnection>

namespace platform {
namespace dbus {

// The bus connection, ready for calls from any thread. On a connection Qt has just opened,
// the bus's NameAcquired signal is still being handled on Qt's bus thread, which appends to a
// list the calling thread reads for every call to a named service (Qt takes no lock for that
// append). So the first use of each bus in the process is one call to the bus itself, which
// Qt sends without reading that list and whose answer comes after the signal. The returned
// connection is unconnected when there is no bus or the bus did not answer that first call
// within timeoutMs: callers check isConnected().
QDBusConnection readyBus(QDBusConnection::BusType type, int timeoutMs);

}  // namespace dbus
}  // namespace platform
