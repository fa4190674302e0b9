/*
 * Checks the rule functions of adapterrules, and the invokable methods of HardInfoManager, against
 * adapter lists built by hand. Two questions the rules would otherwise put to the system, an
 * adapter's permanent address and whether it is a USB device, are answered by lambdas over fixed
 * tables. Most tests are table driven: Qt Test runs the slot ending in _data to fill the rows,
 * then calls its partner once per row, where QFETCH reads the columns by name and type. Rows share
 * no state, so each can be run alone.
 */
#include "foundation/adapterrules.h"
#include "foundation/hardinfomanager.h"

#include <QMetaMethod>
#include <QSet>
#include <QtTest>

using adapterrules::Adapter;
using adapterrules::AdapterList;
using platform::network::kTypeEthernet;
using platform::network::kTypeOther;
using platform::network::kTypeWireless;

namespace {

// Two hex digits make one byte, so twelve digits give a full six-byte address, while a shorter
// string gives a short array, which macForms uses on purpose.
QByteArray mac(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The defaults describe an adapter without a gateway but with a non-zero MAC. The MAC choosers
// turn an address of zeros into an empty or unknown result, so a row about that case passes its
// zeros explicitly.
Adapter adapter(const QString &name, const QString &description, int type, const QString &ip,
                const QString &gateway = QStringLiteral("0.0.0.0"),
                const QByteArray &current = QByteArray::fromHex("020000000001"))
{
    Adapter a;
    a.name = name;
    a.description = description;
    a.type = type;
    a.ipv4 = ip;
    a.gateway = gateway;
    a.mac = current;
    return a;
}

// Permanent addresses by adapter name; names missing from the map cannot be read.
adapterrules::PermanentAddressReader permanentFrom(const QHash<QString, QByteArray> &table)
{
    // The table is captured by copy because the returned reader outlives the argument, which is
    // often a temporary such as permanentFrom({}). On a miss it returns false and leaves the
    // output untouched, so a caller must look at the result first.
    return [table](const QString &name, QByteArray *out) {
        if (!table.contains(name))
            return false;
        *out = table.value(name);
        return true;
    };
}

adapterrules::UsbTest usbFrom(const QSet<QString> &usb)
{
    // Captured by copy for the same reason: callers pass temporary sets. Names absent from the set
    // count as not USB.
    return [usb](const QString &name) { return usb.contains(name); };
}

}  // namespace

// Lets a test table hold an AdapterList column, since QTest::addColumn and QFETCH look the type up
// through the meta-type system. It has to stand outside the anonymous namespace and ahead of the
// first function that uses such a column.
Q_DECLARE_METATYPE(AdapterList)

class TestAdapterRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds tests through these private slots and pairs a table with its test by name
    // alone, so renaming one half of a pair means renaming the other.
    void adapterClasses_data();
    void adapterClasses();
    void usableAddress_data();
    void usableAddress();
    void preferredIp_data();
    void preferredIp();
    void convertToMac_data();
    void convertToMac();
    void macForms();
    void macOfType_data();
    void macOfType();
    void macAddressFallsBackToWired();
    void wifiMac_data();
    void wifiMac();
    void networkSummary();
    void wifiReport_data();
    void wifiReport();
    void manyAdapters();
    void hardInfoManagerInvokables();
    void ownSubnet_data();
    void ownSubnet();
};

