// fakenm '<json>' | fakenm @file.json
//
// Takes the name org.freedesktop.NetworkManager on the system bus and answers GetDevices,
// Properties.Get/GetAll and Introspect for the devices described:
//
//   {"devices": [{"iface": "wlan0", "type": 2, "state": 100,
//                 "ap": {"ssid": "Home", "bssid": "A0:B1:C2:03:04:F5", "strength": 57}}],
//    "stall": false}
//
// Device types and states are NetworkManager's numbers (2 Wi-Fi, 1 Ethernet; 100 activated).
// Access point options: "ssidHex" (bytes given in hex, for names with odd bytes), "ssidAsString"
// (send the SSID with the wrong D-Bus type). A Wi-Fi device without "ap" has no active access
// point ("/"). "stall": true never answers any call. Prints "ready" once the name is held.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

using Properties = QMap<QString, QVariant>;    // property name -> value
using Interfaces = QMap<QString, Properties>;  // interface -> properties

QVariant pathList(const QList<QDBusObjectPath> &paths)
{
    QDBusArgument arg;
    arg.beginArray(qMetaTypeId<QDBusObjectPath>());
    for (const QDBusObjectPath &p : paths)
        arg << p;
    arg.endArray();
    return QVariant::fromValue(arg);
}

class FakeNetworkManager : public QDBusVirtualObject
{
public:
    explicit FakeNetworkManager(const QJsonObject &config)
    {
        m_stall = config.value(QStringLiteral("stall")).toBool();
        const QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
        for (int i = 0; i < devices.size(); ++i) {
            const QJsonObject d = devices.at(i).toObject();
            const QString path = kRoot + QStringLiteral("/Devices/%1").arg(i + 1);
            m_devices.append(QDBusObjectPath(path));
            Interfaces &obj = m_objects[path];
            const uint type = uint(d.value(QStringLiteral("type")).toInt());
            obj[kDevice][QStringLiteral("Interface")] = d.value(QStringLiteral("iface")).toString();
            obj[kDevice][QStringLiteral("DeviceType")] = type;
            obj[kDevice][QStringLiteral("State")] = uint(d.value(QStringLiteral("state")).toInt());
            if (type != 2)
                continue;
            QString apPath = QStringLiteral("/");
            if (d.contains(QStringLiteral("ap"))) {
                const QJsonObject ap = d.value(QStringLiteral("ap")).toObject();
                apPath = kRoot + QStringLiteral("/AccessPoint/%1").arg(i + 1);
                Properties &props = m_objects[apPath][kAccessPoint];
                QByteArray ssid = ap.value(QStringLiteral("ssid")).toString().toUtf8();
                if (ap.contains(QStringLiteral("ssidHex")))
                    ssid = QByteArray::fromHex(ap.value(QStringLiteral("ssidHex")).toString().toLatin1());
                if (ap.value(QStringLiteral("ssidAsString")).toBool())
                    props[QStringLiteral("Ssid")] = QString::fromUtf8(ssid);
                else
                    props[QStringLiteral("Ssid")] = ssid;
                props[QStringLiteral("HwAddress")] = ap.value(QStringLiteral("bssid")).toString();
                props[QStringLiteral("Strength")] =
                    QVariant::fromValue(uchar(ap.value(QStringLiteral("strength")).toInt()));
            }
            obj[kWireless][QStringLiteral("ActiveAccessPoint")] = QVariant::fromValue(QDBusObjectPath(apPath));
        }
    }

    QString introspect(const QString &path) const override
    {
        Q_UNUSED(path);
        return QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (m_stall)
            return true;  // the caller waits for an answer that never comes
        const QString path = message.path();
        const QString iface = message.interface();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();

        if (iface == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            connection.send(message.createReply(
                QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node/>")));
            return true;
        }
        if (path == kRoot && iface == kNm && member == QLatin1String("GetDevices")) {
            connection.send(message.createReply(pathList(m_devices)));
            return true;
        }
        if (iface == kProps && member == QLatin1String("Get") && args.size() == 2) {
            const QVariant value = lookup(path, args.at(0).toString(), args.at(1).toString());
            if (!value.isValid()) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                         QStringLiteral("no such property")));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (iface == kProps && member == QLatin1String("GetAll") && args.size() == 1) {
            QVariantMap all;
            const Properties props = properties(path, args.at(0).toString());
            for (auto it = props.begin(); it != props.end(); ++it)
                all.insert(it.key(), it.value());
            connection.send(message.createReply(all));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("not served by the fake")));
        return true;
    }

private:
    Properties properties(const QString &path, const QString &iface) const
    {
        if (path == kRoot && iface == kNm) {
            Properties root;
            root[QStringLiteral("Devices")] = pathList(m_devices);
            return root;
        }
        return m_objects.value(path).value(iface);
    }

    QVariant lookup(const QString &path, const QString &iface, const QString &name) const
    {
        return properties(path, iface).value(name);
    }

    bool m_stall = false;
    QList<QDBusObjectPath> m_devices;
    QMap<QString, Interfaces> m_objects;
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fakenm '<json>' | fakenm @file.json\n");
        return 2;
    }
    QByteArray text = argv[1];
    if (text.startsWith('@')) {
        QFile file(QString::fromLocal8Bit(text.mid(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fakenm: cannot read %s\n", text.constData() + 1);
            return 2;
        }
        text = file.readAll();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject()) {
        std::fprintf(stderr, "fakenm: bad JSON: %s\n", qPrintable(error.errorString()));
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fakenm: no system bus\n");
        return 2;
    }
    FakeNetworkManager fake(doc.object());
    if (!bus.registerVirtualObject(kRoot, &fake, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "fakenm: cannot register the objects\n");
        return 2;
    }
    if (!bus.registerService(kService)) {
        std::fprintf(stderr, "fakenm: cannot own %s: %s\n", qPrintable(kService),
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
