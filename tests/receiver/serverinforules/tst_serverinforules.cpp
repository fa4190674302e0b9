// The "getserverinfo" exchange's pure rules: the request bytes, one answer applied to the
// remembered state (codes, stored source and alternative address, cast address), the check of
// the alternative address, and the cutting of the byte stream into JSON objects.

#include "foundation/logtext.h"
#include "receiver/jsonobjectframer.h"
#include "receiver/serverinforules.h"

#include <QJsonArray>
#include <QtTest>

#include <random>

using namespace serverinfo;

// Runs table rows and short scripted exchanges through the serverinfo functions and
// JsonObjectFramer, with a fixed adapter list in place of the machine's real ones. apply takes the
// remembered state and hands back an outcome holding the next state, the codes and the log
// entries, so a test of several answers must store out.state before the next call. castIp is then
// asked with that new state. The framer is the stateful part: one instance has to see the reads of
// a stream in order. The metatype declaration lets a ServerInfoState travel through a QtTest data
// column.
Q_DECLARE_METATYPE(ServerInfoState)

namespace {
// Builds the state left by an accepted answer: the address in use and the address last announced
// are the same. As an expected value only opsIp and currentSource count, since answers() compares
// no other field of the state.
ServerInfoState st(const QString &ops, int source)
{
    ServerInfoState s;
    s.opsIp = ops;
    s.announcedOpsIp = ops;
    s.currentSource = source;
    return s;
}

adapterrules::Subnet net(const char *address, int prefix)
{
    return adapterrules::Subnet(QHostAddress(QLatin1String(address)), prefix);
}

// The PC's own adapters in these tables: a LAN, a second LAN, a hotspot link and loopback.
const QVector<adapterrules::Subnet> kOwn = {net("192.168.1.7", 24), net("10.0.0.2", 24), net("192.168.43.2", 24),
                                            net("127.0.0.1", 8)};

// Applies one answer against kOwn, so results do not depend on the network of the machine that
// runs the tests. The state passed in is not changed; the caller takes the new one from the
// outcome.
ServerInfoOutcome applyOwn(const ServerInfoState &state, const QByteArray &text, const QString &receiver)
{
    return apply(state, text, receiver, kOwn);
}
}  // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. Each test builds its own state and framer, so none relies on another
// having run.
class TestServerInfoRules : public QObject
{
    Q_OBJECT
private slots:
    void requestBytes();
    void answers_data();
    void answers();
    void sequenceOfAnswers();
    void valueTexts_data();
    void valueTexts();
    void opsIpCheck_data();
    void opsIpCheck();
    void refusedOpsIpClearsAndIsLoggedOnce();
    void answersLoggedEscapedAndBounded();
    void framing_data();
    void framing();
    void framingByteByByte();
    void framingOverflow();
    void randomStreams();
};

void TestServerInfoRules::requestBytes()
{
    // Two lines, each closed by CR LF: 13 + 2 + 7 + 2 = 24 bytes.
    QCOMPARE(request(), QByteArray("getserverinfo\r\nwindows\r\n"));
    QCOMPARE(request().size(), 24);
    QCOMPARE(passwordConfigRequest(QStringLiteral("pc-1")), QByteArray("GETPASSWORDCONFIG\r\npc-1\r\n"));
}

