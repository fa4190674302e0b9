/*
 * Checks the adapter queries against links made with the `ip` tool in a private network namespace,
 * and the route table parser and USB check against made-up input. main() isolates the process
 * before it creates the Qt application, and initTestCase() turns a failed isolation into a test
 * failure. Tests that need links build them with IP() and read them back through
 * platform::network, HardInfoManager and the free functions. cleanup() then deletes the links,
 * because several tests compare exact adapter counts and would fail on leftovers.
 */
#include "foundation/adapterrules.h"
#include "foundation/hardinfomanager.h"
#include "foundation/networkinfo.h"

#include "platform/network.h"
#include "tests/support/labneeds.h"

#include <QDir>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Written by isolate() before QtTest runs and read by initTestCase(). Empty means that isolation
// succeeded.
QString g_isolationError;  // why the private namespace could not be made, when it could not

// A network namespace of this process alone, with /sys showing it. Must run before any thread
// starts (a new mount namespace needs a single-threaded process).
bool isolate()
{
    // The new network namespace starts with just a loopback device that is down. The mount
    // namespace is needed as well, because /sys is replaced below.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        g_isolationError = QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Private propagation has to come first, or the /sys changes could spread to the mounts
    // outside. A sysfs mount shows the network namespace it was mounted from, so the old one is
    // detached and a new one mounted. The chain stops at the first failure, which leaves errno set
    // by the call that failed.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ::umount2("/sys", MNT_DETACH) != 0
        || ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
        g_isolationError = QStringLiteral("sysfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Runs the tool as a child process, which inherits the private namespaces. A failed start, a
// timeout after 30 seconds, a crash and a nonzero exit code each give false and a warning with the
// tool's error text.
bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "ip" << args << "failed:" << p.readAllStandardError();
        return false;
    }
    return true;
}

// A macro rather than a function, so that QVERIFY returns from the calling test and reports the
// line of the failing command. It fits only functions that return void.
#define IP(...) QVERIFY(ip(QStringList{__VA_ARGS__}))

// The result points into the given list, so the list must outlive it and stay unmodified. It is
// null when no adapter has that name.
const platform::network::Adapter *find(const QVector<platform::network::Adapter> &list, const QString &name)
{
    for (const auto &a : list) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

// The names are read once at the start, so each is checked again just before its deletion: after
// va is deleted its peer vb is still in the list but no longer in /sys. A deletion that fails is
// logged by ip() and otherwise ignored.
void removeAllLinks()
{
    for (const QString &name :
         QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        // Deleting one end of a veth pair takes the other with it.
        if (name != QLatin1String("lo") && QFileInfo::exists(QStringLiteral("/sys/class/net/") + name))
            ip({QStringLiteral("link"), QStringLiteral("del"), name});
    }
}

}  // namespace

// QtTest runs the private slots in the order of declaration and treats initTestCase(), cleanup()
// and the slots ending in _data specially, so their names must stay.
class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void emptyNamespace();
    void recordsFromTheKernel();
    void noPermanentAddressOnVirtualDevices();
    void choicesOverRealRecords();
    void manyAdapters();
    void ownSubnetsLeaveLoopbackOut();
    void defaultGateway_data();
    void defaultGateway();
    void routeTableNoise();
    void usbBus_data();
    void usbBus();
};

void TestAdapters::initTestCase()
{
    // When this fails, QtTest runs no test function and hence no cleanup(). That matters, since
    // cleanup() would otherwise delete links in a namespace that is not private.
    if (!g_isolationError.isEmpty())
        QFAIL(qPrintable(g_isolationError));
}

// QtTest calls this after each test function, also after a failed one, so a test that stops
// halfway leaves no links for the next.
void TestAdapters::cleanup()
{
    removeAllLinks();
}

void TestAdapters::emptyNamespace()
{
    // Loopback is no adapter.
    QVERIFY(platform::network::adapters().isEmpty());
    // With no adapter, GetLocalIP(), GetLocalMac() and getLocalIpAddress() answer with a
    // placeholder text, while getMacAddress() and getNetworkInfo() answer with an empty string.
    // Callers have to test for the right one.
    HardInfoManager manager;
    QCOMPARE(manager.GetLocalIP(), QStringLiteral("UNKNOWN IP"));
    QCOMPARE(manager.GetLocalMac(), QStringLiteral("UNKNOWN MAC"));
    QCOMPARE(getLocalIpAddress(), QStringLiteral("UNKNOWN IP"));
    QCOMPARE(getMacAddress(), QString());
    QCOMPARE(getNetworkInfo(), QString());
}