void TestAdapterRules::adapterClasses_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<bool>("wired");
    QTest::addColumn<bool>("wireless");

    // The three flags follow a precedence: exclusion first, then wired, then wireless. No row has
    // more than one of them set, and the last row has none, because a type of "other" with no
    // telling word in the description belongs to no class.
    QTest::newRow("ethernet type") << "e1000e" << int(kTypeEthernet) << false << true << false;
    QTest::newRow("ethernet in name, other type")
        << "USB Ethernet Adapter" << int(kTypeOther) << false << true << false;
    QTest::newRow("ETHERNET any case") << "Realtek ETHERNET" << int(kTypeOther) << false << true << false;
    // The description outranks the reported type here: "PCI" inside "PCIe" makes the adapter wired
    // although its type is wireless. That match is case sensitive, unlike the one for "ethernet",
    // so the next row with "pci" stays wireless.
    QTest::newRow("PCI exact") << "Realtek PCIe GbE" << int(kTypeWireless) << false << true << false;
    QTest::newRow("pci lower is not PCI") << "some pci wifi card" << int(kTypeWireless) << false << false << true;
    QTest::newRow("wireless") << "Intel Wi-Fi 6 AX201" << int(kTypeWireless) << false << false << true;
    // Both the type and the word "Ethernet" speak for wired, so this row fails if the wired test
    // stops checking for exclusion first.
    QTest::newRow("vmware ethernet excluded")
        << "VMware Virtual Ethernet Adapter" << int(kTypeEthernet) << true << false << false;
    QTest::newRow("VMWARE any case") << "vmWARE net" << int(kTypeEthernet) << true << false << false;
    QTest::newRow("virtual excluded") << "virtual veth" << int(kTypeEthernet) << true << false << false;
    QTest::newRow("Virtual wifi excluded")
        << "Microsoft Wi-Fi Direct Virtual Adapter" << int(kTypeWireless) << true << false << false;
    // Still wireless by class. It is chooseWifiMac that drops such adapters, as the "direct
    // ignored" row of wifiMac_data shows.
    QTest::newRow("direct alone is not excluded here")
        << "Wi-Fi Direct" << int(kTypeWireless) << false << false << true;
    QTest::newRow("other type") << "tun" << int(kTypeOther) << false << false << false;
}

void TestAdapterRules::adapterClasses()
{
    QFETCH(QString, description);
    QFETCH(int, type);
    QFETCH(bool, excluded);
    QFETCH(bool, wired);
    QFETCH(bool, wireless);
    const Adapter a = adapter(QStringLiteral("x"), description, type, QStringLiteral("10.0.0.2"));
    // Exclusion depends on the description alone, while the two class tests take the whole adapter
    // because they weigh its type as well.
    QCOMPARE(adapterrules::isExcludedAdapter(description), excluded);
    QCOMPARE(adapterrules::isWiredClass(a), wired);
    QCOMPARE(adapterrules::isWirelessClass(a), wireless);
}

void TestAdapterRules::usableAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("usable");
    QTest::newRow("zero") << "0.0.0.0" << false;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("other loopback counts") << "127.0.0.2" << true;
    QTest::newRow("private") << "192.168.1.20" << true;
    QTest::newRow("link-local counts") << "169.254.3.4" << true;
}

void TestAdapterRules::usableAddress()
{
    QFETCH(QString, ip);
    QFETCH(bool, usable);
    QCOMPARE(adapterrules::isUsableAddress(ip), usable);
}