void TestServerInfoRules::answers_data()
{
    // Column names and types must match the QFETCH lines in answers(). The castIp column is the
    // address expected from the state after the answer, not before it.
    QTest::addColumn<ServerInfoState>("before");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<ServerInfoState>("after");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("castIp");
    QTest::addColumn<bool>("accepted");

    const QString rx = QStringLiteral("192.168.1.50");
    // The default state has source -1, as the "status containing union" row shows by expecting -1
    // when no source was sent. A first source is therefore not a change and gives no code 18.
    const ServerInfoState fresh;
    using L = QList<int>;

    QTest::newRow("first, source 2: cast to the receiver")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":"10.0.0.5","currentSource":2})") << st("10.0.0.5", 2)
        << L{} << rx << true;
    // The same answer as above apart from the source: with source 0 the alternative address is the
    // cast address, with source 2 it is remembered but not used.
    QTest::newRow("first, source 0: cast to ops_ip")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":"10.0.0.5","currentSource":0})") << st("10.0.0.5", 0)
        << L{} << "10.0.0.5" << true;
    // The comparison uses the stored value: 3 becomes 2, which differs from the old 0, hence code
    // 18.
    QTest::newRow("source 3 stored as 2")
        << st("10.0.0.5", 0) << rx << QByteArray(R"({"status":"union","ops_ip":"10.0.0.5","currentSource":3})")
        << st("10.0.0.5", 2) << L{18} << rx << true;
    QTest::newRow("3 then 2 is no change")
        << st("10.0.0.5", 2) << rx << QByteArray(R"({"status":"union","ops_ip":"10.0.0.5","currentSource":2})")
        << st("10.0.0.5", 2) << L{} << rx << true;
    // Code 19 does not need an earlier source, unlike 18: going from -1 to 1 with the hotspot off
    // is enough.
    QTest::newRow("first source 1, hotspot off: 19 only")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":false})")
        << st("", 1) << L{19} << rx << true;
    // isWifiApEnable comes here as the text "true" and in the next row as a JSON bool; both must
    // count as on. A receiver at .1 suppresses code 20.
    QTest::newRow("0 to 1, hotspot on, receiver is .1: 18 only")
        << st("", 0) << "192.168.43.1"
        << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":"true"})") << st("", 1)
        << L{18} << "192.168.43.1" << true;
    // The order in the list is part of the expectation: the change of source is reported before
    // the hotspot code.
    QTest::newRow("0 to 1, hotspot on, receiver is .20: 18 then 20")
        << st("", 0) << "192.168.43.20"
        << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":true})") << st("", 1)
        << L{18, 20} << "192.168.43.20" << true;
    // The address ends in the digit 1 but its last octet is 21, so a check of the last character
    // alone would wrongly suppress code 20.
    QTest::newRow("receiver .21 is not .1")
        << fresh << "192.168.43.21"
        << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":"true"})") << st("", 1)
        << L{20} << "192.168.43.21" << true;
    // A missing hotspot key is neither on nor off: no 19 and no 20, only the change of source.
    QTest::newRow("source 1 without isWifiApEnable")
        << st("", 0) << rx << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1})") << st("", 1) << L{18}
        << rx << true;
    QTest::newRow("0 to 1 with hotspot off: 18 then 19")
        << st("", 0) << rx << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1,"isWifiApEnable":"false"})")
        << st("", 1) << L{18, 19} << rx << true;
    QTest::newRow("status ok: nothing") << st("10.0.0.5", 0) << rx
                                        << QByteArray(R"({"status":"ok","ops_ip":"10.0.0.9","currentSource":2})")
                                        << st("10.0.0.5", 0) << L{} << "10.0.0.5" << false;
    // The status is searched for "union" as a substring. With no currentSource the source stays
    // -1, and the alternative address is used just as with source 0.
    QTest::newRow("status containing union")
        << fresh << rx << QByteArray(R"({"status":"disunion!","ops_ip":"10.0.0.7"})") << st("10.0.0.7", -1) << L{}
        << "10.0.0.7" << true;
    QTest::newRow("status case-sensitive")
        << fresh << rx << QByteArray(R"({"status":"UNION","ops_ip":"10.0.0.7"})") << fresh << L{} << rx << false;
    // The ops_ip key is required even if its value would be empty. Without it the whole answer is
    // dropped, so source 1 is not stored either.
    QTest::newRow("no ops_ip key") << fresh << rx << QByteArray(R"({"status":"union","currentSource":1})") << fresh
                                   << L{} << rx << false;
    QTest::newRow("no status key") << fresh << rx << QByteArray(R"({"ops_ip":"10.0.0.5","currentSource":1})") << fresh
                                   << L{} << rx << false;
    QTest::newRow("source as string 1") << st("", 0) << rx
                                        << QByteArray(R"({"status":"union","ops_ip":"","currentSource":"1"})")
                                        << st("", 1) << L{18} << rx << true;
    // The JSON parser turns each \" into a plain quote; those quotes must go before the address
    // check, which would refuse them.
    QTest::newRow("quotes inside ops_ip removed")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":"\"10.0.0.5\"","currentSource":0})")
        << st("10.0.0.5", 0) << L{} << "10.0.0.5" << true;
    // Unreadable text counts as source 0, so 2 to 0 is a change and gives 18. With source 0 but no
    // alternative address the cast address falls back to the receiver.
    QTest::newRow("source no number reads 0")
        << st("", 2) << rx << QByteArray(R"({"status":"union","ops_ip":"","currentSource":"abc"})") << st("", 0)
        << L{18} << rx << true;
    QTest::newRow("source fraction cut") << fresh << rx
                                         << QByteArray(R"({"status":"union","ops_ip":"","currentSource":1.7})")
                                         << st("", 1) << L{} << rx << true;
    QTest::newRow("no currentSource keeps source")
        << st("", 2) << rx << QByteArray(R"({"status":"union","ops_ip":"10.0.0.6"})") << st("10.0.0.6", 2) << L{} << rx
        << true;
    QTest::newRow("empty ops_ip clears the alternative")
        << st("10.0.0.5", 0) << rx << QByteArray(R"({"status":"union","ops_ip":""})") << st("", 0) << L{} << rx << true;
    // accepted speaks of the answer, not of the address in it: the refused address empties opsIp,
    // yet source 4 is stored and 0 to 4 gives 18.
    QTest::newRow("public ops_ip refused: the alternative cleared, rest applied")
        << st("10.0.0.5", 0) << rx << QByteArray(R"({"status":"union","ops_ip":"8.8.8.8","currentSource":4})")
        << st("", 4) << L{18} << rx << true;
    QTest::newRow("private ops_ip off the PC's subnets refused")
        << st("10.0.0.5", 0) << rx << QByteArray(R"({"status":"union","ops_ip":"100.64.3.4"})") << st("", 0) << L{}
        << rx << true;
    // A refused address on a fresh state leaves opsIp empty, so the state compares equal to fresh
    // although the answer was accepted.
    QTest::newRow("host name ops_ip ignored")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":"evil.example"})") << fresh << L{} << rx << true;
    QTest::newRow("ops_ip as number ignored")
        << fresh << rx << QByteArray(R"({"status":"union","ops_ip":12})") << fresh << L{} << rx << true;
    QTest::newRow("not json") << fresh << rx << QByteArray("not json") << fresh << L{} << rx << false;
    // The top level must be an object; a valid answer wrapped in an array is not unpacked.
    QTest::newRow("array") << fresh << rx << QByteArray(R"([{"status":"union","ops_ip":""}])") << fresh << L{} << rx
                           << false;
    QTest::newRow("empty") << fresh << rx << QByteArray() << fresh << L{} << rx << false;
    QTest::newRow("status as bool") << fresh << rx << QByteArray(R"({"status":true,"ops_ip":""})") << fresh << L{} << rx
                                    << false;
}

