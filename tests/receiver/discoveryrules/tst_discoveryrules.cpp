// Discovery's pure rules: the probe bytes, the reading of replies, which senders are taken, the
// reply counts that tell a flood from a receiver and whose place a quiet sender takes, the sweep
// cadence, the sweep's targets, and random replies that must never crash the reader.

#include "receiver/discoveryrules.h"
#include "tests/support/labneeds.h"

#include <QNetworkAddressEntry>
#include <QtTest>

#include <random>

using namespace discovery;

// Checks the discovery functions and the two stateful classes by calling them directly with fixed
// inputs and literal expected results. Qt Test runs the private slots in order; a slot whose name
// ends in _data is not a test but fills the table for the slot of the same name, which then runs
// once per row and reads it with QFETCH. The slots share no state: ReplyCounter and SenderBatch
// are built afresh inside the tests that use them, and there the order of calls matters, because
// later expectations rest on earlier ones. One check, in targetsOfTheHost, also depends on the
// network interfaces of the machine.
class TestDiscoveryRules : public QObject
{
    Q_OBJECT
private slots:
    void probeBytes();
    void replies_data();
    void replies();
    void senderForms_data();
    void senderForms();
    void sendersOnTheLan_data();
    void sendersOnTheLan();
    void senderBatchKeepsTheNewest();
    void displacedBy_data();
    void displacedBy();
    void replyCounts();
    void replyCountsBounded();
    void senderBatchMakesRoomForQuietSenders();
    void flagBits_data();
    void flagBits();
    void sweepCadence_data();
    void sweepCadence();
    void targetsOfTheHost();
    void randomReplies();
};

void TestDiscoveryRules::probeBytes()
{
    // The pieces add up to 12 + 4 + 4 + 13 + 17 = 50 bytes, and the big-endian 13 is the length of
    // the name that follows the four zero bytes.
    const QByteArray golden = QByteArray::fromHex("000000000000000000000000"  // 12 zero bytes
                                                  "0000000d"                  // big-endian 13
                                                  "00000000"                  // 4 zero bytes
                                                  "4e6f7276616c743339324169"
                                                  "72"                                    // "Norvalt392Air"
                                                  "0000000000000000000000000000000000");  // 17 zero bytes
    // Tests the literal itself: fromHex skips characters that are not hex digits, so a typing slip
    // above would shorten the bytes without any error.
    QCOMPARE(golden.size(), 50);
    QCOMPARE(probe().toHex(), golden.toHex());
}

// Parts are split at colons and counted from 0: part 1 is the name, and part 5 must hold an '='
// whose value becomes the flags. An empty name or empty flags are still a valid reply, so "found"
// is a column of its own.
void TestDiscoveryRules::replies_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("flags");

    QTest::newRow("six parts") << QByteArray("x:Living room:a:b:c:flags=240") << true << "Living room"
                               << "240";
    QTest::newRow("as the receiver sends it")
        << QByteArray("Norvalt392Air:Hall TV:10.0.0.9:8121:1:flags=200") << true << "Hall TV"
        << "200";
    QTest::newRow("five parts") << QByteArray("a:b:c:d:e") << false << ""
                                << "";
    QTest::newRow("empty name") << QByteArray("x::a:b:c:f=0") << true << ""
                                << "0";
    // The length is passed because QByteArray built from a plain C string would stop at the first
    // zero byte, and the text behind it would never reach the reader.
    QTest::newRow("zero byte after part 5") << QByteArray("x:Den:a:b:c:f=40\0:junk:more", 28) << true << "Den"
                                            << "40";
    // Only "x:Den:a:b" stands before the zero byte, so there is no part 5, although the bytes
    // behind it would have completed a valid reply.
    QTest::newRow("zero byte cuts to five parts") << QByteArray("x:Den:a:b\0:c:f=40", 17) << false << ""
                                                  << "";
    // The value runs from the first '=' to the second, so "k=200=1" gives 200 and not "200=1".
    QTest::newRow("several =") << QByteArray("x:N:a:b:c:k=200=1") << true << "N"
                               << "200";
    QTest::newRow("empty value") << QByteArray("x:N:a:b:c:k=") << true << "N"
                                 << "";
    QTest::newRow("parts beyond 5 ignored") << QByteArray("x:N:a:b:c:k=40:z:y") << true << "N"
                                            << "40";
    QTest::newRow("part 5 without =") << QByteArray("x:N:a:b:c:flags") << false << ""
                                      << "";
    QTest::newRow("colons only") << QByteArray(":::::::") << false << ""
                                 << "";
    // Five colons leave "=" as part 5, which is enough to be accepted with an empty name and empty
    // flags. The row before has an empty part 5 and is refused.
    QTest::newRow("colons and =") << QByteArray(":::::=:") << true << ""
                                  << "";
    QTest::newRow("own probe heard back") << probe() << false << ""
                                          << "";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << "";
    QTest::newRow("utf-8 name") << QByteArray("x:Salle \xc3\xa0 manger \xe5\xae\xa2\xe5\x8e\x85:a:b:c:f=1") << true
                                << QString::fromUtf8("Salle \xc3\xa0 manger \xe5\xae\xa2\xe5\x8e\x85") << "1";
    // Bytes that are not UTF-8 do not make the reply fail. The expected name goes through the same
    // Qt conversion, so the row holds whatever replacement characters Qt puts in.
    QTest::newRow("invalid utf-8") << QByteArray("x:\xff\xfe:a:b:c:f=2") << true << QString::fromUtf8("\xff\xfe")
                                   << "2";
}

