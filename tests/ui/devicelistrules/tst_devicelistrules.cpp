/*
 * Checks the rules behind the receiver list without any window: merging batches of discovery
 * replies, dropping receivers that fell silent, comparing addresses, reading flag bits and scaling
 * sizes. Receivers are written as short text specs, which the helpers turn into records and back,
 * so that a failing comparison prints readable lists. Most tests take their cases from a table of
 * rows; the longer ones drive a single Records object through many batches and refreshes. That
 * object is changed in place by mergeBatch() and refresh(), and the tests look at both the
 * returned operations and the state left behind. Its list of rows and its index by address have to
 * agree after each merge.
 */
#include "ui/devicelistrules.h"

#include <QtTest>

using devicelist::RowOp;

namespace {

DeviceInfo rec(const QString &spec)
{
    // "name@ip/flags", or "name@ip/flags#replies"
    const int at = spec.indexOf('@');
    const int slash = spec.indexOf('/');
    const int hash = spec.indexOf('#');
    DeviceInfo d;
    d.name = spec.left(at);
    d.ip = spec.mid(at + 1, slash - at - 1);
    // A length of -1 makes mid() take the rest of the text, which is right when no reply count
    // follows.
    d.flags = spec.mid(slash + 1, hash < 0 ? -1 : hash - slash - 1);
    d.replies = hash < 0 ? 0 : spec.mid(hash + 1).toInt();
    return d;
}

// Keeps order and duplicates, which the merge cases with one address several times in a batch rely
// on.
QList<DeviceInfo> recs(const QStringList &specs)
{
    QList<DeviceInfo> out;
    for (const QString &s : specs)
        out << rec(s);
    return out;
}

// The reverse of rec(), except that the reply count is dropped. Expected lists are therefore
// written without '#', and a test that cares about counts has to compare them separately.
QStringList specs(const QList<DeviceInfo> &list)
{
    QStringList out;
    for (const DeviceInfo &d : list)
        out << d.name + '@' + d.ip + '/' + d.flags;
    return out;
}

// Builds the state that a merge or refresh starts from. The specs in rows need distinct addresses:
// a repeated one would give two rows but one index entry, and the size checks in the tests would
// fail. The kept address stays at its default and is set by the test that needs it.
devicelist::Records records(const QStringList &rows, const QStringList &recent)
{
    devicelist::Records r;
    for (const DeviceInfo &d : recs(rows)) {
        r.rows << d;
        r.rowByIp.insert(d.ip, d);
    }
    for (const DeviceInfo &d : recs(recent))
        r.recent.insert(d.ip, d);
    return r;
}

// Recent holds no order: sorted for comparison.
QStringList recentSpecs(const devicelist::Records &r)
{
    // The expected "recentAfter" lists must be written in sorted order too, or they cannot match.
    QStringList out = specs(r.recent.values());
    out.sort();
    return out;
}

// Writes a removal as "-index" and an insertion as "+index name". Each index counts in the list as
// the earlier operations have left it: from A, B the steps "-0", "+1 A2" give B and then B, A2.
QStringList opsText(const QVector<RowOp> &ops)
{
    QStringList out;
    for (const RowOp &op : ops)
        out << (op.kind == RowOp::Kind::Remove ? QStringLiteral("-%1").arg(op.index)
                                               : QStringLiteral("+%1 %2").arg(op.index).arg(op.record.name));
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its table. A _data slot must therefore keep the name of its test.
class TestDeviceListRules : public QObject
{
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
    void churnStaysBounded();
    void fullListMakesRoomForAQuietReceiver_data();
    void fullListMakesRoomForAQuietReceiver();
    void floodOfManySendersCannotHideAReceiver();
    void refreshDropsWhatWasNotHeard_data();
    void refreshDropsWhatWasNotHeard();
    void agingNeedsTwoRefreshes();
    void addressChecks();
    void capabilityBits_data();
    void capabilityBits();
    void sizes_data();
    void sizes();
};

void TestDeviceListRules::merge_data()
{
    // Values are streamed into a row in the order in which the columns are added here, and their
    // types must match the columns. A new column means a new value at the same place in each row.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QStringList>("batch");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<QStringList>("recentAfter");

    // "heard" lists addresses that were not in recent before the batch, and "refused" counts the
    // new addresses that got no row.
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("refused");

    // Used where the limit should play no part in the result.
    const int cap = devicelist::kMaxReceivers;
    QTest::newRow("new receivers go to the end")
        << QStringList{"A@10.0.0.5/0"} << QStringList{} << QStringList{"B@10.0.0.6/0", "C@10.0.0.7/40"}
        << QStringList{"+1 B", "+2 C"} << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0", "C@10.0.0.7/40"}
        << QStringList{"B@10.0.0.6/0", "C@10.0.0.7/40"} << cap << QStringList{"10.0.0.6", "10.0.0.7"} << 0;
    // The batch brings B before A, yet the rows keep their order and no operation is made. A was
    // already in recent, so B's address alone is newly heard.
    QTest::newRow("known receivers unchanged: rows untouched")
        << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0"} << QStringList{"A@10.0.0.5/0"}
        << QStringList{"B@10.0.0.6/0", "A@10.0.0.5/0"} << QStringList{} << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0"}
        << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0"} << cap << QStringList{"10.0.0.6"} << 0;
    // Removing A moves B up to 0, so the end of the list is then index 1.
    QTest::newRow("renamed receiver: old row out, new row at the end")
        << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0"} << QStringList{} << QStringList{"A2@10.0.0.5/0"}
        << QStringList{"-0", "+1 A2"} << QStringList{"B@10.0.0.6/0", "A2@10.0.0.5/0"} << QStringList{"A2@10.0.0.5/0"}
        << cap << QStringList{"10.0.0.5"} << 0;
    // The name and address are the same, so the changed flags alone make the record a different
    // one.
    QTest::newRow("a PIN bit that appears replaces the row")
        << QStringList{"A@10.0.0.5/0"} << QStringList{} << QStringList{"A@10.0.0.5/40"} << QStringList{"-0", "+0 A"}
        << QStringList{"A@10.0.0.5/40"} << QStringList{"A@10.0.0.5/40"} << cap << QStringList{"10.0.0.5"} << 0;
    // The address is also reported once in "heard".
    QTest::newRow("same receiver twice in one batch: one row")
        << QStringList{} << QStringList{} << QStringList{"A@10.0.0.5/0", "A@10.0.0.5/0"} << QStringList{"+0 A"}
        << QStringList{"A@10.0.0.5/0"} << QStringList{"A@10.0.0.5/0"} << cap << QStringList{"10.0.0.5"} << 0;
    // One update per address and batch: the newest record wins, earlier ones make no rows.
    QTest::newRow("names at one address in one batch: only the last one counts")
        << QStringList{} << QStringList{}
        << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0", "A2@10.0.0.5/0", "A3@10.0.0.5/0"} << QStringList{"+0 A3", "+1 B"}
        << QStringList{"A3@10.0.0.5/0", "B@10.0.0.6/0"} << QStringList{"A3@10.0.0.5/0", "B@10.0.0.6/0"} << cap
        << QStringList{"10.0.0.5", "10.0.0.6"} << 0;
    QTest::newRow("a name heard before in this period: recent keeps only the newest")
        << QStringList{"A@10.0.0.5/0"} << QStringList{"A@10.0.0.5/0"} << QStringList{"A2@10.0.0.5/0"}
        << QStringList{"-0", "+0 A2"} << QStringList{"A2@10.0.0.5/0"} << QStringList{"A2@10.0.0.5/0"} << cap
        << QStringList{} << 0;
    QTest::newRow("only the changed address's row is replaced")
        << QStringList{"A@10.0.0.5/0", "X@10.0.0.9/0"} << QStringList{} << QStringList{"A@10.0.0.5/200"}
        << QStringList{"-0", "+1 A"} << QStringList{"X@10.0.0.9/0", "A@10.0.0.5/200"} << QStringList{"A@10.0.0.5/200"}
        << cap << QStringList{"10.0.0.5"} << 0;
    // With a limit of 2, replacing B takes a row out before putting one in, so it needs no free
    // place. C and D are refused, and their addresses show up neither in recent nor in "heard". No
    // spec has a reply count, so there is no noisy row to push out.
    QTest::newRow("full list: new addresses refused, listed ones still change")
        << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0"} << QStringList{}
        << QStringList{"C@10.0.0.7/0", "B2@10.0.0.6/0", "D@10.0.0.8/0"} << QStringList{"-1", "+1 B2"}
        << QStringList{"A@10.0.0.5/0", "B2@10.0.0.6/0"} << QStringList{"B2@10.0.0.6/0"} << 2 << QStringList{"10.0.0.6"}
        << 2;
}

// mergeBatch() works on r itself, so the returned operations and the final rows are two separate
// results and both are compared. QTEST looks up the expected value in the column named by its
// second argument.
void TestDeviceListRules::merge()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, recent);
    QFETCH(QStringList, batch);
    QFETCH(int, maxRows);
    devicelist::Records r = records(rows, recent);
    const devicelist::MergeResult result = devicelist::mergeBatch(r, recs(batch), maxRows);
    QTEST(opsText(result.ops), "ops");
    QTEST(specs(r.rows), "rowsAfter");
    QTEST(recentSpecs(r), "recentAfter");
    QTEST(result.newlyHeard, "heard");
    QTEST(result.refused, "refused");
    // An entry left behind for a removed row would make the index larger than the list; the loop
    // then finds rows whose entry is missing or out of date.
    QCOMPARE(r.rowByIp.size(), r.rows.size());
    for (const DeviceInfo &d : qAsConst(r.rows))
        QCOMPARE(r.rowByIp.value(d.ip), d);
}