void TestServerInfoRules::answers()
{
    QFETCH(ServerInfoState, before);
    QFETCH(QString, receiver);
    QFETCH(QByteArray, text);
    QFETCH(ServerInfoState, after);
    QFETCH(QList<int>, codes);
    QFETCH(QString, castIp);
    QFETCH(bool, accepted);
    const ServerInfoOutcome out = applyOwn(before, text, receiver);
    QCOMPARE(out.state.opsIp, after.opsIp);
    QCOMPARE(out.state.currentSource, after.currentSource);
    QCOMPARE(out.codes, codes);
    QCOMPARE(out.accepted, accepted);
    // The function needs its namespace here because the fetched column castIp is a local variable
    // of the same name and hides it.
    QCOMPARE(serverinfo::castIp(out.state, receiver), castIp);
    // The raw answer is the first log entry even when it is not accepted. value(0) yields an empty
    // text if the log is empty, so a missing entry fails the comparison instead of asserting.
    if (!text.isEmpty())
        QCOMPARE(out.log.value(0), logtext::streamed(QString::fromUtf8(text)));
}

void TestServerInfoRules::sequenceOfAnswers()
{
    const QString rx = QStringLiteral("192.168.43.20");
    ServerInfoState s;
    // Captures s by reference and stores the new state back, so each step starts where the
    // previous one ended. The outcome is returned for its codes and log.
    auto step = [&](const char *json) {
        const ServerInfoOutcome out = applyOwn(s, QByteArray(json), rx);
        s = out.state;
        return out;
    };
    // Source 2 is the first one known, so there is no code. The log gets the answer itself and
    // then the newly announced address.
    ServerInfoOutcome o = step(R"({"status":"union","ops_ip":"192.168.43.30","currentSource":2})");
    QCOMPARE(o.codes, QList<int>{});
    // As the logger streams them: each value followed by a blank, a text quoted and escaped.
    QCOMPARE(o.log, (QStringList{
                        QStringLiteral(R"("{\"status\":\"union\",\"ops_ip\":\"192.168.43.30\",\"currentSource\":2}" )"),
                        QStringLiteral(R"(get the OPS IP: "192.168.43.30" )")}));
    QCOMPARE(castIp(s, rx), rx);
    o = step(R"({"status":"union","ops_ip":"192.168.43.30","currentSource":2})");
    QCOMPARE(o.log.size(), 1);  // the same address is not logged again
    // From 2 to 0 the address stays the same but comes into use: code 18, and the cast address
    // moves from the receiver to 192.168.43.30.
    o = step(R"({"status":"union","ops_ip":"192.168.43.30","currentSource":0})");
    QCOMPARE(o.codes, QList<int>{18});
    QCOMPARE(castIp(s, rx), QStringLiteral("192.168.43.30"));
    // 0 to 1 gives 18, and the hotspot being on with a receiver at .20 adds 20. The next step
    // repeats source 1, which is why its "false" gives no 19.
    o = step(R"({"status":"union","ops_ip":"192.168.43.30","currentSource":1,"isWifiApEnable":"true"})");
    QCOMPARE(o.codes, (QList<int>{18, 20}));
    o = step(R"({"status":"union","ops_ip":"192.168.43.30","currentSource":1,"isWifiApEnable":"false"})");
    QCOMPARE(o.codes, QList<int>{});  // no change of source: nothing, whatever the hotspot says
}

void TestServerInfoRules::valueTexts_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QJsonValue(2) << "2";
    QTest::newRow("negative") << QJsonValue(-3) << "-3";
    // The fraction is cut, not rounded: 2.9 gives 2. This is what makes a currentSource of 1.7
    // read as 1.
    QTest::newRow("fraction") << QJsonValue(2.9) << "2";
    // Far beyond any integer type, so the value has to be written out as a double; a cast to an
    // integer would be undefined. The expected digits come from the same Qt formatting.
    QTest::newRow("big") << QJsonValue(1e300) << QString::number(1e300, 'f', 0);
    QTest::newRow("true") << QJsonValue(true) << "true";
    QTest::newRow("false") << QJsonValue(false) << "false";
    QTest::newRow("string") << QJsonValue(QStringLiteral("a\"b\"")) << "ab";
    // Null and containers give an empty text, not an error, so the caller sees them as it would an
    // empty string.
    QTest::newRow("null") << QJsonValue() << "";
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << "";
}