void TestAdapterRules::preferredIp_data()
{
    QTest::addColumn<AdapterList>("adapters");
    // Each list has two expected answers, one for each value of the flag given to
    // choosePreferredIp. They differ only where a wired adapter has an address but no gateway:
    // with the flag set it is passed over in favour of Wi-Fi.
    QTest::addColumn<QString>("withGateway");
    QTest::addColumn<QString>("withoutGateway");

    const Adapter wired = adapter("eth0", "Intel Ethernet", kTypeEthernet, "192.168.1.20", "192.168.1.1");
    const Adapter wiredNoGw = adapter("eth0", "Intel Ethernet", kTypeEthernet, "192.168.1.20", "0.0.0.0");
    const Adapter wiredEmptyGw = adapter("eth0", "Intel Ethernet", kTypeEthernet, "192.168.1.20", "");
    const Adapter wifi = adapter("wlan0", "Intel Wi-Fi", kTypeWireless, "192.168.1.30", "192.168.1.1");
    const Adapter wifi2 = adapter("wlan1", "Realtek Wi-Fi", kTypeWireless, "10.1.1.5", "10.1.1.1");
    // Address and gateway are both usable, so nothing but the description can rule this adapter
    // out.
    const Adapter vmware = adapter("vm0", "VMware Ethernet Adapter", kTypeEthernet, "172.16.0.1", "172.16.0.2");
    // Wired only through "PCI" in its description, as its type is "other". It shows that the
    // choice goes by class and not by raw type.
    const Adapter wired2 = adapter("eth1", "Realtek PCIe", kTypeOther, "10.0.0.9", "10.0.0.1");
    // The gateway is filled in so that the loopback address is the one reason left for rejecting
    // it.
    const Adapter loop = adapter("eth2", "Loop Ethernet", kTypeEthernet, "127.0.0.1", "127.0.0.2");

    QTest::newRow("wired beats wifi") << AdapterList{wifi, wired} << "192.168.1.20"
                                      << "192.168.1.20";
    QTest::newRow("wired without gateway") << AdapterList{wiredNoGw, wifi} << "192.168.1.30"
                                           << "192.168.1.20";
    QTest::newRow("wired with empty gateway") << AdapterList{wiredEmptyGw, wifi} << "192.168.1.30"
                                              << "192.168.1.20";
    QTest::newRow("first wired wins") << AdapterList{wired2, wired} << "10.0.0.9"
                                      << "10.0.0.9";
    QTest::newRow("last wifi wins") << AdapterList{wifi, wifi2} << "10.1.1.5"
                                    << "10.1.1.5";
    QTest::newRow("vmware never chosen") << AdapterList{vmware} << "UNKNOWN IP"
                                         << "UNKNOWN IP";
    QTest::newRow("vmware skipped") << AdapterList{vmware, wifi} << "192.168.1.30"
                                    << "192.168.1.30";
    QTest::newRow("loopback address unusable") << AdapterList{loop} << "UNKNOWN IP"
                                               << "UNKNOWN IP";
    QTest::newRow("no adapters") << AdapterList{} << "UNKNOWN IP"
                                 << "UNKNOWN IP";
    // It has both an address and a gateway, yet belongs to neither class, so the result is still
    // the unknown text.
    QTest::newRow("other type ignored") << AdapterList{adapter("tun0", "tun", kTypeOther, "10.8.0.2", "10.8.0.1")}
                                        << "UNKNOWN IP"
                                        << "UNKNOWN IP";
}

void TestAdapterRules::preferredIp()
{
    QFETCH(AdapterList, adapters);
    QFETCH(QString, withGateway);
    QFETCH(QString, withoutGateway);
    QCOMPARE(adapterrules::choosePreferredIp(adapters, true), withGateway);
    QCOMPARE(adapterrules::choosePreferredIp(adapters, false), withoutGateway);
}

void TestAdapterRules::convertToMac_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("1") << "a"
                       << "a";
    // A colon goes in after every two characters as long as at least two more follow. Three
    // characters therefore stay whole, and an odd last character joins the final group: 7
    // characters give groups of 2, 2 and 3, and 12 give six pairs with five colons.
    QTest::newRow("3 unchanged") << "abc"
                                 << "abc";
    QTest::newRow("4") << "abcd"
                       << "ab:cd";
    QTest::newRow("5") << "abcde"
                       << "ab:cde";
    QTest::newRow("7") << "abcdefg"
                       << "ab:cd:efg";
    QTest::newRow("12") << "0a1b2c3d4e5f"
                        << "0a:1b:2c:3d:4e:5f";
    QTest::newRow("16") << "0011223344556677"
                        << "00:11:22:33:44:55:66:77";
}

void TestAdapterRules::convertToMac()
{
    QFETCH(QString, src);
    QFETCH(QString, result);
    QCOMPARE(adapterrules::convertToMac(src), result);
    // The same rows go through the manager's method, so it must keep giving the same answers as
    // the free function.
    HardInfoManager manager;
    QCOMPARE(manager.ConvertToMac(src), result);
}