// A host answering with a new name per datagram from many addresses: the list never holds more
// than its cap, and every batch makes at most one change per address.
void TestDeviceListRules::churnStaysBounded()
{
    devicelist::Records r;
    int name = 0;
    for (int pass = 0; pass < 50; ++pass) {
        QList<DeviceInfo> batch;
        // i % 3 and i % 200 together repeat after 600 steps, so a batch holds 600 distinct
        // addresses, each at least three times and each time under a new name.
        for (int i = 0; i < 2000; ++i)
            batch << DeviceInfo{QString::number(name++), QStringLiteral("10.1.%1.%2").arg(i % 3).arg(i % 200),
                                QStringLiteral("0")};
        const devicelist::MergeResult result = devicelist::mergeBatch(r, batch);
        // Replacing a row costs two operations, a removal and an insertion, hence twice the cap.
        QVERIFY(result.ops.size() <= 2 * devicelist::kMaxReceivers);
        QCOMPARE(r.rows.size(), devicelist::kMaxReceivers);
        // A refresh empties recent, but the next batch names all 600 addresses again, so each
        // listed one is back in it by the time of this check.
        QCOMPARE(r.recent.size(), devicelist::kMaxReceivers);
        if (pass % 2)
            devicelist::refresh(r);
    }
}

// A list of three rows, full; the reply counts of the rows' senders after '#'.
void TestDeviceListRules::fullListMakesRoomForAQuietReceiver_data()
{
    // "kept" is the address whose row must not be given up, and "displaced" lists the addresses
    // that lost their row to a newcomer.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QStringList>("batch");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<QStringList>("displaced");
    QTest::addColumn<int>("refused");

    // Reply counts 9, 300 and 40 make F2 the noisiest, then F3, then F1.
    const QStringList flood{"F1@10.0.0.61/0#9", "F2@10.0.0.62/0#300", "F3@10.0.0.63/0#40"};
    // F2 leaves index 1, the other two close up, and TV goes in at index 2.
    QTest::newRow("the noisiest row goes, the receiver gets a row at the end")
        << flood << QString() << QStringList{"TV@10.0.0.5/40#2"} << QStringList{"-1", "+2 TV"}
        << QStringList{"F1@10.0.0.61/0", "F3@10.0.0.63/0", "TV@10.0.0.5/40"} << QStringList{"10.0.0.62"} << 0;
    // Five replies are fewer than any row has, and still F4 is refused: being quieter than the
    // rows is not enough. Elsewhere in this table newcomers with 1 or 2 replies do get a place.
    QTest::newRow("a noisy newcomer finds no place")
        << flood << QString() << QStringList{"F4@10.0.0.64/0#5"} << QStringList{}
        << QStringList{"F1@10.0.0.61/0", "F2@10.0.0.62/0", "F3@10.0.0.63/0"} << QStringList{} << 1;
    // B has more replies than the newcomer, but a count of 4 does not yet cost a row its place.
    QTest::newRow("quiet rows are never taken")
        << QStringList{"A@10.0.0.5/0#1", "B@10.0.0.6/0#4", "C@10.0.0.7/0#0"} << QString()
        << QStringList{"D@10.0.0.8/0#1"} << QStringList{} << QStringList{"A@10.0.0.5/0", "B@10.0.0.6/0", "C@10.0.0.7/0"}
        << QStringList{} << 1;
    // F2 is passed over as the kept address, so F3 with 40 replies is the noisiest that may go.
    QTest::newRow("the receiver connected to last keeps its row, noisy or not")
        << flood << QStringLiteral("10.0.0.62") << QStringList{"TV@10.0.0.5/40#1"} << QStringList{"-2", "+2 TV"}
        << QStringList{"F1@10.0.0.61/0", "F2@10.0.0.62/0", "TV@10.0.0.5/40"} << QStringList{"10.0.0.63"} << 0;
    // Each newcomer is placed before the next is looked at. TV takes F2's place and leaves F1, F3,
    // TV; Hall takes F3's at index 1 and leaves F1, TV, Hall; Den takes F1's at index 0.
    QTest::newRow("two quiet newcomers take the two noisiest rows")
        << flood << QString() << QStringList{"TV@10.0.0.5/40#1", "Hall@10.0.0.6/0#2", "Den@10.0.0.7/0#1"}
        << QStringList{"-1", "+2 TV", "-1", "+2 Hall", "-0", "+2 Den"}
        << QStringList{"TV@10.0.0.5/40", "Hall@10.0.0.6/0", "Den@10.0.0.7/0"}
        << QStringList{"10.0.0.62", "10.0.0.63", "10.0.0.61"} << 0;
    // The batch updates the rows' counts first: F2 has calmed down, F1 has not.
    QTest::newRow("counts are the newest the batch brings")
        << flood << QString() << QStringList{"F2@10.0.0.62/0#3", "F1@10.0.0.61/0#500", "TV@10.0.0.5/40#1"}
        << QStringList{"-0", "+2 TV"} << QStringList{"F2@10.0.0.62/0", "F3@10.0.0.63/0", "TV@10.0.0.5/40"}
        << QStringList{"10.0.0.61"} << 0;
}