void TestServerInfoRules::valueTexts()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(valueText(value), text);
}

void TestServerInfoRules::opsIpCheck_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<bool>("ok");
    // Empty means that there is no alternative address, which is a valid announcement.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("on the LAN") << "192.168.1.50" << true;
    QTest::newRow("on the second LAN") << "10.0.0.5" << true;
    QTest::newRow("loopback") << "127.0.0.9" << false;
    QTest::newRow("loopback, the PC's own") << "127.0.0.1" << false;
    QTest::newRow("the PC's own LAN address") << "192.168.1.7" << false;
    QTest::newRow("the PC's own hotspot address") << "192.168.43.2" << false;
    QTest::newRow("private, off the PC's subnets") << "10.99.1.1" << false;
    QTest::newRow("shared address space") << "100.64.3.4" << false;
    QTest::newRow("link-local, no such adapter") << "169.254.10.10" << false;
    QTest::newRow("public") << "8.8.8.8" << false;
    // With prefix 24 the host part 255 is the broadcast address and 0, in the next row, the
    // network itself. Both are inside the subnet but name no single host.
    QTest::newRow("the subnet's broadcast") << "192.168.1.255" << false;
    QTest::newRow("the subnet's network") << "10.0.0.0" << false;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false;
    QTest::newRow("octet > 255") << "10.0.0.256" << false;
    QTest::newRow("host name") << "example.com" << false;
    QTest::newRow("ipv6") << "fe80::1" << false;
    QTest::newRow("short form") << "10.1" << false;
    QTest::newRow("trailing text") << "10.0.0.1 x" << false;
    QTest::newRow("with port") << "10.0.0.1:80" << false;
}

