/*
 * Tests the rules in castrules as plain function calls, mostly from tables: each _data function
 * fills rows and the function of the same name checks one row per run. Inputs and results are
 * values, so no receiver, socket or waiting is involved. The rules get their state from the
 * caller: the restart count goes into retryDecision and comes back in its result, and the tail of
 * earlier text comes back from stopCommandCarry. Tests that run sequences must therefore hand that
 * state from step to step, as runPolicy and stopWordsAcrossReads do.
 */
#include "mirror/session/castrules.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace castrules;

// The test tables keep this enum in a QVariant, which needs the type declared to Qt's meta-type
// system. The macro has to stand outside any namespace and before the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(castrules::HeartbeatCommand)

class TestCastRules : public QObject
{
    Q_OBJECT

private slots:
    void retryDecisionTable_data();
    void retryDecisionTable();
    void retrySequences_data();
    void retrySequences();
    void commandMapping();
    void heartbeatRequestBytes();
    void heartbeatCommandTable_data();
    void heartbeatCommandTable();
    void heartbeatCommandRandomInput();
    void retryDelayTable_data();
    void retryDelayTable();
    void stopWordsAcrossReads_data();
    void stopWordsAcrossReads();
};

// "count" is the restart count before the status arrives, "countAfter" the one the caller must
// keep. The other columns are the flags expected in the decision.
void TestCastRules::retryDecisionTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("await");
    QTest::addColumn<bool>("logReconnect");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<int>("countAfter");

    QTest::newRow("success resets") << 0 << 4 << true << false << false << false << false << 0;
    QTest::newRow("success from 0") << 0 << 0 << true << false << false << false << false << 0;
    QTest::newRow("256 first") << 256 << 0 << false << true << false << true << true << 1;
    QTest::newRow("256 fourth") << 256 << 3 << false << true << false << true << true << 4;
    // The edge of the limit: at 4 the failure is still logged and counted, but brings no restart.
    // The count of 5 then marks that this was done, so the next row expects no log line and no
    // further counting.
    QTest::newRow("256 fifth: logged, no restart") << 256 << 4 << false << true << false << true << false << 5;
    QTest::newRow("256 beyond the limit") << 256 << 5 << false << true << false << false << false << 5;
    QTest::newRow("256 far beyond") << 256 << 40 << false << true << false << false << false << 40;
    QTest::newRow("260 like 256") << 260 << 1 << false << true << false << true << true << 2;
    // Apart from 0 and 259, a status needs no meaning of its own: unknown and even negative codes
    // share the count and the limit of 256.
    QTest::newRow("unknown code like 256") << 1 << 0 << false << true << false << true << true << 1;
    QTest::newRow("negative code like 256") << -7 << 2 << false << true << false << true << true << 3;
    // The decision leaves the count as it was for 259, even past the limit. What becomes of it is
    // settled afterwards by streamBreak, once the stop channel's answer is known.
    QTest::newRow("259 asks the stop channel") << 259 << 4 << false << true << true << false << false << 4;
    QTest::newRow("259 past the limit too") << 259 << 9 << false << true << true << false << false << 9;
}

// QTEST looks the expected value up by column name, so these strings must match the addColumn
// names exactly.
void TestCastRules::retryDecisionTable()
{
    QFETCH(int, status);
    QFETCH(int, count);
    const RetryDecision d = retryDecision(status, count);
    QTEST(d.emitMirroring, "mirroring");
    QTEST(d.emitError, "error");
    QTEST(d.awaitStopChannel, "await");
    QTEST(d.logReconnect, "logReconnect");
    QTEST(d.emitReconnect, "reconnect");
    QTEST(d.restartCount, "countAfter");
}

// Runs a sequence of statuses through the policy (a broken stream settled by `cutOff`) and
// returns what the owner would see.
static QList<int> runPolicy(const QList<int> &statuses, bool cutOff)
{
    QList<int> out;
    int count = 0;
    for (int status : statuses) {
        const RetryDecision d = retryDecision(status, count);
        if (d.emitMirroring)
            out << 0;
        if (d.emitError)
            out << 2;
        // Take over the new count before the stream break is settled, because streamBreak works on
        // it and returns a count of its own.
        count = d.restartCount;
        if (d.awaitStopChannel) {
            const StreamBreak b = streamBreak(cutOff, count);
            count = b.restartCount;
            // The verdict is itself the 1 or 3 that the owner sees. A 259 decision has
            // emitReconnect false, so the 3 is not added a second time below.
            out << b.verdict;
        }
        if (d.emitReconnect)
            out << 3;
    }
    return out;
}