void TestDiscoveryRules::replies()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, found);
    QFETCH(QString, name);
    QFETCH(QString, flags);
    const auto info = parseReply(datagram, QHostAddress(QStringLiteral("192.168.1.20")));
    QCOMPARE(info.has_value(), found);
    // The fields may be read only when a value is there; dereferencing an empty optional is
    // undefined.
    if (found) {
        QCOMPARE(info->name, name);
        QCOMPARE(info->flags, flags);
        QCOMPARE(info->ip, QStringLiteral("192.168.1.20"));
    }
}

void TestDiscoveryRules::senderForms_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("ip");  // empty: reply dropped
    QTest::newRow("plain IPv4") << "10.213.0.2"
                                << "10.213.0.2";
    // An IPv4 address wrapped in IPv6 form must come out as plain dotted text, so that one device
    // does not appear under two spellings.
    QTest::newRow("mapped IPv6") << "::ffff:192.168.1.20"
                                 << "192.168.1.20";
    QTest::newRow("IPv6") << "fe80::1"
                          << "";
    QTest::newRow("IPv6 global") << "2001:db8::5"
                                 << "";
    QTest::newRow("null") << ""
                          << "";
}

void TestDiscoveryRules::sendersOnTheLan_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("taken");
    // The PC: 10.213.0.1/24 on the wire, 192.168.7.30/16 on Wi-Fi.
    QTest::newRow("receiver on the wired subnet") << "10.213.0.2" << true;
    // The prefix length decides, not the look of the address: under /16 only 192.168 has to match,
    // so 200.9 is in the same subnet as 7.30.
    QTest::newRow("receiver on the Wi-Fi subnet") << "192.168.200.9" << true;
    QTest::newRow("mapped form of a LAN host") << "::ffff:10.213.0.77" << true;
    QTest::newRow("public address") << "8.8.8.8" << false;
    QTest::newRow("private, but not a subnet of the PC") << "10.99.1.1" << false;
    QTest::newRow("subnet broadcast") << "10.213.0.255" << false;
    QTest::newRow("subnet network address") << "192.168.0.0" << false;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false;
    QTest::newRow("multicast") << "224.0.0.251" << false;
    QTest::newRow("IPv6") << "fe80::1" << false;
    QTest::newRow("null") << "" << false;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback, another address") << "127.0.0.132" << false;
    QTest::newRow("loopback, mapped form") << "::ffff:127.0.0.1" << false;
    // The address in a subnet entry is the PC's own, so the entry both admits its neighbours and
    // rules out that one address.
    QTest::newRow("the PC's own wired address") << "10.213.0.1" << false;
    QTest::newRow("the PC's own Wi-Fi address, mapped form") << "::ffff:192.168.7.30" << false;
}