void TestAdapters::recordsFromTheKernel()
{
    IP("link", "add", "d0", "address", "02:11:22:33:44:55", "type", "bridge");
    IP("addr", "add", "10.50.0.2/24", "dev", "d0");
    // The second address lies in the same /24 as the first, which makes it a secondary address for
    // the kernel.
    IP("addr", "add", "10.50.0.3/24", "dev", "d0");
    IP("link", "add", "va", "address", "02:aa:00:00:00:01", "type", "veth", "peer", "name", "vb", "address",
       "02:bb:00:00:00:02");
    IP("addr", "add", "10.60.0.2/24", "dev", "va");
    IP("link", "set", "va", "up");
    IP("link", "set", "vb", "up");
    IP("route", "add", "default", "via", "10.60.0.1", "dev", "va");
    IP("tuntap", "add", "dev", "t0", "mode", "tun");

    const QVector<platform::network::Adapter> list = platform::network::adapters();
    // d0, va, vb and t0: both ends of the veth pair count, loopback does not.
    QCOMPARE(list.size(), 4);
    // Indexes must rise strictly. choicesOverRealRecords() relies on this order when it takes the
    // last record.
    for (int i = 1; i < list.size(); ++i)
        QVERIFY(list.at(i - 1).index < list.at(i).index);

    const auto *d0 = find(list, QStringLiteral("d0"));
    QVERIFY(d0);
    QCOMPARE(d0->type, int(platform::network::kTypeEthernet));
    QCOMPARE(d0->mac, QByteArray::fromHex("021122334455"));
    QCOMPARE(d0->ipv4, QStringLiteral("10.50.0.2"));  // the primary address, not the secondary
    QCOMPARE(d0->gateway, QStringLiteral("0.0.0.0"));
    QCOMPARE(d0->description, QStringLiteral("virtual bridge"));

    const auto *va = find(list, QStringLiteral("va"));
    QVERIFY(va);
    QCOMPARE(va->type, int(platform::network::kTypeEthernet));
    QCOMPARE(va->ipv4, QStringLiteral("10.60.0.2"));
    QCOMPARE(va->gateway, QStringLiteral("10.60.0.1"));
    QCOMPARE(va->description, QStringLiteral("virtual veth"));

    const auto *vb = find(list, QStringLiteral("vb"));
    QVERIFY(vb);
    QCOMPARE(vb->ipv4, QStringLiteral("0.0.0.0"));
    QCOMPARE(vb->mac, QByteArray::fromHex("02bb00000002"));

    const auto *t0 = find(list, QStringLiteral("t0"));
    QVERIFY(t0);
    // A tun device carries IP packets without an Ethernet header, so it must not count as
    // Ethernet.
    QCOMPARE(t0->type, int(platform::network::kTypeOther));
    QVERIFY2(t0->description.startsWith(QLatin1String("virtual ")), qPrintable(t0->description));
}

void TestAdapters::noPermanentAddressOnVirtualDevices()
{
    IP("link", "add", "d0", "type", "bridge");
    IP("link", "add", "va", "type", "veth", "peer", "name", "vb");
    // A marker value: the comparison after the four failed calls shows that they leave the output
    // alone.
    QByteArray mac("untouched");
    QVERIFY(!platform::network::permanentAddress(QStringLiteral("d0"), &mac));
    QVERIFY(!platform::network::permanentAddress(QStringLiteral("va"), &mac));
    QVERIFY(!platform::network::permanentAddress(QStringLiteral("nosuchdev"), &mac));
    // This name has 21 characters, while Linux allows an interface name 15 plus the terminator. It
    // has to be refused, not cut short.
    QVERIFY(!platform::network::permanentAddress(QStringLiteral("averyveryverylongname"), &mac));
    QCOMPARE(mac, QByteArray("untouched"));
    HardInfoManager manager;
    QVERIFY(!manager.IsUSBAdapter(QStringLiteral("d0")));
    QVERIFY(!manager.IsUSBAdapter(QStringLiteral("va")));
}