void TestAdapterRules::macForms()
{
    const QByteArray m = mac("0a1b2c3d4e5f");
    // The second argument selects upper case digits.
    QCOMPARE(adapterrules::macDigits(m, true), QStringLiteral("0A1B2C3D4E5F"));
    QCOMPARE(adapterrules::macDigits(m, false), QStringLiteral("0a1b2c3d4e5f"));
    QCOMPARE(adapterrules::macColonUpper(m), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    // Missing bytes are filled with zeros at the end, so three bytes still print as six groups. In
    // the same way, an empty array yields twelve zeros below and not an empty string.
    QCOMPARE(adapterrules::macColonUpper(mac("000102")), QStringLiteral("00:01:02:00:00:00"));
    QCOMPARE(adapterrules::macDigits(QByteArray(), false), QStringLiteral("000000000000"));
}

void TestAdapterRules::macOfType_data()
{
    QTest::addColumn<AdapterList>("adapters");
    QTest::addColumn<QStringList>("readable");  // adapters whose permanent address can be read
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("result");

    // The digits tell where a result came from: aa is the current address of a Wi-Fi adapter, ee
    // that of the wired one, and bb, set up in macOfType, a permanent address. The last digit
    // names the adapter.
    const Adapter w1 = adapter("w1", "Wi-Fi one", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("aaaaaaaaaa01"));
    const Adapter w2 = adapter("w2", "Wi-Fi two", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("aaaaaaaaaa02"));
    const Adapter e1 = adapter("e1", "Ethernet", kTypeEthernet, "10.0.0.2", "0.0.0.0", mac("eeeeeeeeee01"));
    const Adapter zero = adapter("z", "Wi-Fi zero", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("000000000000"));
    // Excluded descriptions do not matter for this query: only the type does.
    const Adapter vm = adapter("vm", "VMware virtual", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("abcdefabcdef"));

    // A permanent address found later in the list beats a current address seen earlier. Current
    // addresses are only the fallback, and of those the last one counts, as the "none readable"
    // row shows.
    QTest::newRow("second readable wins")
        << AdapterList{w1, w2} << QStringList{"w2"} << int(kTypeWireless) << "BBBBBBBBBB02";
    QTest::newRow("first readable wins") << AdapterList{w1, w2} << QStringList{"w1", "w2"} << int(kTypeWireless)
                                         << "BBBBBBBBBB01";
    QTest::newRow("none readable: last current")
        << AdapterList{w1, w2} << QStringList{} << int(kTypeWireless) << "AAAAAAAAAA02";
    QTest::newRow("type filter") << AdapterList{w1, e1} << QStringList{} << int(kTypeEthernet) << "EEEEEEEEEE01";
    QTest::newRow("no adapter of type") << AdapterList{e1} << QStringList{} << int(kTypeWireless) << "";
    QTest::newRow("zeros become empty") << AdapterList{zero} << QStringList{} << int(kTypeWireless) << "";
    // The fallback is overwritten by each later adapter of the type, even by zeros. The result is
    // then empty, and the earlier AAAAAAAAAA01 is not brought back.
    QTest::newRow("last zero replaces earlier") << AdapterList{w1, zero} << QStringList{} << int(kTypeWireless) << "";
    QTest::newRow("virtual description still counts")
        << AdapterList{vm} << QStringList{} << int(kTypeWireless) << "ABCDEFABCDEF";
}

void TestAdapterRules::macOfType()
{
    QFETCH(AdapterList, adapters);
    QFETCH(QStringList, readable);
    QFETCH(int, type);
    QFETCH(QString, result);
    // "w1" reads as bbbbbbbbbb01, "w2" as bbbbbbbbbb02
    QHash<QString, QByteArray> permanent;
    // The last character of the name becomes the last hex digit, so "w2" gives bbbbbbbbbb02. A
    // name added to the readable column must therefore end in a hex digit.
    for (const QString &name : readable)
        permanent.insert(name, mac(QByteArray("bbbbbbbbbb0") + name.right(1).toLatin1()));
    QCOMPARE(adapterrules::chooseMacOfType(adapters, type, permanentFrom(permanent)), result);
}

void TestAdapterRules::macAddressFallsBackToWired()
{
    const AdapterList onlyWired{adapter("e1", "Ethernet", kTypeEthernet, "10.0.0.2", "10.0.0.1", mac("00e04c112233"))};
    // With no wireless adapter in the list, the wireless query comes back empty and the wired
    // address is used.
    QCOMPARE(adapterrules::chooseMacAddress(onlyWired, permanentFrom({})), QStringLiteral("00E04C112233"));
    const AdapterList both{onlyWired.first(),
                           adapter("w", "Wi-Fi", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("a0b1c2d3e4f5"))};
    // Type outweighs the source of the address: the wired adapter has a readable permanent address
    // and the wireless one only a current address, yet the wireless one is returned.
    QCOMPARE(adapterrules::chooseMacAddress(both, permanentFrom({{"e1", mac("111111111111")}})),
             QStringLiteral("A0B1C2D3E4F5"));
    QCOMPARE(adapterrules::chooseMacAddress({}, permanentFrom({})), QString());
}

void TestAdapterRules::wifiMac_data()
{
    QTest::addColumn<AdapterList>("adapters");
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QStringList>("readable");
    QTest::addColumn<QString>("result");

    // Here the form of the result shows its source as well: a permanent address comes back in
    // lower case with colons, a current one as plain digits.
    const Adapter w1 = adapter("w1", "Intel Wi-Fi", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("a0a0a0a0a0a1"));
    const Adapter w2 = adapter("w2", "Realtek Wi-Fi", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("a0a0a0a0a0a2"));
    const Adapter direct = adapter("d", "Wi-Fi Direct", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("d0d0d0d0d0d0"));
    const Adapter eth = adapter("e", "Ethernet", kTypeEthernet, "10.0.0.2", "10.0.0.1", mac("e0e0e0e0e0e0"));
    const Adapter zero = adapter("z", "Wi-Fi", kTypeWireless, "0.0.0.0", "0.0.0.0", mac("000000000000"));

    QTest::newRow("permanent colon form")
        << AdapterList{w1} << QStringList{} << QStringList{"w1"} << "b0:b0:b0:b0:b0:b0";
    QTest::newRow("current when unreadable") << AdapterList{w1} << QStringList{} << QStringList{} << "a0a0a0a0a0a1";
    QTest::newRow("second readable") << AdapterList{w1, w2} << QStringList{} << QStringList{"w2"}
                                     << "b0:b0:b0:b0:b0:b0";
    QTest::newRow("last current") << AdapterList{w1, w2} << QStringList{} << QStringList{} << "a0a0a0a0a0a2";
    QTest::newRow("usb ignored") << AdapterList{w1} << QStringList{"w1"} << QStringList{"w1"} << "UNKNOWN MAC";
    // Without the USB test the answer would be w2, the last current address. Skipping it leaves
    // the fallback from w1 in place.
    QTest::newRow("usb skipped for next")
        << AdapterList{w1, w2} << QStringList{"w2"} << QStringList{} << "a0a0a0a0a0a1";
    // Its permanent address is readable, so the description alone keeps this adapter out.
    QTest::newRow("direct ignored") << AdapterList{direct} << QStringList{} << QStringList{"d"} << "UNKNOWN MAC";
    QTest::newRow("ethernet ignored") << AdapterList{eth} << QStringList{} << QStringList{"e"} << "UNKNOWN MAC";
    // Zeros end in the unknown text here, while chooseMacOfType returns an empty string for them.
    QTest::newRow("zeros") << AdapterList{zero} << QStringList{} << QStringList{} << "UNKNOWN MAC";
    QTest::newRow("none") << AdapterList{} << QStringList{} << QStringList{} << "UNKNOWN MAC";
}

void TestAdapterRules::wifiMac()
{
    QFETCH(AdapterList, adapters);
    QFETCH(QStringList, usb);
    QFETCH(QStringList, readable);
    QFETCH(QString, result);
    QHash<QString, QByteArray> permanent;
    for (const QString &name : readable)
        permanent.insert(name, mac("b0b0b0b0b0b0"));
    QCOMPARE(
        adapterrules::chooseWifiMac(adapters, usbFrom(QSet<QString>(usb.begin(), usb.end())), permanentFrom(permanent)),
        result);
}

void TestAdapterRules::networkSummary()
{
    // One adapter for each outcome. An excluded one leaves no trace, and the others get a line
    // with their description. The line with the addresses follows only for a wired or wireless
    // adapter with a usable IP, so "w2" and "t" have none. A missing gateway does not suppress it,
    // as "w" shows.
    const AdapterList list{
        adapter("e", "Intel Ethernet I219", kTypeEthernet, "192.168.1.20", "192.168.1.1", mac("0a1b2c3d4e5f")),
        adapter("vm", "VMware Virtual Ethernet", kTypeEthernet, "172.16.0.1", "0.0.0.0"),
        adapter("w", "Intel Wi-Fi 6", kTypeWireless, "10.0.0.7", "0.0.0.0", mac("a0b1c2d3e4f5")),
        adapter("w2", "Realtek Wi-Fi", kTypeWireless, "0.0.0.0", "0.0.0.0"),
        adapter("t", "tun", kTypeOther, "10.8.0.2", "10.8.0.1"),
    };
    QCOMPARE(adapterrules::buildNetworkSummary(list),
             QStringLiteral("Intel Ethernet I219\r\n"
                            "ETHERNET: 192.168.1.20 GateWay: 192.168.1.1 MAC: 0a1b2c3d4e5f\r\n"
                            "Intel Wi-Fi 6\r\n"
                            "WLAN: 10.0.0.7 GateWay: 0.0.0.0 MAC: a0b1c2d3e4f5\r\n"
                            "Realtek Wi-Fi\r\n"
                            "tun\r\n"));
    QCOMPARE(adapterrules::buildNetworkSummary({}), QString());
}

void TestAdapterRules::wifiReport_data()
{
    QTest::addColumn<QByteArray>("ssid");
    QTest::addColumn<QByteArray>("bssid");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("Home") << mac("a0b1c20304f5") << 57
                           << "ssid: Home bssid: A0:B1:C2:03:04:F5 signal: 57 IP: 10.0.0.7";
    // The two escaped bytes are one accented letter in UTF-8, so the name must be decoded as UTF-8
    // and not byte by byte. The space after them also ends the hex escape, which would otherwise
    // take in any hex digit that follows.
    QTest::newRow("utf-8") << QByteArray("Caf\xc3\xa9 5G") << mac("000000000001") << 100
                           << QString::fromUtf8("ssid: Caf\xc3\xa9 5G bssid: 00:00:00:00:00:01 "
                                                "signal: 100 IP: 10.0.0.7");
    // The explicit length of 5 is needed because QByteArray would otherwise stop at the zero byte
    // itself, and the row would no longer test where the report cuts the name.
    QTest::newRow("ends at zero byte") << QByteArray("ab\0cd", 5) << mac("000000000001") << 0
                                       << "ssid: ab bssid: 00:00:00:00:00:01 signal: 0 IP: 10.0.0.7";
    // The name has to be inserted as plain data: used as part of a printf-style format, its "%s"
    // would be taken for a placeholder.
    QTest::newRow("percent kept") << QByteArray("100%s") << mac("000000000001") << 1
                                  << "ssid: 100%s bssid: 00:00:00:00:00:01 signal: 1 IP: 10.0.0.7";
    QTest::newRow("empty") << QByteArray() << mac("000000000001") << 1
                           << "ssid:  bssid: 00:00:00:00:00:01 signal: 1 IP: 10.0.0.7";
}

void TestAdapterRules::wifiReport()
{
    QFETCH(QByteArray, ssid);
    QFETCH(QByteArray, bssid);
    QFETCH(int, signal);
    QFETCH(QString, text);
    QCOMPARE(adapterrules::formatWifiReport(ssid, bssid, signal, QStringLiteral("10.0.0.7")), text);
}

void TestAdapterRules::manyAdapters()
{
    // A machine with many adapters (containers, VPNs, bridges) still has its address found.
    AdapterList list;
    for (int i = 0; i < 60; ++i)
        list.append(adapter(QStringLiteral("veth%1").arg(i), "virtual veth", kTypeEthernet,
                            QStringLiteral("172.17.0.%1").arg(i + 2), "172.17.0.1"));
    list.append(adapter("wlan0", "Intel Wi-Fi", kTypeWireless, "192.168.1.30", "192.168.1.1", mac("a0b1c2d3e4f5")));
    QCOMPARE(adapterrules::choosePreferredIp(list, true), QStringLiteral("192.168.1.30"));
    QCOMPARE(adapterrules::chooseWifiMac(list, usbFrom({}), permanentFrom({})), QStringLiteral("a0b1c2d3e4f5"));
    QCOMPARE(adapterrules::buildNetworkSummary(list),
             QStringLiteral("Intel Wi-Fi\r\nWLAN: 192.168.1.30 GateWay: 192.168.1.1 MAC: "
                            "a0b1c2d3e4f5\r\n"));
}

void TestAdapterRules::hardInfoManagerInvokables()
{
    const QMetaObject &mo = HardInfoManager::staticMetaObject;
    QStringList invokables;
    // Starting at methodOffset leaves out what is inherited from QObject. Signals and slots are
    // counted along with invokable methods, so adding any of these to HardInfoManager fails the
    // comparison until the list is updated.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        invokables << QString::fromLatin1(mo.method(i).methodSignature());
    // The comparison covers order and normalised signatures, in which a const reference parameter
    // appears as a plain QString. The parentheses around the list keep the macro from splitting it
    // at its comma.
    QCOMPARE(invokables, (QStringList{"ConvertToMac(QString)", "IsUSBAdapter(QString)"}));
    HardInfoManager manager;
    QString out;
    // The lookup is by name at run time, so a renamed method would still compile and fail only
    // here. Object and caller share a thread, so the call is direct and the result is filled in
    // when it returns.
    QVERIFY(QMetaObject::invokeMethod(&manager, "ConvertToMac", Q_RETURN_ARG(QString, out),
                                      Q_ARG(QString, QStringLiteral("aabbccddeeff"))));
    QCOMPARE(out, QStringLiteral("aa:bb:cc:dd:ee:ff"));
}

void TestAdapterRules::ownSubnet_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    // The PC: 10.213.0.7/24 on its wire, 192.168.50.2/30 on a point-to-point link, loopback
    // (given as a subnet of its own, as a caller might), an address that opens no subnet.
    QTest::newRow("host on the wired subnet") << "10.213.0.42" << true;
    QTest::newRow("the PC itself") << "10.213.0.7" << false;
    QTest::newRow("the PC on its point-to-point link") << "192.168.50.2" << false;
    QTest::newRow("an address of the PC outside its subnets") << "172.16.9.9" << false;
    QTest::newRow("another private net") << "10.99.1.1" << false;
    QTest::newRow("public") << "8.8.8.8" << false;
    QTest::newRow("subnet broadcast") << "10.213.0.255" << false;
    QTest::newRow("network address") << "10.213.0.0" << false;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false;
    QTest::newRow("multicast") << "224.0.0.251" << false;
    QTest::newRow("any") << "0.0.0.0" << false;
    // A /30 holds four addresses: .0 is the network, .3 the broadcast, and .2 the PC itself, which
    // leaves .1 as the only one that can be accepted.
    QTest::newRow("/30 peer") << "192.168.50.1" << true;
    QTest::newRow("/30 broadcast") << "192.168.50.3" << false;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback, another address") << "127.0.0.5" << false;
    // An IPv4 address written in IPv6 form is judged by the IPv4 address inside it, both for
    // refusal here and for acceptance in the next row.
    QTest::newRow("loopback, mapped form") << "::ffff:127.0.0.1" << false;
    QTest::newRow("mapped form of a host on the subnet") << "::ffff:10.213.0.42" << true;
    QTest::newRow("IPv6") << "fe80::1" << false;
    // QHostAddress cannot parse this and becomes a null address, which must be refused like any
    // other unsuitable one.
    QTest::newRow("not an address") << "abc" << false;
}

void TestAdapterRules::ownSubnet()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    // Each entry pairs the PC's own address with a prefix length, so the list serves both to match
    // subnets and to recognise the PC. The /32 entry contains nothing but its own address and so
    // can never admit a peer.
    const QVector<adapterrules::Subnet> own = {
        {QHostAddress(QStringLiteral("10.213.0.7")), 24},
        {QHostAddress(QStringLiteral("192.168.50.2")), 30},
        {QHostAddress(QStringLiteral("127.0.0.1")), 8},
        {QHostAddress(QStringLiteral("172.16.9.9")), 32},
    };
    QCOMPARE(adapterrules::onOwnSubnet(QHostAddress(address), own), accepted);
    // With no subnets known nothing is accepted, not even the addresses that pass against the full
    // list.
    QVERIFY(!adapterrules::onOwnSubnet(QHostAddress(address), {}));
}

// The generated main creates a QCoreApplication, so the test runs without a display. The moc
// output is included after it because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same unit, below the class definition.
QTEST_GUILESS_MAIN(TestAdapterRules)
#include "tst_adapterrules.moc"