void TestDiscoveryRules::sendersOnTheLan()
{
    QFETCH(QString, sender);
    QFETCH(bool, taken);
    // Loopback as ownIpv4Subnets lists it, and as a subnet, as another caller might give it.
    const QVector<adapterrules::Subnet> subnets{{QHostAddress("10.213.0.1"), 24},
                                                {QHostAddress("192.168.7.30"), 16},
                                                {QHostAddress("127.0.0.1"), 32},
                                                {QHostAddress("127.0.0.1"), 8}};
    QCOMPARE(senderOnLan(QHostAddress(sender), subnets), taken);
    // Runs for every row, so the senders that were taken above are shown to depend on the subnet
    // list.
    QVERIFY(!senderOnLan(QHostAddress(sender), {}));  // no adapter: nothing is taken
}

// The cap counts distinct addresses, not records: a second record from a listed address replaces
// the first even when the batch is full. take() hands the records over in order of first arrival
// and leaves the batch empty.
void TestDiscoveryRules::senderBatchKeepsTheNewest()
{
    SenderBatch batch(2);
    QVERIFY(batch.add({"A", "10.0.0.1", "0"}));
    QVERIFY(batch.add({"B", "10.0.0.2", "0"}));
    QVERIFY(batch.add({"A2", "10.0.0.1", "40"}));  // newest wins, in the first one's place
    QVERIFY(!batch.add({"C", "10.0.0.3", "0"}));   // a third address: over the cap
    QVERIFY(batch.add({"B2", "10.0.0.2", "0"}));
    QCOMPARE(batch.size(), 2);
    const DeviceInfoList got = batch.take();
    QCOMPARE(got, (DeviceInfoList{{"A2", "10.0.0.1", "40"}, {"B2", "10.0.0.2", "0"}}));
    QVERIFY(batch.isEmpty());
    QVERIFY(batch.add({"C", "10.0.0.3", "0"}));  // emptied: room again
    QCOMPARE(batch.take(), (DeviceInfoList{{"C", "10.0.0.3", "0"}}));
}

// "replies" holds the reply counts of the listed senders, "newcomer" the count of the one asking
// for a place, and "kept" the index of an entry that must not go, or -1 for none. The result is
// the index to remove, or -1. A count is noisy from 5 on.
void TestDiscoveryRules::displacedBy_data()
{
    QTest::addColumn<QVector<int>>("replies");
    QTest::addColumn<int>("newcomer");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("displaced");
    QTest::newRow("all quiet: nobody goes") << QVector<int>{1, 2, 4, 0} << 1 << -1 << -1;
    QTest::newRow("four replies are still quiet") << QVector<int>{4, 4} << 1 << -1 << -1;
    QTest::newRow("five are noisy") << QVector<int>{4, 5} << 1 << -1 << 1;
    QTest::newRow("the noisiest goes") << QVector<int>{9, 300, 2, 40} << 2 << -1 << 1;
    QTest::newRow("the first of equally noisy ones") << QVector<int>{2, 50, 50} << 0 << -1 << 1;
    QTest::newRow("a noisy newcomer takes no place") << QVector<int>{9, 300} << 5 << -1 << -1;
    QTest::newRow("a newcomer at the threshold is quiet") << QVector<int>{9, 300} << 4 << -1 << 1;
    // Index 1 has the highest count, 300, but is protected, so the choice falls between 9 and 40
    // and index 2 goes.
    QTest::newRow("the kept one stays, the next noisiest goes") << QVector<int>{9, 300, 40} << 1 << 1 << 2;
    QTest::newRow("only the kept one is noisy: nobody goes") << QVector<int>{1, 300, 2} << 1 << 1 << -1;
    QTest::newRow("nothing to take") << QVector<int>{} << 1 << -1 << -1;
}

void TestDiscoveryRules::displacedBy()
{
    QFETCH(QVector<int>, replies);
    QFETCH(int, newcomer);
    QFETCH(int, kept);
    // QTEST fetches the expected value from the named column itself, which is why "displaced" has
    // no QFETCH.
    QTEST(discovery::displacedBy(replies, newcomer, kept), "displaced");
}