void TestAdapters::choicesOverRealRecords()
{
    IP("link", "add", "d0", "address", "02:11:22:33:44:55", "type", "bridge");
    IP("link", "add", "va", "address", "02:aa:00:00:00:01", "type", "veth", "peer", "name", "vb", "address",
       "02:bb:00:00:00:02");
    IP("addr", "add", "10.60.0.2/24", "dev", "va");
    IP("link", "set", "va", "up");
    IP("link", "set", "vb", "up");
    IP("route", "add", "default", "via", "10.60.0.1", "dev", "va");

    // Virtual adapters never carry the client's address.
    HardInfoManager manager;
    // va is up and has an address and the default route, so being virtual is what rules it out.
    QCOMPARE(manager.GetLocalIP(), QStringLiteral("UNKNOWN IP"));
    QCOMPARE(getLocalIpAddress(), QStringLiteral("UNKNOWN IP"));
    QCOMPARE(getNetworkInfo(), QString());
    // The hardware address query looks at the type only: the last Ethernet-type adapter's
    // current address, since none has a permanent one. (The kernel numbers a veth's peer first.)
    const QVector<platform::network::Adapter> list = platform::network::adapters();
    // d0 was created first and has the lowest index, so the last record is one end of the veth
    // pair. Either end is accepted, and the expected address follows the one found.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.last().type, int(platform::network::kTypeEthernet));
    QVERIFY(list.last().name == QLatin1String("va") || list.last().name == QLatin1String("vb"));
    QCOMPARE(getMacAddress(),
             list.last().name == QLatin1String("va") ? QStringLiteral("02AA00000001") : QStringLiteral("02BB00000002"));
    QCOMPARE(getMac(), getMacAddress());
    QCOMPARE(getMacAddressOfType(platform::network::kTypeWireless), QString());
    // The manager's query is stricter than getMacAddress(): for the same adapters it finds no
    // address to report.
    QCOMPARE(manager.GetLocalMac(), QStringLiteral("UNKNOWN MAC"));
}

void TestAdapters::manyAdapters()
{
    // More adapters than a fixed-size adapter buffer would hold.
    for (int i = 0; i < 40; ++i)
        IP("link", "add", QStringLiteral("m%1").arg(i), "address",
           QStringLiteral("02:00:00:00:01:%1").arg(i, 2, 16, QLatin1Char('0')), "type", "bridge");
    const QVector<platform::network::Adapter> list = platform::network::adapters();
    QCOMPARE(list.size(), 40);
    // The bridges are created in turn, so m39 has the highest index and its address is the one
    // returned.
    QCOMPARE(getMacAddress(), QStringLiteral("020000000127"));  // m39, 0x27
}

// What a peer may be: the subnets of the interfaces that are up, without loopback and without the
// PC's own addresses.
void TestAdapters::ownSubnetsLeaveLoopbackOut()
{
    // Loopback starts down in a new namespace and has to be up to appear among the subnets.
    IP("link", "set", "lo", "up");
    IP("link", "add", "va", "type", "veth", "peer", "name", "vb");
    IP("addr", "add", "10.60.0.2/24", "dev", "va");
    IP("link", "set", "va", "up");
    IP("link", "set", "vb", "up");
    IP("link", "add", "wa", "type", "veth", "peer", "name", "wb");
    IP("addr", "add", "10.70.0.2/24", "dev", "wa");  // stays down

    const QVector<adapterrules::Subnet> own = ownIpv4Subnets();
    // Done before the checks, because a failing check returns at once and cleanup() does not touch
    // loopback.
    IP("link", "set", "lo", "down");
    QVERIFY(own.contains(adapterrules::Subnet(QHostAddress(QStringLiteral("10.60.0.2")), 24)));
    QVERIFY(own.contains(adapterrules::Subnet(QHostAddress(QStringLiteral("127.0.0.1")), 32)));
    for (const adapterrules::Subnet &net : own)
        QVERIFY2(net.first.toString() != QLatin1String("10.70.0.2"), "an interface that is down");

    const struct
    {
        const char *address;
        bool peer;
    } cases[] = {{"10.60.0.9", true},  {"10.60.0.2", false}, {"127.0.0.1", false},
                 {"127.0.0.2", false}, {"10.70.0.9", false}, {"10.61.0.9", false}};
    for (const auto &c : cases)
        QVERIFY2(adapterrules::onOwnSubnet(QHostAddress(QLatin1String(c.address)), own) == c.peer, c.address);
}