void TestCastRules::retrySequences_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("cutOff");
    QTest::addColumn<QList<int>>("expected");

    // Counts 0 to 3 each give 2 then 3; the fifth failure finds count 4 and gives only 2.
    QTest::newRow("256 x5") << QList<int>{256, 256, 256, 256, 256} << false << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2};
    QTest::newRow("256 x6: only 2 after the limit")
        << QList<int>{256, 256, 256, 256, 256, 256} << false << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2, 2};
    QTest::newRow("a success starts the count again") << QList<int>{256, 256, 256, 256, 256, 0, 256, 256} << false
                                                      << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2, 0, 2, 3, 2, 3};
    // Four failures bring the count to 4, and 259 then gives 2, 3 and sets it to 0. The five that
    // follow get four restarts again; without the reset the first of them would already give a
    // lone 2.
    QTest::newRow("259 between 256s resets the count")
        << QList<int>{256, 256, 256, 256, 259, 256, 256, 256, 256, 256} << false
        << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2};
    QTest::newRow("260 and others count with 256")
        << QList<int>{260, 256, 1, 260, 42} << false << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2};
    // Each 259 leaves the count at 0, so the limit of four is never reached this way.
    QTest::newRow("259 restarts without limit")
        << QList<int>{259, 259, 259, 259, 259, 259} << false << QList<int>{2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3};
    QTest::newRow("259 ended by the receiver") << QList<int>{259} << true << QList<int>{2, 1};
}

void TestCastRules::retrySequences()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, cutOff);
    QTEST(runPolicy(statuses, cutOff), "expected");
}

// The two mappings form a chain: Start becomes 34 and then state 4, Stop becomes 35 and then state
// 5. The numbers 768 and 769 belong to the JSON body and must not pass as receiver commands; -1
// means there is nothing to pass on.
void TestCastRules::commandMapping()
{
    QCOMPARE(castStateForCommand(34), 4);
    QCOMPARE(castStateForCommand(35), 5);
    for (int other : {0, 1, 33, 36, 768, 769, -34})
        QCOMPARE(castStateForCommand(other), -1);
    QCOMPARE(receiverCommandFor(HeartbeatCommand::Start), 34);
    QCOMPARE(receiverCommandFor(HeartbeatCommand::Stop), 35);
    QCOMPARE(receiverCommandFor(HeartbeatCommand::Pause), -1);
    QCOMPARE(receiverCommandFor(HeartbeatCommand::None), -1);
}

// The requests are compared byte for byte, so header order, CRLF line ends and the closing empty
// line are all part of what is fixed here.
void TestCastRules::heartbeatRequestBytes()
{
    QCOMPARE(heartbeatRequest(QStringLiteral("10.213.0.2"), 0, QStringLiteral("office-pc"), false),
             QByteArray("OPTIONS rtsp://10.213.0.2 RTSP/1.0\r\nCSeq: 0\r\nName: office-pc\r\n"
                        "Status: 0\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n"));
    QCOMPARE(heartbeatRequest(QStringLiteral("127.0.0.9"), 65535, QStringLiteral("x"), true),
             QByteArray("OPTIONS rtsp://127.0.0.9 RTSP/1.0\r\nCSeq: 65535\r\nName: x\r\n"
                        "Status: 1\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n"));
    // The host name goes out in UTF-8, whatever the locale.
    const QString name = QString::fromUtf8("B\xc3\xbcro-\xe5\x8a\x9e\xe5\x85\xac");
    const QByteArray bytes = heartbeatRequest(QStringLiteral("1.2.3.4"), 7, name, true);
    QVERIFY(bytes.contains("\r\nName: B\xc3\xbcro-\xe5\x8a\x9e\xe5\x85\xac\r\n"));
    // A host name holding a placeholder text is taken as it is.
    QVERIFY(heartbeatRequest(QStringLiteral("1.2.3.4"), 1, QStringLiteral("%4%5"), false)
                .contains("\r\nName: %4%5\r\nStatus: 0\r\n"));
}