void TestServerInfoRules::opsIpCheck()
{
    QFETCH(QString, ops);
    QFETCH(bool, ok);
    QCOMPARE(acceptableOpsIp(ops, kOwn), ok);
    QVERIFY(acceptableOpsIp(ops, {}) == ops.isEmpty());  // a PC without adapters accepts none
}

// A peer announcing 10.0.0.5, then 100.64.3.4 (refused) about once a second, then 10.0.0.5 again.
void TestServerInfoRules::refusedOpsIpClearsAndIsLoggedOnce()
{
    const QString rx = QStringLiteral("192.168.1.50");
    const QByteArray good = R"({"status":"union","ops_ip":"10.0.0.5","currentSource":0})";
    const QByteArray bad = R"({"status":"union","ops_ip":"100.64.3.4","currentSource":0})";
    // Counts by substring, so the answer's own entry and other messages do not disturb the result.
    auto refusals = [](const ServerInfoOutcome &o) { return o.log.filter(QStringLiteral("ignoring OPS IP")).size(); };
    ServerInfoState s;
    ServerInfoOutcome o = applyOwn(s, good, rx);
    s = o.state;
    QCOMPARE(castIp(s, rx), QStringLiteral("10.0.0.5"));
    o = applyOwn(s, bad, rx);
    s = o.state;
    QCOMPARE(castIp(s, rx), rx);
    // Entry 0 is the answer itself, so the refusal is entry 1. It replaces the usual "get the OPS
    // IP" entry.
    QCOMPARE(o.log.value(1), QStringLiteral(R"(ignoring OPS IP outside this PC's networks: "100.64.3.4" )"));
    // After a refusal opsIp is empty and cannot tell a repeat from something new. The state has to
    // carry the refused address separately, and storing o.state in each round is what keeps the
    // repeats silent.
    for (int i = 0; i < 5; ++i) {
        o = applyOwn(s, bad, rx);
        s = o.state;
        QCOMPARE(refusals(o), 0);
        QCOMPARE(castIp(s, rx), rx);
    }
    o = applyOwn(s, good, rx);
    s = o.state;
    QCOMPARE(castIp(s, rx), QStringLiteral("10.0.0.5"));
    // The good address counts as new again because the refused one came in between, so it is
    // logged a second time.
    QCOMPARE(o.log.filter(QStringLiteral("get the OPS IP:")).size(), 1);
    o = applyOwn(s, bad, rx);  // announced anew: logged again
    QCOMPARE(refusals(o), 1);
}

// The answer goes into the log as one quoted text, its line ends escaped, at most 1 KiB of it.
void TestServerInfoRules::answersLoggedEscapedAndBounded()
{
    // A real line feed stands between two members, and a real CR LF inside the value of x. The
    // parser takes both, so only the escaping in the log keeps this answer on one line.
    const QByteArray forged = "{\"status\":\"union\",\n\"x\":\"\r\nERROR 2026-01-01 forged\",\"ops_ip\":\"\"}";
    ServerInfoOutcome o = applyOwn(ServerInfoState(), forged, QStringLiteral("192.168.1.50"));
    QVERIFY(o.accepted);
    const QString line = o.log.value(0);
    QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
    // In the raw string \n and \r are a backslash and a letter: the line ends are expected as
    // visible escapes, not removed.
    QVERIFY2(line.startsWith(QLatin1String(R"("{\"status\":\"union\",\n\"x\":\"\r\nERROR)")), qPrintable(line));

    // 37 + 5000 + 2 = 5039 bytes. The entry holds the first 1024 and then states the full size.
    // The limit concerns the log only, as accepted shows that the whole text was parsed.
    const QByteArray huge = R"({"status":"union","ops_ip":"","pad":")" + QByteArray(5000, 'x') + "\"}";
    o = applyOwn(ServerInfoState(), huge, QStringLiteral("192.168.1.50"));
    QVERIFY(o.accepted);
    QCOMPARE(o.log.value(0), logtext::streamed(QString::fromUtf8(huge.left(1024)), "cut, of", huge.size(), "bytes"));
}