void TestDeviceListRules::fullListMakesRoomForAQuietReceiver()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, kept);
    QFETCH(QStringList, batch);
    devicelist::Records r = records(rows, {});
    r.kept = kept;
    // The limit equals the number of rows at the start, so a new address can get in only by
    // displacing one.
    const devicelist::MergeResult result = devicelist::mergeBatch(r, recs(batch), 3);
    QTEST(opsText(result.ops), "ops");
    QTEST(specs(r.rows), "rowsAfter");
    QTEST(result.displaced, "displaced");
    QTEST(result.refused, "refused");
    QCOMPARE(r.rowByIp.size(), r.rows.size());
    for (const DeviceInfo &d : qAsConst(r.rows)) {
        QCOMPARE(r.rowByIp.value(d.ip), d);
        // specs() leaves the count out, so it is compared here by itself; a stale count in the
        // index would go unnoticed otherwise.
        QCOMPARE(r.rowByIp.value(d.ip).replies, d.replies);
    }
    QCOMPARE(r.kept, kept);
}

// The flood that filled the list first: 250 senders answering unasked, a new name each time, in
// batches of 64 as discovery delivers them (one a pass, ten a second), their counts rising over
// the first passes; the receiver answers once a sweep (every 40 passes), the list refreshes every
// 80. The receiver gets a row with the first batch that brings it, and keeps it while the flood
// goes on.
void TestDeviceListRules::floodOfManySendersCannotHideAReceiver()
{
    devicelist::Records r;
    const DeviceInfo tv{QStringLiteral("TV"), QStringLiteral("10.0.0.5"), QStringLiteral("40")};
    int next = 0;
    for (int pass = 0; pass < 200; ++pass) {
        QList<DeviceInfo> batch;
        // next runs on across passes, so the 64 addresses of a batch are distinct and the
        // following batch goes on where this one stopped. All 250 addresses come round in about
        // four passes.
        for (int i = 0; i < 64; ++i, ++next) {
            DeviceInfo d{QStringLiteral("flood %1").arg(next), QStringLiteral("10.0.1.%1").arg(next % 250),
                         QStringLiteral("0")};
            d.replies = qMin(pass + 1, 40);  // quiet in the very first passes, then noisy
            batch << d;
        }
        // True at passes 10, 50, 90, 130 and 170. By pass 10 the flood's counts have reached 11.
        const bool answered = pass % 40 == 10;
        if (answered) {
            DeviceInfo reply = tv;
            reply.replies = 2;
            // Placed among the flood's records, so the receiver gains nothing from being first or
            // last in the batch.
            batch.insert(17, reply);
        }
        devicelist::mergeBatch(r, batch);
        // Already holds after the first pass with its 64 addresses, so the test needs a cap of at
        // most 64.
        QCOMPARE(r.rows.size(), devicelist::kMaxReceivers);
        if (pass >= 10)
            QVERIFY2(r.rowByIp.contains(tv.ip), qPrintable(QStringLiteral("pass %1").arg(pass)));
        // Refreshes follow passes 79 and 159. The receiver answered at 10 and 50 before the first
        // and at 90 and 130 before the second, so both find it in recent.
        if (pass % 80 == 79)
            devicelist::refresh(r);
    }
}