// A flood counted over sweeps: it stays noisy right after a new sweep began, and becomes quiet
// only after a whole sweep without it.
void TestDiscoveryRules::replyCounts()
{
    ReplyCounter counter;
    const quint32 flood = QHostAddress("10.0.0.66").toIPv4Address();
    const quint32 receiver = QHostAddress("10.0.0.5").toIPv4Address();
    for (int i = 1; i <= 7; ++i)
        QCOMPARE(counter.note(flood), i);
    QCOMPARE(counter.note(receiver), 1);
    QCOMPARE(counter.note(receiver), 2);  // both probes of a sweep answered
    QCOMPARE(counter.count(flood), 7);
    QCOMPARE(counter.count(QHostAddress("10.0.0.9").toIPv4Address()), 0);

    counter.nextSweep();
    // The result is the larger of the last sweep's count and the current one, not their sum: 7
    // before and 1 now give 7, where a sum would give 8. The receiver likewise stays at 2.
    QCOMPARE(counter.note(flood), 7);  // the last sweep's count still holds
    QCOMPARE(counter.note(receiver), 2);
    counter.nextSweep();
    // The 7 is now two sweeps old and gone; what is left is the single reply noted in the sweep
    // that just ended.
    QCOMPARE(counter.count(flood), 1);
    QCOMPARE(counter.note(receiver), 1);
    // Two steps are needed for the receiver: it replied in the sweep now ending, so the first step
    // still keeps that 1 as the last sweep's count and only the second drops it.
    counter.nextSweep();
    counter.nextSweep();
    QCOMPARE(counter.count(flood), 0);
    QCOMPARE(counter.count(receiver), 0);
}

// A flood from ever new addresses fills the table once per sweep: further addresses count as
// noisy, the ones counted keep their counts.
void TestDiscoveryRules::replyCountsBounded()
{
    ReplyCounter counter(3);
    for (quint32 a = 1; a <= 3; ++a)
        QCOMPARE(counter.note(a), 1);
    QVERIFY(isNoisy(counter.note(4)));
    // While the table is full, merely asking about an address it does not hold gives a noisy
    // count, whereas a table with room gives 0 for an unknown address.
    QVERIFY(isNoisy(counter.count(5)));
    QCOMPARE(counter.note(2), 2);
    counter.nextSweep();
    // The noisy answer given to address 4 while the table was full was not stored as its count, so
    // it starts at 1 here.
    QCOMPARE(counter.note(4), 1);  // room again in the new sweep
    QCOMPARE(counter.count(2), 2);
}

void TestDiscoveryRules::senderBatchMakesRoomForQuietSenders()
{
    // The reply count is set after the three text fields, since it decides who keeps a place in
    // the batch.
    auto rec = [](const char *name, const char *ip, int replies) {
        DeviceInfo d{QLatin1String(name), QLatin1String(ip), QStringLiteral("0")};
        d.replies = replies;
        return d;
    };
    SenderBatch batch(3);
    // Noisy senders are taken as long as there is room; their counts matter only once the three
    // places are filled.
    QVERIFY(batch.add(rec("F1", "10.0.0.61", 9)));
    QVERIFY(batch.add(rec("F2", "10.0.0.62", 120)));
    QVERIFY(batch.add(rec("F3", "10.0.0.63", 30)));
    auto address = [](const char *ip) { return QHostAddress(QLatin1String(ip)).toIPv4Address(); };
    // refusesUnseen gives the answer from the numeric address and the reply count alone, before
    // any record exists, and must agree with what add() does for the same sender below.
    QVERIFY(batch.refusesUnseen(address("10.0.0.64"), 80));
    QVERIFY(!batch.refusesUnseen(address("10.0.0.5"), 1));     // quiet: may take a place
    QVERIFY(!batch.refusesUnseen(address("10.0.0.62"), 121));  // in already: its newest counts
    QVERIFY(!batch.add(rec("F4", "10.0.0.64", 80)));           // noisy: no place
    QVERIFY(batch.add(rec("TV", "10.0.0.5", 1)));              // quiet: the noisiest makes room
    QVERIFY(batch.add(rec("F3b", "10.0.0.63", 31)));           // a listed sender still gets its newest record in
    QVERIFY(batch.add(rec("Hall", "10.0.0.6", 2)));            // the next noisiest: F3
    QVERIFY(batch.add(rec("Den", "10.0.0.7", 0)));             // and F1
    QVERIFY(!batch.add(rec("Attic", "10.0.0.8", 1)));          // all quiet now: the first come keep theirs
    const DeviceInfoList got = batch.take();
    QStringList names;
    for (const DeviceInfo &d : got)
        names << d.name;
    // A newcomer goes to the end and does not inherit the removed sender's position. F1 F2 F3
    // becomes F1 F3 TV, then F1 TV Hall, then TV Hall Den; reusing positions would have given Den
    // TV Hall.
    QCOMPARE(names, (QStringList{"TV", "Hall", "Den"}));
    QVERIFY(batch.add(rec("F4", "10.0.0.64", 80)));  // emptied: room again for anyone
}