void TestServerInfoRules::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("objects");
    // Bytes of an unfinished object still held after the last read.
    QTest::addColumn<int>("pending");
    QTest::addColumn<QByteArray>("skipped");  // by the last read
    using B = QList<QByteArray>;
    QTest::newRow("one whole") << B{"{\"a\":1}"} << B{"{\"a\":1}"} << 0 << QByteArray();
    QTest::newRow("split in two") << B{"{\"status\":\"un", "ion\"}"} << B{"{\"status\":\"union\"}"} << 0
                                  << QByteArray();
    QTest::newRow("two in one read") << B{"{\"a\":1}{\"b\":2}"} << B{"{\"a\":1}", "{\"b\":2}"} << 0 << QByteArray();
    // The rest {"b": is 5 bytes and waits for the next read.
    QTest::newRow("one and a half") << B{"{\"a\":1}{\"b\":"} << B{"{\"a\":1}"} << 5 << QByteArray();
    QTest::newRow("half then one and a half")
        << B{"{\"a\":", "1}{\"b\":", "2}"} << B{"{\"a\":1}", "{\"b\":2}"} << 0 << QByteArray();
    // Braces count towards the depth only outside strings; otherwise the first } in the text would
    // end the object early.
    QTest::newRow("braces inside strings") << B{R"({"s":"}{"})"} << B{R"({"s":"}{"})"} << 0 << QByteArray();
    // The escaped quote does not end the string, so the } after it is still text.
    QTest::newRow("escaped quote") << B{R"({"s":"a\"}"})"} << B{R"({"s":"a\"}"})"} << 0 << QByteArray();
    // The opposite case: the two backslashes form a complete escape, so the next quote does end
    // the string. Taking it as escaped would leave the object open for ever.
    QTest::newRow("escaped backslash") << B{R"({"s":"a\\"})"} << B{R"({"s":"a\\"})"} << 0 << QByteArray();
    QTest::newRow("nested") << B{R"({"o":{"p":[1,{"q":2}]}})"} << B{R"({"o":{"p":[1,{"q":2}]}})"} << 0 << QByteArray();
    // Whitespace outside an object is dropped without being reported, so the skipped bytes are
    // "junk" without its CR LF.
    QTest::newRow("junk before") << B{"junk\r\n{\"a\":1}"} << B{"{\"a\":1}"} << 0 << QByteArray("junk");
    QTest::newRow("not json at all") << B{"not json"} << B{} << 0 << QByteArray("notjson");
    // The length 15 (7 + 1 + 7) is given because the text would otherwise end at the zero byte. A
    // zero ends the use of that read: even the complete object behind it is skipped.
    QTest::newRow("cut at zero byte") << B{QByteArray("{\"a\":1}\0{\"b\":2}", 15)} << B{"{\"a\":1}"} << 0
                                      << QByteArray("{\"b\":2}");
    // The zero discards "junk" but not the five bytes already held, so "1}" in the next read
    // completes the object. Nothing shows as skipped because that last read had no stray bytes.
    QTest::newRow("zero inside an object")
        << B{QByteArray("{\"a\":\0junk", 10), "1}"} << B{"{\"a\":1}"} << 0 << QByteArray();
    QTest::newRow("whitespace between") << B{"{\"a\":1}\r\n", " {\"b\":2}"} << B{"{\"a\":1}", "{\"b\":2}"} << 0
                                        << QByteArray();
}

void TestServerInfoRules::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, objects);
    QFETCH(int, pending);
    QFETCH(QByteArray, skipped);
    // One framer for all reads of a row; a new one per read would lose the held half.
    JsonObjectFramer framer;
    QList<QByteArray> got;
    for (const QByteArray &r : reads)
        got += framer.feed(r);
    QCOMPARE(got, objects);
    QCOMPARE(framer.pendingBytes(), pending);
    QCOMPARE(framer.lastSkipped(), skipped);
}