void TestAdapters::defaultGateway_data()
{
    // Addresses in the table are hexadecimal with the bytes reversed: 0101A8C0 read from the right
    // is C0 A8 01 01, or 192.168.1.1. In the flags, 1 means up and 2 means via a gateway, so a
    // usable default route has 0003.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("iface");
    QTest::addColumn<QString>("gateway");
    const QByteArray head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\t"
                            "Window\tIRTT\n";
    QTest::newRow("default") << head
                                    + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             << "eth0"
                             << "192.168.1.1";
    QTest::newRow("other interface") << head + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                     << "wlan0"
                                     << "";
    QTest::newRow("lowest metric") << head
                                          + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                            "eth0\t00000000\t0201A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                   << "eth0"
                                   << "192.168.1.2";
    QTest::newRow("not up") << head + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
                            << "eth0"
                            << "";
    QTest::newRow("no gateway flag") << head + "eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                                     << "eth0"
                                     << "";
    QTest::newRow("not default") << head + "eth0\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
                                 << "eth0"
                                 << "";
    // Covers fields that are not hexadecimal, an empty line, a line with an empty first field, too
    // few columns and a last line without a line end.
    QTest::newRow("garbage") << QByteArray("eth0 zz yy\n\n\teth0\t0\t0\n\x01\x02") << "eth0"
                             << "";
    QTest::newRow("empty") << QByteArray() << "eth0"
                           << "";
}

void TestAdapters::defaultGateway()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, iface);
    QFETCH(QString, gateway);
    QCOMPARE(platform::network::defaultGatewayFromRouteTable(table, iface), gateway);
}

void TestAdapters::routeTableNoise()
{
    // Damaged or unexpected route tables give no gateway or a well-formed one, never a crash.
    QRandomGenerator rng(20261217);
    // Mostly characters that occur in real tables, so that some input gets past the first checks;
    // about one byte in four is arbitrary. The fixed seed repeats the same tables in each run, so
    // a failure can be reproduced.
    const QByteArray alphabet = "0123456789ABCDEFabcdef\t \neth0wlan:.-";
    for (int round = 0; round < 3000; ++round) {
        QByteArray table;
        const int size = int(rng.bounded(400));
        for (int i = 0; i < size; ++i)
            table.append(rng.bounded(4) == 0 ? char(rng.bounded(256)) : alphabet.at(int(rng.bounded(alphabet.size()))));
        const QString gw = platform::network::defaultGatewayFromRouteTable(table, QStringLiteral("eth0"));
        if (!gw.isEmpty())
            QVERIFY2(QHostAddress(gw).protocol() == QAbstractSocket::IPv4Protocol, qPrintable(gw));
    }
}

void TestAdapters::usbBus_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usb");
    QTest::newRow("usb") << "usb"
                         << "wlx0" << true;
    QTest::newRow("pci") << "pci"
                         << "wlx0" << false;
    QTest::newRow("no device") << ""
                               << "wlx0" << false;
    // Joined to the class directory, this name would lead back to the wlx0 entry on the USB bus.
    // The expected false shows that a name containing a path is refused.
    QTest::newRow("path in name") << "usb"
                                  << "../net/wlx0" << false;
    QTest::newRow("empty name") << "usb"
                                << "" << false;
}

void TestAdapters::usbBus()
{
    QFETCH(QString, bus);
    QFETCH(QString, name);
    QFETCH(bool, usb);
    // A small copy of the sysfs layout, passed to isUsbAdapter() as the root directory, so no real
    // USB hardware is needed.
    QTemporaryDir root;
    const QString dev = root.path() + QStringLiteral("/sys/devices/x/1-1:1.0");
    QVERIFY(QDir().mkpath(dev));
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/sys/bus/usb")));
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/sys/bus/pci")));
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/sys/class/net/wlx0")));
    if (!bus.isEmpty()) {
        // Relative targets count from the directory holding the link: three steps up from
        // sys/devices/x/1-1:1.0 is sys, which gives sys/bus/usb. With an empty bus neither link is
        // made, as for an adapter without a device.
        QVERIFY(QFile::link(QStringLiteral("../../../bus/") + bus, dev + QStringLiteral("/subsystem")));
        QVERIFY(QFile::link(QStringLiteral("../../../devices/x/1-1:1.0"),
                            root.path() + QStringLiteral("/sys/class/net/wlx0/device")));
    }
    QCOMPARE(platform::network::isUsbAdapter(name, root.path()), usb);
}

// Nothing that may start a thread can go before isolate(). Its result is not checked here, because
// initTestCase() reports the stored error through QtTest.
int main(int argc, char **argv)
{
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kNamespaces)
    isolate();
    QCoreApplication app(argc, argv);
    TestAdapters test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_adapters.moc"
