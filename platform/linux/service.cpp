/*
 * Asks systemd over the system bus for the state of one unit, using two blocking calls: GetUnit
 * turns the unit name into an object path, and a property read on that path gives ActiveState. The
 * result starts out with its defaults and is filled in only when a reply supports it, so an early
 * return hands back just what is known by then. A unit that systemd reports missing is thus told
 * apart from a bus that gave no usable answer.
 */
#include "platform/service.h"

#include "dbus_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariant>

namespace platform {

namespace {
const char *const kSystemd = "org.freedesktop.systemd1";
const char *const kManagerPath = "/org/freedesktop/systemd1";
const char *const kManagerInterface = "org.freedesktop.systemd1.Manager";
const char *const kUnitInterface = "org.freedesktop.systemd1.Unit";
const char *const kPropertiesInterface = "org.freedesktop.DBus.Properties";
}  // namespace

// The time limit applies to each call separately: with 1000, the two calls alone can block for
// about two seconds.
ServiceUnitState queryServiceUnit(const QString &unitName, int timeoutMs)
{
    ServiceUnitState state;
    QDBusConnection bus = dbus::readyBus(QDBusConnection::SystemBus, timeoutMs);
    if (!bus.isConnected())
        return state;

    QDBusMessage getUnit = QDBusMessage::createMethodCall(QLatin1String(kSystemd), QLatin1String(kManagerPath),
                                                          QLatin1String(kManagerInterface), QStringLiteral("GetUnit"));
    getUnit << unitName;
    const QDBusMessage unitReply = bus.call(getUnit, QDBus::Block, timeoutMs);
    if (unitReply.type() == QDBusMessage::ErrorMessage) {
        // Only this error name shows that the unit is missing; a time-out or a refusal leaves
        // presence at its default. GetUnit looks among loaded units.
        if (unitReply.errorName() == QLatin1String("org.freedesktop.systemd1.NoSuchUnit"))
            state.presence = ServiceUnitState::Presence::NoSuchUnit;
        return state;
    }
    if (unitReply.type() != QDBusMessage::ReplyMessage || unitReply.arguments().isEmpty())
        return state;
    const QDBusObjectPath unitPath = unitReply.arguments().at(0).value<QDBusObjectPath>();
    if (unitPath.path().isEmpty())
        return state;

    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kSystemd), unitPath.path(),
                                                      QLatin1String(kPropertiesInterface), QStringLiteral("Get"));
    get << QLatin1String(kUnitInterface) << QStringLiteral("ActiveState");
    const QDBusMessage propertyReply = bus.call(get, QDBus::Block, timeoutMs);
    if (propertyReply.type() != QDBusMessage::ReplyMessage || propertyReply.arguments().isEmpty()) {
        // The unit went away between the two calls.
        if (propertyReply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            || propertyReply.errorName() == QLatin1String("org.freedesktop.systemd1.NoSuchUnit"))
            state.presence = ServiceUnitState::Presence::NoSuchUnit;
        return state;
    }
    // Get wraps its result in a D-Bus variant, so the string is reached by unwrapping twice.
    const QVariant value = propertyReply.arguments().at(0).value<QDBusVariant>().variant();
    state.presence = ServiceUnitState::Presence::Known;
    state.activeState = value.toString();
    return state;
}

}  // namespace platform