void TestDeviceListRules::refreshDropsWhatWasNotHeard_data()
{
    // "removed" holds indices to be applied one after the other, each counted after the removals
    // before it. The addresses are plain digits, as they serve merely as keys here.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<QStringList>("rowsAfter");

    QTest::newRow("all heard") << QStringList{"A@1/0", "B@2/0"} << QStringList{"B@2/0", "A@1/0"} << QList<int>{}
                               << QStringList{"A@1/0", "B@2/0"};
    // The second row has moved up to 0 by the time it is removed, hence 0 twice.
    QTest::newRow("none heard") << QStringList{"A@1/0", "B@2/0"} << QStringList{} << QList<int>{0, 0} << QStringList{};
    // Taking B out at 1 leaves A, C, D, so D goes at 2 and not at its first index 3.
    QTest::newRow("middle and last gone")
        << QStringList{"A@1/0", "B@2/0", "C@3/0", "D@4/0"} << QStringList{"A@1/0", "C@3/0"} << QList<int>{1, 2}
        << QStringList{"A@1/0", "C@3/0"};
    // Being heard is judged by the whole record: the address is in recent, but with another name.
    QTest::newRow("heard under another name counts as gone")
        << QStringList{"A@1/0"} << QStringList{"A2@1/0"} << QList<int>{0} << QStringList{};
}