void TestDiscoveryRules::senderForms()
{
    QFETCH(QString, sender);
    QFETCH(QString, ip);
    // The datagram is a fixed valid reply, so the sender's address alone decides whether a value
    // comes back.
    const auto info = parseReply("x:N:a:b:c:f=40", QHostAddress(sender));
    QCOMPARE(info.has_value(), !ip.isEmpty());
    if (info)
        QCOMPARE(info->ip, ip);
}

// The text is read as hexadecimal: bit 0x200 means window and bit 0x40 means password, so 240 sets
// both. Read as decimal, 200 would be 0xC8, which has the password bit and not the window bit.
// Text that is empty or no number counts as no bits set.
void TestDiscoveryRules::flagBits_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("password");
    QTest::newRow("240") << "240" << true << true;
    QTest::newRow("200") << "200" << true << false;
    QTest::newRow("40") << "40" << false << true;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("upper-case hex") << "3C0" << true << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("no number") << "zz" << false << false;
}

void TestDiscoveryRules::flagBits()
{
    QFETCH(QString, flags);
    QFETCH(bool, window);
    QFETCH(bool, password);
    DeviceInfo info{QStringLiteral("n"), QStringLiteral("1.2.3.4"), flags};
    QCOMPARE(info.isWindow(), window);
    QCOMPARE(info.havePassword(), password);
}

void TestDiscoveryRules::sweepCadence_data()
{
    QTest::addColumn<bool>("sweptBefore");
    QTest::addColumn<quint32>("last");
    QTest::addColumn<quint32>("now");
    QTest::addColumn<bool>("due");
    QTest::newRow("never swept, clock at 0") << false << 0u << 0u << true;
    // Without the sweptBefore flag, 5 - 0 = 5 ms would look like a recent sweep and hold back the
    // first one.
    QTest::newRow("never swept, clock low") << false << 0u << 5u << true;
    QTest::newRow("same tick") << true << 1000u << 1000u << false;
    // The comparison is strict: a sweep is due only when more than 4000 has passed.
    QTest::newRow("exactly 4000") << true << 1000u << 5000u << false;
    QTest::newRow("4001") << true << 1000u << 5001u << true;
    // The tick counter is 32 bits wide and wraps. From 0xFFFFFF00 to the wrap is 256 ticks, and
    // now is 4000 - 256 = 3744, so the unsigned difference is exactly 4000; comparing the two
    // values directly would go wrong here.
    QTest::newRow("across the wrap, 4000") << true << 0xFFFFFF00u << 4000u - 0x100u << false;
    QTest::newRow("across the wrap, 4001") << true << 0xFFFFFF00u << 4001u - 0x100u << true;
    QTest::newRow("long ago") << true << 5u << 0x7FFFFFFFu << true;
}

void TestDiscoveryRules::sweepCadence()
{
    QFETCH(bool, sweptBefore);
    QFETCH(quint32, last);
    QFETCH(quint32, now);
    QFETCH(bool, due);
    QCOMPARE(sweepDue(sweptBefore, last, now, 4000), due);
}

