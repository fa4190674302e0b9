/*
 * Asks NetworkManager over the system bus which access point the machine is connected to.
 * connectedWifi() fetches the device list, takes the first device that is both Wi-Fi and
 * activated, follows its active access point and reads the network details from there. Property
 * reads go through getProperty(), and its loosely typed result is then narrowed by a converter
 * that refuses an unexpected type. The calls block and run one after another, so timeoutMs limits
 * each call and not the whole query.
 */
#include "platform/network.h"

#include "dbus_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

namespace platform {
namespace network {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");

const uint kDeviceTypeWifi = 2;
const uint kDeviceStateActivated = 100;

// Properties.Get wraps its answer in a D-Bus variant, so one layer is unwrapped before the
// converters see it. On an error reply or an empty one, *value keeps its old content.
bool getProperty(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &name,
                 QVariant *value, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QVariant v = reply.arguments().at(0);
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    *value = v;
    return true;
}

bool toUInt(const QVariant &v, uint *out)
{
    bool ok = false;
    const uint u = v.toUInt(&ok);
    if (ok)
        *out = u;
    return ok;
}

bool toObjectPath(const QVariant &v, QString *out)
{
    if (v.userType() == qMetaTypeId<QDBusObjectPath>()) {
        *out = v.value<QDBusObjectPath>().path();
        return true;
    }
    return false;
}

// Accepts a byte array that Qt has already converted as well as one still in marshalled form. The
// signature is compared before extraction because the >> operator returns no success flag to test.
bool toBytes(const QVariant &v, QByteArray *out)
{
    if (v.userType() == QMetaType::QByteArray) {
        *out = v.toByteArray();
        return true;
    }
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("ay"))
            return false;
        arg >> *out;
        return true;
    }
    return false;
}

// A reply of any other type gives an empty list, which connectedWifi() then treats like a machine
// without devices.
QList<QString> pathList(const QVariant &v)
{
    QList<QString> paths;
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("ao"))
            return paths;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusObjectPath p;
            arg >> p;
            paths.append(p.path());
        }
        arg.endArray();
    } else if (v.canConvert<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath &p : v.value<QList<QDBusObjectPath>>())
            paths.append(p.path());
    }
    return paths;
}

// Takes exactly six hexadecimal parts of one or two digits: "1A:2b:0:ff:10:7" gives the bytes 1a
// 2b 00 ff 10 07. The length test also turns away a part such as "0x1", which toUInt() accepts in
// base 16. An empty part fails the conversion, and *out is written only once all six have passed.
bool parseBssid(const QString &text, QByteArray *out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    QByteArray bytes;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || p.size() > 2 || v > 0xff)
            return false;
        bytes.append(char(v));
    }
    *out = bytes;
    return true;
}

}  // namespace

WifiState connectedWifi(WifiLink *link, int timeoutMs)
{
    const QDBusConnection bus = dbus::readyBus(QDBusConnection::SystemBus, timeoutMs);
    if (!bus.isConnected())
        return WifiState::Unavailable;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kRoot, QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("GetDevices"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return WifiState::Unavailable;
    const QList<QString> devices = pathList(reply.arguments().at(0));
    // A device whose type or state cannot be read is skipped like one that does not match. Only
    // after both tests pass does a failed read end the search with QueryFailed.
    for (const QString &device : devices) {
        QVariant v;
        uint type = 0, state = 0;
        if (!getProperty(bus, device, kDevice, QStringLiteral("DeviceType"), &v, timeoutMs) || !toUInt(v, &type)
            || type != kDeviceTypeWifi)
            continue;
        if (!getProperty(bus, device, kDevice, QStringLiteral("State"), &v, timeoutMs) || !toUInt(v, &state)
            || state != kDeviceStateActivated)
            continue;
        // The first connected Wi-Fi device decides: when its link cannot be read, report that
        // rather than describing another device.
        QString ap;
        // D-Bus has no null object path; "/" stands for no access point.
        if (!getProperty(bus, device, kWireless, QStringLiteral("ActiveAccessPoint"), &v, timeoutMs)
            || !toObjectPath(v, &ap) || ap.isEmpty() || ap == QLatin1String("/"))
            return WifiState::QueryFailed;
        // Filled locally and copied out at the end, so the caller's link stays untouched unless
        // the result is Connected.
        WifiLink found;
        QString hw;
        uint strength = 0;
        if (!getProperty(bus, ap, kAccessPoint, QStringLiteral("Ssid"), &v, timeoutMs) || !toBytes(v, &found.ssid))
            return WifiState::QueryFailed;
        if (!getProperty(bus, ap, kAccessPoint, QStringLiteral("HwAddress"), &v, timeoutMs)
            || !parseBssid(v.toString(), &found.bssid))
            return WifiState::QueryFailed;
        if (!getProperty(bus, ap, kAccessPoint, QStringLiteral("Strength"), &v, timeoutMs) || !toUInt(v, &strength))
            return WifiState::QueryFailed;
        // Capped while still unsigned, so the conversion to int cannot overflow: 130 becomes 100,
        // 64 stays 64.
        found.signal = int(qMin(strength, 100u));
        // A null link is allowed for callers that need only the state.
        if (link)
            *link = found;
        return WifiState::Connected;
    }
    return WifiState::NotConnected;
}

}  // namespace network
}  // namespace platform