// The number counts only as the direct value of a top-level "command" key, written as a JSON
// number or as a string holding just the number. Anything else, including a body cut short, must
// give None and not an error.
void TestCastRules::heartbeatCommandTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<HeartbeatCommand>("expected");
    QTest::newRow("768") << QByteArray("{\"command\":768}") << HeartbeatCommand::Start;
    QTest::newRow("769") << QByteArray("{\"command\":769}") << HeartbeatCommand::Stop;
    QTest::newRow("\"769\"") << QByteArray("{\"command\":\"769\"}") << HeartbeatCommand::Stop;
    QTest::newRow("770") << QByteArray("{\"command\":770}") << HeartbeatCommand::Pause;
    QTest::newRow("768.0") << QByteArray("{\"command\":768.0}") << HeartbeatCommand::Start;
    QTest::newRow("other keys") << QByteArray("{\"x\":1,\"command\":768,\"y\":[]}") << HeartbeatCommand::Start;
    QTest::newRow("1") << QByteArray("{\"command\":1}") << HeartbeatCommand::None;
    QTest::newRow("missing") << QByteArray("{\"cmd\":768}") << HeartbeatCommand::None;
    QTest::newRow("array value") << QByteArray("{\"command\":[768]}") << HeartbeatCommand::None;
    QTest::newRow("text not a number") << QByteArray("{\"command\":\"769x\"}") << HeartbeatCommand::None;
    QTest::newRow("null") << QByteArray("{\"command\":null}") << HeartbeatCommand::None;
    QTest::newRow("top-level array") << QByteArray("[768]") << HeartbeatCommand::None;
    QTest::newRow("non-JSON") << QByteArray("command=768") << HeartbeatCommand::None;
    QTest::newRow("cut JSON") << QByteArray("{\"command\":76") << HeartbeatCommand::None;
    QTest::newRow("empty") << QByteArray() << HeartbeatCommand::None;
    QTest::newRow("empty object") << QByteArray("{}") << HeartbeatCommand::None;
}

void TestCastRules::heartbeatCommandTable()
{
    QFETCH(QByteArray, body);
    QTEST(heartbeatCommand(body), "expected");
}

void TestCastRules::heartbeatCommandRandomInput()
{
    // The fixed seed makes a failing round come back on the next run.
    QRandomGenerator rng(16016);
    const QByteArray seeds[] = {"{\"command\":768}", "{\"command\":\"769\"}", "[1,2,{}]", ""};
    // Kept in step with seeds by index: entry n is the command of the unedited seed n.
    const HeartbeatCommand seedCommands[] = {HeartbeatCommand::Start, HeartbeatCommand::Stop, HeartbeatCommand::None,
                                             HeartbeatCommand::None};
    for (int i = 0; i < 20000; ++i) {
        QByteArray body = seeds[i % 4];
        const int edits = int(rng.bounded(6));
        for (int e = 0; e < edits; ++e) {
            const char c = char(rng.bounded(256));
            // An empty body can only grow, as there is no byte to replace. Inserting may also pick
            // the position just past the end, which appends.
            if (body.isEmpty() || rng.bounded(2))
                body.insert(int(rng.bounded(body.size() + 1)), c);
            else
                body[int(rng.bounded(body.size()))] = c;
        }
        const HeartbeatCommand c = heartbeatCommand(body);
        // The command table: a command is only ever read from a "command" key holding its
        // number, and an unchanged seed gives its own command.
        const char *digits = c == HeartbeatCommand::Start   ? "768"
                             : c == HeartbeatCommand::Stop  ? "769"
                             : c == HeartbeatCommand::Pause ? "770"
                                                            : nullptr;
        // The check goes one way only: an edit may well turn 768 into a valid 769, so an edited
        // body has no fixed expected command. The body is printed as hex because it can hold any
        // byte.
        if (digits)
            QVERIFY2(body.contains("\"command\"") && body.contains(digits), body.toHex().constData());
        if (edits == 0)
            QCOMPARE(c, seedCommands[i % 4]);
    }
}