void TestDeviceListRules::refreshDropsWhatWasNotHeard()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, recent);
    devicelist::Records r = records(rows, recent);
    const QVector<int> removed = devicelist::refresh(r);
    // In Qt 5 QVector<int> and QList<int> are different types, and QTEST needs the type of the
    // column.
    QTEST(QList<int>(removed.begin(), removed.end()), "removed");
    QTEST(specs(r.rows), "rowsAfter");
    // The next period starts with nothing heard.
    QVERIFY(r.recent.isEmpty());
    QCOMPARE(r.rowByIp.size(), r.rows.size());
}

// A receiver heard before a refresh and never again survives that refresh and goes at the next.
void TestDeviceListRules::agingNeedsTwoRefreshes()
{
    devicelist::Records records;
    // A reference, so the checks below see the list as each merge and refresh leaves it.
    const QList<DeviceInfo> &rows = records.rows;
    devicelist::mergeBatch(records, recs({"A@1/0", "B@2/0"}));
    int tick = 0;
    // Counts first and asks afterwards, so the first tick is number 1.
    auto runTick = [&] {
        ++tick;
        if (devicelist::tickRefreshes(tick))
            devicelist::refresh(records);
    };
    runTick();  // tick 1: no refresh
    QCOMPARE(rows.size(), 2);
    runTick();  // tick 2: refresh; both heard since start
    QCOMPARE(rows.size(), 2);
    // The refresh at tick 2 kept both rows but emptied recent, so after this batch B is the one
    // receiver heard in the new period.
    devicelist::mergeBatch(records, recs({"B@2/0"}));
    runTick();  // tick 3
    QCOMPARE(rows.size(), 2);
    runTick();  // tick 4: A not heard since tick 2
    QCOMPARE(specs(rows), QStringList{"B@2/0"});
    QVERIFY(!devicelist::tickRefreshes(1));
    QVERIFY(devicelist::tickRefreshes(2));
    QVERIFY(!devicelist::tickRefreshes(3));
}