void TestServerInfoRules::framingByteByByte()
{
    // Single bytes are the hardest split: depth, being inside a string and a pending escape all
    // have to survive from one call to the next. The second object holds a } in a string to prove
    // it.
    const QByteArray stream =
        R"({"status":"union","ops_ip":"10.0.0.5","currentSource":1}{"status":"union","ops_ip":"","x":"}"})";
    JsonObjectFramer framer;
    QList<QByteArray> got;
    for (char c : stream)
        got += framer.feed(QByteArray(1, c));
    QCOMPARE(got.size(), 2);
    // The stream has nothing between its objects, so joining them must give it back byte for byte.
    QCOMPARE(got.join(), stream);
}

void TestServerInfoRules::framingOverflow()
{
    JsonObjectFramer framer;
    // An object whose string never closes: 6 + kMaxPending + 10 bytes, 16 over the limit. It must
    // be dropped and counted once, not kept growing.
    QByteArray huge = "{\"a\":\"" + QByteArray(JsonObjectFramer::kMaxPending + 10, 'x');
    QVERIFY(framer.feed(huge).isEmpty());
    QCOMPARE(framer.overflows(), 1);
    QVERIFY(framer.pendingBytes() <= JsonObjectFramer::kMaxPending);
    // Once the buffer went, the stream picks up at the next object.
    framer = JsonObjectFramer();
    // The leading "} in the next read belongs to the dropped object. It is passed over, and its
    // quote must not open a string, or the braces of {"b":1} would be misread.
    framer.feed(huge);
    const QList<QByteArray> next = framer.feed("\"}{\"b\":1}");
    QCOMPARE(next, QList<QByteArray>{"{\"b\":1}"});
}

void TestServerInfoRules::randomStreams()
{
    // The fixed seed makes a failing round repeatable. Plain remainders are used since the
    // standard distributions may give different values with different libraries.
    std::mt19937 rng(17);
    const QByteArray alphabet = R"({}[]"\:,01 union ops_ip currentSource isWifiApEnable true 10.0.0.5)";
    const QByteArray good = R"({"status":"union","ops_ip":"10.0.0.5","currentSource":1,"isWifiApEnable":"true"})";
    for (int round = 0; round < 3000; ++round) {
        JsonObjectFramer framer;
        ServerInfoState s;
        QByteArray stream;
        const int pieces = 1 + int(rng() % 8);
        for (int p = 0; p < pieces; ++p) {
            // About one piece in three is a valid answer, so that junk before it, after it and cut
            // into it all occur.
            if (rng() % 3 == 0) {
                stream += good;
            } else {
                const int n = int(rng() % 120);
                // Three bytes in four come from the alphabet, which is rich in braces, quotes and
                // backslashes; the rest are arbitrary values, zero included.
                for (int i = 0; i < n; ++i)
                    stream += (rng() % 4) ? alphabet.at(rng() % alphabet.size()) : char(rng());
            }
        }
        int pos = 0;
        while (pos < stream.size()) {
            // Reads of 1 to 40 bytes, unrelated to the piece borders. mid() shortens the last one,
            // so pos may run past the end and the loop still stops.
            const int n = 1 + int(rng() % 40);
            for (const QByteArray &obj : framer.feed(stream.mid(pos, n))) {
                QVERIFY(obj.startsWith('{'));
                const ServerInfoOutcome out = applyOwn(s, obj, QStringLiteral("10.0.0.1"));
                for (int code : out.codes)
                    QVERIFY(code == 18 || code == 19 || code == 20);
                // Carried over within a round, so later objects meet whatever state the earlier
                // ones left.
                s = out.state;
            }
            pos += n;
        }
        QVERIFY(framer.pendingBytes() <= JsonObjectFramer::kMaxPending);
    }
    // A good answer after random junk still gets through once the junk is closed off.
    JsonObjectFramer framer;
    // Text without an opening brace leaves nothing pending, so the good answer is cut out whole.
    framer.feed("garbage without braces");
    const QList<QByteArray> got = framer.feed(good);
    QCOMPARE(got, QList<QByteArray>{good});
}

// Needs no display, as it creates only a core application. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestServerInfoRules)
#include "tst_serverinforules.moc"