// The delay is what remains of 1000 since the last try: 5003 - 5000 = 3 gives 997. It stays within
// 0 and 1000 at both ends.
void TestCastRules::retryDelayTable_data()
{
    QTest::addColumn<qulonglong>("lastTry");
    QTest::addColumn<qulonglong>("now");
    QTest::addColumn<int>("delay");
    QTest::newRow("refused at once") << qulonglong(5000) << qulonglong(5003) << 997;
    QTest::newRow("half way") << qulonglong(5000) << qulonglong(5500) << 500;
    QTest::newRow("a timed-out try") << qulonglong(5000) << qulonglong(6000) << 0;
    QTest::newRow("long ago") << qulonglong(5000) << qulonglong(90000) << 0;
    QTest::newRow("same moment") << qulonglong(5000) << qulonglong(5000) << 1000;
    // Both values are unsigned, so a plain 4000 - 5000 would wrap to a huge elapsed time and give
    // 0; the full delay is expected instead.
    QTest::newRow("clock behind") << qulonglong(5000) << qulonglong(4000) << 1000;
}

void TestCastRules::retryDelayTable()
{
    QFETCH(qulonglong, lastTry);
    QFETCH(qulonglong, now);
    QTEST(heartbeatRetryDelay(lastTry, now), "delay");
}

// A stop word must be found however the reads divide it, but its letters must follow each other
// directly and in upper case.
void TestCastRules::stopWordsAcrossReads_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<int>("stopsAt");  // index of the read at which the stop is seen, -1 never

    QTest::newRow("whole") << QStringList{QStringLiteral("STOP_MIRROR")} << 0;
    QTest::newRow("interrupt") << QStringList{QStringLiteral("INTERRUPT_MIRROR")} << 0;
    QTest::newRow("inside other text") << QStringList{QStringLiteral("abc;STOP_MIRROR;xyz")} << 0;
    QTest::newRow("after other reads") << QStringList{QStringLiteral("HELLO"), QStringLiteral("x"),
                                                      QStringLiteral("INTERRUPT_MIRROR\n")}
                                       << 2;
    QTest::newRow("lower case") << QStringList{QStringLiteral("stop_mirror")} << -1;
    QTest::newRow("split in two") << QStringList{QStringLiteral("STOP_"), QStringLiteral("MIRROR")} << 1;
    QTest::newRow("split after one letter")
        << QStringList{QStringLiteral("xxI"), QStringLiteral("NTERRUPT_MIRROR")} << 1;
    QTest::newRow("split before the last") << QStringList{QStringLiteral("INTERRUPT_MIRRO"), QStringLiteral("R")} << 1;
    // Splitting at an empty separator also yields empty strings at both ends; skipping them leaves
    // the 11 letters, so the word is complete at index 10.
    QTest::newRow("one letter a read") << QString(QStringLiteral("STOP_MIRROR")).split(QString(), Qt::SkipEmptyParts)
                                       << 10;
    // The 40 letters in between break the word, and they also push STOP_ out of the carried text.
    QTest::newRow("split by a long read")
        << QStringList{QStringLiteral("STOP_"), QString(40, QLatin1Char('y')), QStringLiteral("MIRROR")} << -1;
    QTest::newRow("near miss") << QStringList{QStringLiteral("STOP_MIRRO"), QStringLiteral("r")} << -1;
}

void TestCastRules::stopWordsAcrossReads()
{
    QFETCH(QStringList, reads);
    QFETCH(int, stopsAt);
    QString carry;
    int seen = -1;
    for (int i = 0; i < reads.size() && seen < 0; ++i) {
        const QString text = carry + reads[i];
        if (holdsStopCommand(text))
            seen = i;
        // Cut from the joined text, not from the last read alone; otherwise a word arriving one
        // letter at a time would never build up.
        carry = stopCommandCarry(text);
        // INTERRUPT_MIRROR, the longer word, has 16 letters, so an unfinished word needs at most
        // 15. The bound also keeps the carry from growing with the length of the connection.
        QVERIFY(carry.size() <= 15);
    }
    QCOMPARE(seen, stopsAt);
}

// This main creates no application object. A test added here that needs an event loop, such as one
// with timers or queued signals, would need another main macro.
QTEST_APPLESS_MAIN(TestCastRules)
#include "tst_castrules.moc"