// The calls build on each other through stored: an empty value is filled, an equal one is left,
// and a different one is reported as changed and overwritten. "UNKNOWN IP" is handled like any
// other text, so losing the address and getting one back both count as changes.
void TestDeviceListRules::addressChecks()
{
    using devicelist::AddressCheck;
    QString stored;
    QCOMPARE(devicelist::checkAddress(stored, "10.213.0.1"), AddressCheck::Stored);
    QCOMPARE(stored, QString("10.213.0.1"));
    QCOMPARE(devicelist::checkAddress(stored, "10.213.0.1"), AddressCheck::Same);
    QCOMPARE(devicelist::checkAddress(stored, "UNKNOWN IP"), AddressCheck::Changed);
    QCOMPARE(stored, QString("UNKNOWN IP"));
    QCOMPARE(devicelist::checkAddress(stored, "UNKNOWN IP"), AddressCheck::Same);
    QCOMPARE(devicelist::checkAddress(stored, "192.168.1.4"), AddressCheck::Changed);
}

void TestDeviceListRules::capabilityBits_data()
{
    // The flags are hexadecimal text. "40" sets the PIN bit alone, and "240" adds 0x200, which
    // makes isWindow() true as well.
    QTest::addColumn<QString>("flags");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<bool>("isWindow");
    QTest::addColumn<bool>("pin");
    QTest::newRow("none") << "0" << 0u << false << false;
    QTest::newRow("pin") << "40" << 0x40u << false << true;
    QTest::newRow("window and pin") << "240" << 0x240u << true << true;
    QTest::newRow("upper case") << "2C0" << 0x2c0u << true << true;
    // 0x80000240 is above the largest signed 32-bit value, so reading it as a signed int would
    // fail and lose all the bits.
    QTest::newRow("high bit set stays unsigned") << "80000240" << 0x80000240u << true << true;
    QTest::newRow("all bits") << "ffffffff" << 0xffffffffu << true << true;
    // Must give 0 and not the low 32 bits, which would be ffffffff and turn on both capabilities.
    QTest::newRow("too large is no number") << "1ffffffff" << 0u << false << false;
    QTest::newRow("not hex") << "zz" << 0u << false << false;
    QTest::newRow("empty") << "" << 0u << false << false;
    // A wrapped negative number would be 0xffffffc0, with both bits set.
    QTest::newRow("negative") << "-40" << 0u << false << false;
}

void TestDeviceListRules::capabilityBits()
{
    QFETCH(QString, flags);
    QTEST(devicelist::capabilityBits(flags), "bits");
    QTEST(devicelist::isWindow(flags), "isWindow");
    QTEST(devicelist::havePassword(flags), "pin");
}

void TestDeviceListRules::sizes_data()
{
    QTest::addColumn<int>("larger");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<int>("elide");
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("960") << 960 << 80 << 310 << 22;
    QTest::newRow("1920") << 1920 << 80 << 310 << 22;
    // The scale is 2560 / 1920, or 4/3, and fractions are cut off: 80 gives 106.67 and so 106, 310
    // gives 413 and 22 gives 29. At 960 the sizes equal those at 1920, so nothing shrinks below
    // the base size.
    QTest::newRow("2560") << 2560 << 106 << 413 << 29;
    QTest::newRow("3840") << 3840 << 160 << 620 << 44;
}

void TestDeviceListRules::sizes()
{
    QFETCH(int, larger);
    QTEST(devicelist::rowHeight(larger), "rowHeight");
    QTEST(devicelist::elideWidth(larger), "elide");
    // The font size has no function of its own here, so it is worked out from the scale with the
    // same cutting off.
    QTEST(int(22 * devicelist::rowScale(larger)), "fontPixels");
}

// Needs no display, as it creates a QCoreApplication and no GUI. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestDeviceListRules)
#include "tst_devicelistrules.moc"