void TestDiscoveryRules::targetsOfTheHost()
{
    // A fixed table of address entries: the limited broadcast first, then each IPv4 entry's
    // broadcast address in order; entries without one (loopback, a point-to-point link) and
    // IPv6 entries give none.
    auto entry = [](const char *ip, const char *netmask, const char *broadcast) {
        QNetworkAddressEntry e;
        e.setIp(QHostAddress(QLatin1String(ip)));
        // A null pointer leaves the field unset, which is how an entry without a broadcast address
        // is made.
        if (netmask)
            e.setNetmask(QHostAddress(QLatin1String(netmask)));
        if (broadcast)
            e.setBroadcast(QHostAddress(QLatin1String(broadcast)));
        return e;
    };
    const QList<QNetworkAddressEntry> table{
        entry("127.0.0.1", "255.0.0.0", nullptr),
        entry("10.213.0.1", "255.255.255.0", "10.213.0.255"),
        entry("fe80::1", nullptr, nullptr),
        entry("10.8.0.6", "255.255.255.255", nullptr),
        entry("192.168.1.7", "255.255.254.0", "192.168.1.255"),
    };
    const QList<QHostAddress> expected{QHostAddress(QStringLiteral("255.255.255.255")),
                                       QHostAddress(QStringLiteral("10.213.0.255")),
                                       QHostAddress(QStringLiteral("192.168.1.255"))};
    QCOMPARE(probeTargets(table), expected);
    // With no entries at all the limited broadcast is still a target, so the list is never empty.
    QCOMPARE(probeTargets(QList<QNetworkAddressEntry>{}), QList<QHostAddress>{QHostAddress(QHostAddress::Broadcast)});

    // This host's interfaces: in the lab the PC side's link is 10.213.0.1/24, so its broadcast
    // address is a target, after the limited broadcast.
    const QList<QHostAddress> targets = probeTargets(QNetworkInterface::allInterfaces());
    // value(0) returns a null address if the list is empty, so the comparison fails cleanly where
    // at(0) would be out of range.
    QCOMPARE(targets.value(0), QHostAddress(QHostAddress::Broadcast));
    QVERIFY(targets.contains(QHostAddress(QStringLiteral("10.213.0.255"))));
}

void TestDiscoveryRules::randomReplies()
{
    // The fixed seed gives the same datagrams on every run, so a failure can be repeated.
    std::mt19937 rng(20261217);
    // Four of the ten bytes are separators, so that six-part replies with an '=' turn up by
    // chance. The explicit length keeps the zero byte and what follows it.
    const QByteArray alphabet(":=:=\0abc\xff\xc3", 10);
    const QHostAddress senders[] = {QHostAddress(QStringLiteral("10.0.0.1")),
                                    QHostAddress(QStringLiteral("::ffff:10.0.0.2")),
                                    QHostAddress(QStringLiteral("fe80::2")), QHostAddress()};
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        // 65507 bytes is the largest UDP payload over IPv4. The first round uses exactly that
        // size, every 50th one anything up to it, and the rest 0 to 199 bytes, which keeps the run
        // short and includes empty datagrams.
        const int size = round == 0 ? 65507 : int(rng() % (round % 50 == 0 ? 65508 : 200));
        // Two bytes in three come from the alphabet, the others can have any value.
        QByteArray d(size, '\0');
        for (char &c : d)
            c = (rng() % 3) ? alphabet.at(rng() % alphabet.size()) : char(rng());
        // Only the first two senders can lead to an accepted reply; the plain IPv6 and the null
        // address must be dropped whatever the bytes say.
        const QHostAddress &sender = senders[rng() % 4];
        const auto info = parseReply(d, sender);
        if (info) {
            ++found;
            QVERIFY(!info->ip.isEmpty());
            // Holds for any accepted input, because the name is cut out between two colons and the
            // flags end at the next '='.
            QVERIFY(!info->name.contains(QLatin1Char(':')));
            QVERIFY(!info->flags.contains(QLatin1Char('=')));
        }
    }
    QVERIFY(found > 0);  // the generator does reach the accepting path
}

NORVALT_LAB_GUILESS_MAIN(TestDiscoveryRules, labneeds::kNetwork)
#include "tst_discoveryrules.moc"
