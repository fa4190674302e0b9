/*
 * Drives the HttpRequest parser with hand-made replies, in memory and once over a local TCP
 * socket, and checks the end state, headers, parameters, cookies, uploads and the bytes left
 * unread. Most cases go through parse() or parsePieces(), which push input into a PieceDevice, let
 * feedAvailable() call the parser until it ends or runs dry, and return an Outcome. The parser's
 * messages gather in two shared collectors, installed once and emptied before each test row, so a
 * check sees its own row's output. A fuzz loop with a seed closes the run.
 */
#include "foundation/httpcookie.h"
#include "foundation/httprequest.h"
#include "tests/support/logcapture.h"
#include "tests/support/qtmessages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <random>

namespace {

// A stream whose bytes the test hands over in chosen pieces, like a socket whose data arrives
// in several segments.
class PieceDevice : public QIODevice
{
public:
    // The device is opened here because QIODevice refuses reads on a closed device. It stays open
    // when it runs dry, so later pieces can follow.
    PieceDevice() { open(QIODevice::ReadOnly); }
    // Nothing is signalled when bytes arrive; the test has to run the feeding loop itself after
    // each push.
    void push(const QByteArray &bytes) { pending.append(bytes); }
    // Sequential means no seeking: a byte once consumed is gone, as on a socket, so the parser
    // must keep a partial line itself between calls.
    bool isSequential() const override { return true; }
    // For a sequential device the base class counts just the bytes in QIODevice's own read buffer.
    // Both parts are needed: without the base part, feedAvailable() could stop while bytes already
    // moved into that buffer still wait, and without pending it would not start at all.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

protected:
    // Hands out at most maxSize bytes from the front of pending and drops them. An empty device
    // returns 0, meaning nothing at the moment, rather than -1 for an error or the end.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        if (n > 0)
            memcpy(data, pending.constData(), size_t(n));
        // Removal has to follow the copy, since it shifts the remaining bytes to the front. The
        // cast to int fits because n is bounded by the size of pending.
        pending.remove(0, int(n));
        return n;
    }
    // QIODevice requires this override; -1 reports failure to anyone who tries to write.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Bytes pushed but not yet taken by QIODevice, oldest first.
    QByteArray pending;
};

// The parser's lines on Qt's message output.
QtMessageCollector g_messages([](QtMsgType, const QString &message) {
    // Limiting the collector to these two prefixes lets tests demand an empty list without being
    // disturbed by unrelated Qt output.
    return message.startsWith(QLatin1String("HttpRequest")) || message.startsWith(QLatin1String("HttpCookie"));
});
// Its lines in the log, each as its level's text and the message ("WARN HttpRequest: ...", without
// the blank the logger leaves at the end).
LogCapture *g_log = nullptr;

// Needs g_log, so it works only after initTestCase(). Entries that do not mention HttpRequest are
// skipped, and whatever the logger puts in front of that word is cut off, so that the expected
// strings need no time stamp or other prefix. The level text is joined without a separator, so the
// blank in "WARN HttpRequest" comes from the level text itself.
QStringList loggedLines()
{
    QStringList lines;
    for (const LogCapture::Entry &entry : g_log->takeEntries()) {
        const int at = entry.text.indexOf(QLatin1String("HttpRequest"));
        if (at >= 0)
            lines << QsLogging::levelToText(entry.level) + entry.text.mid(at).trimmed();
    }
    return lines;
}

// Takes an int because that is how the tests compare getState(). In either of these states the
// loops must stop feeding, even when bytes remain, because those bytes belong to whatever follows
// the message.
bool isFinal(int state)
{
    return state == StateComplete || state == StateAbort;
}

// The callers' loop: feed while bytes are available and the message is not over. Returns the
// number of steps; a parser that stops consuming without ending would exceed the cap.
int feedAvailable(HttpRequest &request, QIODevice *device, int cap)
{
    // Exactly cap steps are allowed; step cap + 1 returns -1. With a cap of 10, ten calls may pass
    // and the eleventh is reported as a stall. An empty device or an already finished request
    // gives 0.
    int steps = 0;
    while (device->bytesAvailable() > 0 && !isFinal(request.getState())) {
        request.feedFromSocket(device);
        if (++steps > cap)
            return -1;
    }
    return steps;
}

// Each step consumes at least one byte or changes the state, so a message never needs more
// steps than it has bytes plus the state changes.
int stepCap(const QByteArray &input)
{
    return input.size() + 8;
}

// A copy of what the parser held at the end, usable after the parser and its device are gone. The
// -1 in state is no parser state: it remains when parsePieces() gives up on a stall, and then the
// other fields are empty too.
struct Outcome
{
    int state = -1;
    QByteArray body;
    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QByteArray rest;
    int steps = 0;
};

// Feeds one parser with the pieces in order, draining the device after each push. Once the message
// is over, later pieces are still pushed but take no steps, so they turn up in rest together with
// the unread end of the current piece.
Outcome parsePieces(const QList<QByteArray> &pieces)
{
    PieceDevice device;
    HttpRequest request;
    Outcome out;
    // The step cap comes from the whole input and not from the piece, because a piece that
    // completes a line may make the parser work through bytes of earlier pieces.
    QByteArray all;
    for (const QByteArray &piece : pieces)
        all += piece;
    for (const QByteArray &piece : pieces) {
        device.push(piece);
        const int steps = feedAvailable(request, &device, stepCap(all));
        if (steps < 0) {
            out.steps = -1;
            return out;
        }
        out.steps += steps;
    }
    out.state = request.getState();
    out.body = request.getBody();
    out.headers = request.getHeaderMap();
    out.parameters = request.getParameterMap();
    // Read last, after feeding has ended, so it holds precisely what the parser declined to
    // consume.
    out.rest = device.readAll();
    return out;
}

Outcome parse(const QByteArray &input)
{
    return parsePieces({input});
}

// The fixed parts take 17 bytes for the first line, 10 for the X-Fill line without its value and 2
// for the empty line. A total of 15000 therefore needs 14971 fill bytes. totalSize must be at
// least 29, or the fill would be negative.
QByteArray headerBlock(int totalSize)
{
    // A first line and headers of exactly totalSize counted bytes, ending with the empty line.
    QByteArray head = "RTSP/1.0 200 OK\r\n";
    const QByteArray end = "\r\n";
    const int fill = totalSize - head.size() - end.size() - int(strlen("X-Fill: \r\n"));
    head += "X-Fill: " + QByteArray(fill, 'f') + "\r\n";
    return head + end;
}

}  // namespace

// Qt Test runs initTestCase() once, then init() before each data row of each slot, and a slot with
// a _data() partner runs once per row. Slots therefore must not rely on messages left by an
// earlier one.
class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both captures have to be in place before the first init(), which uses g_log without a
        // null check.
        g_messages.install();
        g_log = installLogCapture();
    }
    void cleanupTestCase() { g_messages.uninstall(); }
    void init()
    {
        // Several rows demand that nothing was reported, so leftovers from the previous row would
        // make them fail.
        g_messages.take();
        g_log->clear();
    }

    void replies_data();
    void replies();
    void linesInPieces();
    void exactByteBudget();
    void headers();
    void parametersAndCookies_data();
    void parametersAndCookies();
    void urlDecode_data();
    void urlDecode();
    void splitAtEveryByte_data();
    void splitAtEveryByte();
    void fromTcpSocket();
    void multipart();
    void multipartLimits();
    void cookieRecord();
    void seededRandomInput();
};

// The state column holds the enum as a number: 1 is StateHeader, 3 StateComplete and 4 StateAbort;
// 0 stands before a first line has been read and 2 while body bytes are still due. A null rest,
// written QByteArray(), means that the unread bytes are not checked, and an empty warning or
// logged text means that no such line may appear.
void TestHttpRequest::replies_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("warning");  // on Qt's message output
    QTest::addColumn<QString>("logged");   // in the log

    QTest::newRow("status line and five body bytes")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 5\r\n\r\nhello") << 3 << QByteArray("hello")
        << QByteArray() << QString() << QString();
    QTest::newRow("no Content-Length: complete at the empty line, the rest stays unread")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\nhello") << 3 << QByteArray() << QByteArray("hello")
        << QString() << QString();
    // The first line must split at single blanks into exactly three parts. "RTSP/1.0 404 Not
    // Found" gives four and is refused. The parser stops right there, so the empty line after it
    // stays unread.
    QTest::newRow("two-word reason phrase")
        << QByteArray("RTSP/1.0 404 Not Found\r\n\r\n") << 4 << QByteArray() << QByteArray("\r\n")
        << QString("HttpRequest: received broken HTTP request, invalid first line") << QString();
    // Splitting "RTSP/1.0  200" gives "RTSP/1.0", an empty part and "200": three parts, so the
    // line is accepted.
    QTest::newRow("two blanks in a row make an empty part")
        << QByteArray("RTSP/1.0  200\r\n\r\nxy") << 3 << QByteArray() << QByteArray("xy") << QString() << QString();
    // A lone CR does not end the line, as an LF may still follow in the next segment. The parser
    // keeps waiting in state 0.
    QTest::newRow("CR LF split between two segments is one line end")
        << QByteArray("RTSP/1.0 200 OK\r") << 0 << QByteArray() << QByteArray() << QString() << QString();
    QTest::newRow("two parts") << QByteArray("RTSP/1.0 200\r\n\r\n") << 4 << QByteArray() << QByteArray("\r\n")
                               << QString("HttpRequest: received broken HTTP request, invalid first line") << QString();
    QTest::newRow("blank lines before the first line")
        << QByteArray("\r\n\r\n\nRTSP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << 3 << QByteArray("ok")
        << QByteArray() << QString() << QString();
    // Header lookup is exact in case, so this message counts as having no declared length and ends
    // at the empty line.
    QTest::newRow("lower-case content-length is not recognised")
        << QByteArray("RTSP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabc") << 3 << QByteArray() << QByteArray("abc")
        << QString() << QString();
    QTest::newRow("LF line ends") << QByteArray("RTSP/1.0 200 OK\nContent-Length: 3\n\nabc") << 3 << QByteArray("abc")
                                  << QByteArray() << QString() << QString();
    QTest::newRow("body longer than Content-Length: the rest stays unread")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef") << 3 << QByteArray("abc")
        << QByteArray("def") << QString() << QString();
    QTest::newRow("incomplete body keeps what arrived")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc") << 2 << QByteArray("abc") << QByteArray()
        << QString() << QString();
    QTest::newRow("incomplete header section")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 3") << 1 << QByteArray() << QByteArray() << QString() << QString();
    // The limit covers the header and the declared body together. The head is 17 + 23 + 2 = 42
    // bytes, and 42 + 15990 = 16032 exceeds 16000. The refusal comes from the declared length
    // alone, before a body byte is read, so all 100 stay in the device.
    QTest::newRow("body too large for what came before")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 15990\r\n\r\n" + QByteArray(100, 'x')) << 4 << QByteArray()
        << QByteArray(100, 'x') << QString("HttpRequest: expected body is too large") << QString();
    // The added Content-Length line has 22 bytes, which makes a head of 15022. With 1024 body
    // bytes that is 16046, past the 16000 budget, so an abort is expected. exactByteBudget() tests
    // the boundary itself.
    QTest::newRow("body exactly up to the limit") << QByteArray(
        headerBlock(15000).replace("X-Fill", "X-Fil2").replace("\r\n\r\n", "\r\nContent-Length: 1024\r\n\r\n")
        + QByteArray(1024, 'b')) << 4 << QByteArray()
                                                  << QByteArray(1024, 'b')
                                                  << QString("HttpRequest: expected body is too large") << QString();
    QTest::newRow("Content-Length 0") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nxy") << 3
                                      << QByteArray() << QByteArray("xy") << QString() << QString();
    QTest::newRow("empty Content-Length") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length:\r\n\r\nxy") << 3
                                          << QByteArray() << QByteArray("xy") << QString() << QString();
    // A length that the body can never meet must not leave the caller feeding for ever.
    QTest::newRow("negative Content-Length")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello") << 4 << QByteArray() << QByteArray("hello")
        << QString() << QString("WARN HttpRequest: invalid Content-Length -5");
    // A length that is no number, or none that fits, reads as 0: complete without a body.
    QTest::newRow("non-numeric Content-Length") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: five\r\n\r\nhello")
                                                << 3 << QByteArray() << QByteArray("hello") << QString() << QString();
    // The value does not fit an int and its conversion yields 0, so "hello" is left for the next
    // reader instead of being awaited as part of a huge body.
    QTest::newRow("Content-Length past the int range")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nhello") << 3 << QByteArray()
        << QByteArray("hello") << QString() << QString();
    // The value alone is longer than the 16000 bytes allowed, so the parser has to give up before
    // it has seen the line's end. How much it leaves unread is not checked.
    QTest::newRow("a line longer than the budget")
        << QByteArray("RTSP/1.0 200 OK\r\nX-Long: " + QByteArray(17000, 'a') + "\r\n\r\n") << 4 << QByteArray()
        << QByteArray() << QString("HttpRequest: received too many bytes") << QString();
}

void TestHttpRequest::replies()
{
    QFETCH(QByteArray, input);
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rest);
    QFETCH(QString, warning);
    QFETCH(QString, logged);

    const Outcome out = parse(input);
    // Checked first: after a stall the other fields hold just their defaults, and comparing them
    // would hide the real cause.
    QVERIFY2(out.steps >= 0, "the parser kept being fed without consuming or ending");
    QCOMPARE(out.state, state);
    QCOMPARE(out.body, body);
    // isNull() is true for QByteArray() but not for QByteArray(""), so a row that wants to insist
    // on nothing being left must use the second form.
    if (!rest.isNull())
        QCOMPARE(out.rest, rest);
    const QStringList messages = g_messages.take();
    if (warning.isEmpty())
        QCOMPARE(messages, QStringList());
    else
        QVERIFY2(messages.contains(warning), qPrintable(messages.join(" | ")));
    const QStringList lines = loggedLines();
    if (logged.isEmpty())
        QCOMPARE(lines, QStringList());
    else
        QVERIFY2(lines.contains(logged), qPrintable(lines.join(" | ")));
}

// A line that arrives in pieces is complete only when its end arrives, and every piece counts
// the bytes of the earlier ones again.
void TestHttpRequest::linesInPieces()
{
    PieceDevice device;
    HttpRequest request;
    device.push("RTSP/1.0 200 OK\r\nCSeq");
    // One step takes the first line, the second takes the unfinished "CSeq". The device is then
    // empty although the parser is in the middle of a header.
    QCOMPARE(feedAvailable(request, &device, 10), 2);
    QCOMPARE(request.getState(), int(StateHeader));
    QVERIFY(request.getHeaderMap().isEmpty());
    device.push(": 7\r\nContent-Length: 2\r\n\r\nok");
    QVERIFY(feedAvailable(request, &device, 10) > 0);
    QCOMPARE(request.getState(), int(StateComplete));
    QCOMPARE(request.getHeader("CSeq"), QByteArray("7"));
    QCOMPARE(request.getBody(), QByteArray("ok"));

    // 9000 bytes of header pass in one piece; in two pieces the first 8000 count twice.
    const QByteArray longLine = "X-Long: " + QByteArray(9000 - 10, 'a') + "\r\n";
    // In one piece the count is 17 + 9000 + 2 = 9019. Split, the first piece counts 17 + 8000, and
    // completing the line counts all its 9000 bytes, which makes 17017 and crosses the 16000
    // limit.
    const QByteArray head = "RTSP/1.0 200 OK\r\n";
    QCOMPARE(parse(head + longLine + "\r\n").state, int(StateComplete));
    const Outcome split = parsePieces({head + longLine.left(8000), longLine.mid(8000) + "\r\n"});
    QCOMPARE(split.state, int(StateAbort));
    QVERIFY(g_messages.take().contains("HttpRequest: received too many bytes"));
}

// The count reaches exactly 16000 at the end of a complete header line while more header bytes
// wait: no budget is left for them, and the message ends instead of stalling.
void TestHttpRequest::exactByteBudget()
{
    // Asking for 16002 bytes and chopping the empty line leaves complete header lines that end on
    // byte 16000, with the header section still open.
    QByteArray block = headerBlock(16000 + 2);  // the empty line would be bytes 16001-16002
    block.chop(2);
    QCOMPARE(block.size(), 16000);
    const QByteArray input = block + "CSeq: 1\r\n\r\n";
    const Outcome out = parse(input);
    QVERIFY2(out.steps >= 0, "the parser stalled at the byte budget");
    QCOMPARE(out.state, int(StateAbort));
    QVERIFY(g_messages.take().contains("HttpRequest: received too many bytes"));

    // The empty line landing exactly on 16000 still completes a message without a body.
    const Outcome fits = parse(headerBlock(16000) + "tail");
    // Reaching 16000 is no error in itself: here the same count coincides with the end of the
    // message, and the bytes after it do not belong to it.
    QCOMPARE(fits.state, int(StateComplete));
    QCOMPARE(fits.rest, QByteArray("tail"));

    // A body that fills the budget to the byte is accepted.
    QByteArray head = headerBlock(15000);
    // Inserted two bytes before the end, that is, in front of the empty line. The line has 21
    // bytes, so the head grows to 15021, and 15021 + 979 = 16000.
    head.insert(head.size() - 2, "Content-Length: 979\r\n");
    QCOMPARE(head.size(), 15021);
    const Outcome full = parse(head + QByteArray(979, 'b'));
    QCOMPARE(full.state, int(StateComplete));
    QCOMPARE(full.body.size(), 979);
    // One byte more is over the limit.
    head.replace("979", "980");
    // The new length has as many digits as the old one, so the head stays at 15021 and the sum is
    // 16001.
    QCOMPARE(parse(head + QByteArray(980, 'b')).state, int(StateAbort));
    QVERIFY(g_messages.take().contains("HttpRequest: expected body is too large"));
}

void TestHttpRequest::headers()
{
    // One reply carries all the line shapes: a continuation with leading blanks, a blank before
    // the colon, a repeated name, a line without a name and a header without a value.
    const QByteArray input = "RTSP/1.0 200 OK\r\n"
                             "Session: abc\r\n"
                             "  ;timeout=60\r\n"
                             "Name : spaced\r\n"
                             "Dup: one\r\n"
                             "Dup: two\r\n"
                             ":orphan\r\n"
                             "Empty:\r\n"
                             "\r\n";
    PieceDevice device;
    device.push(input);
    HttpRequest request;
    QVERIFY(feedAvailable(request, &device, stepCap(input)) > 0);
    QCOMPARE(request.getState(), int(StateComplete));
    QCOMPARE(request.getMethod(), QByteArray("RTSP/1.0"));
    QCOMPARE(request.getRawPath(), QByteArray("200"));
    QCOMPARE(request.getVersion(), QByteArray("OK"));
    // A continuation adds a second entry: the latest value, a blank and the line.
    QCOMPARE(request.getHeaders("Session"), QList<QByteArray>({"abc ;timeout=60", "abc"}));
    QCOMPARE(request.getHeader("Session"), QByteArray("abc ;timeout=60"));
    // Names are kept as received, trailing blank included; lookups are exact.
    QCOMPARE(request.getHeader("Name "), QByteArray("spaced"));
    // A missing header reads as an empty value, which is why a lookup alone cannot tell missing
    // from empty.
    QCOMPARE(request.getHeader("Name"), QByteArray());
    QCOMPARE(request.getHeader("dup"), QByteArray());
    // ':' in the first position continues the current header ("Dup").
    QCOMPARE(request.getHeaders("Dup"), QList<QByteArray>({"two :orphan", "two", "one"}));
    // QByteArray() and QByteArray("") compare equal, so the next check would pass for an absent
    // header too. This one proves that "Empty" was really stored.
    QVERIFY(request.getHeaderMap().contains("Empty"));
    QCOMPARE(request.getHeader("Empty"), QByteArray(""));

    // Continuation lines each repeat the whole value before them: a flood of them is cut off
    // once the reply holds too many header entries, long before it could hold megabytes.
    QByteArray flood = "RTSP/1.0 200 OK\r\nX: " + QByteArray(200, 'v') + "\r\n";
    // A line without a colon counts as a continuation. Starting from 222 bytes, 7389 lines of "x"
    // fit, and the k-th would store 200 + 2k bytes. Kept in full, that would be about 56 MB from a
    // 15 KB reply.
    while (flood.size() < 15000)
        flood += "x\n";
    const Outcome flooded = parse(flood + "\r\n");
    QCOMPARE(flooded.state, int(StateAbort));
    QVERIFY(flooded.headers.size() <= HttpRequest::kMaxHeaderEntries);
    QVERIFY(loggedLines().contains("WARN HttpRequest: received too many header lines"));
    // Up to the bound, continuations still follow the rule.
    QByteArray some = "RTSP/1.0 200 OK\r\nX: a\r\n";
    // The header X itself is the first entry and each "b" line adds one, so kMaxHeaderEntries - 1
    // continuations land exactly on the bound.
    for (int i = 0; i < HttpRequest::kMaxHeaderEntries - 1; ++i)
        some += "b\r\n";
    const Outcome kept = parse(some + "\r\n");
    QCOMPARE(kept.state, int(StateComplete));
    QCOMPARE(kept.headers.size(), HttpRequest::kMaxHeaderEntries);
    g_messages.take();

    // A continuation before any header is dropped.
    const Outcome early = parse("RTSP/1.0 200 OK\r\n  stray\r\nA: 1\r\n\r\n");
    QCOMPARE(early.state, int(StateComplete));
    QCOMPARE(early.headers.size(), 1);
}

// Expected lists are in key order, not in order of arrival, because the maps are sorted. An entry
// without '=' appears with an empty value, as in "b=".
void TestHttpRequest::parametersAndCookies_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("parameters");  // "name=value" in map order
    QTest::addColumn<QStringList>("cookies");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("body without Content-Type is parameter text")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\na=1&b") << QStringList({"a=1", "b="})
        << QStringList() << QByteArray("200");
    // Body and query form one parameter set. Names and values are trimmed, so " c = d " gives c=d,
    // and in "%41+b" the escape becomes A and the plus a blank. The raw path keeps its %20
    // undecoded.
    QTest::newRow("form body joined to the query")
        << QByteArray("GET /p%20x?q=%41+b HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 7\r\n\r\n c = d ")
        << QStringList({"c=d", "q=A b"}) << QStringList() << QByteArray("/p%20x");
    QTest::newRow("other Content-Type: the body is not parameter text")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Type: text/parameters\r\nContent-Length: 3\r\n\r\nx=1")
        << QStringList() << QStringList() << QByteArray("200");
    // "a==b" splits at the first '=' into the name a and the value "=b"; the test's own '='
    // between them prints it as "a==b" again.
    QTest::newRow("empty parts are skipped, '=' splits once")
        << QByteArray("GET /?&a==b&&c HTTP/1.1\r\n\r\n") << QStringList({"a==b", "c="}) << QStringList()
        << QByteArray("/");
    QTest::newRow("cookie") << QByteArray("RTSP/1.0 200 OK\r\nCookie: x=1; y\r\n\r\n") << QStringList()
                            << QStringList({"x=1", "y="}) << QByteArray("200");
    // A semicolon inside quotes does not separate cookies, and the quotes are dropped from the
    // value. Of the two x entries the later one wins, so the cookie map has one value per name
    // here.
    QTest::newRow("cookies: quotes, repeated names and headers")
        << QByteArray("GET / HTTP/1.1\r\nCookie: x=1; y; x=2\r\nCookie: \"z=;2\" ;w = 4 \r\n\r\n") << QStringList()
        << QStringList({"w=4", "x=2", "y=", "z=;2"}) << QByteArray("/");
}

void TestHttpRequest::parametersAndCookies()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, cookies);
    QFETCH(QByteArray, path);

    PieceDevice device;
    device.push(input);
    HttpRequest request;
    QVERIFY(feedAvailable(request, &device, stepCap(input)) > 0);
    QCOMPARE(request.getState(), int(StateComplete));
    QStringList gotParameters;
    // Held in a local so that both iterators belong to the same map; calling the getter twice
    // could compare iterators of two copies.
    const auto pmap = request.getParameterMap();
    for (auto it = pmap.cbegin(); it != pmap.cend(); ++it)
        gotParameters << QString::fromLatin1(it.key() + '=' + it.value());
    QCOMPARE(gotParameters, parameters);
    QStringList gotCookies;
    const auto cmap = request.getCookieMap();
    for (auto it = cmap.cbegin(); it != cmap.cend(); ++it)
        gotCookies << QString::fromLatin1(it.key() + '=' + it.value());
    QCOMPARE(gotCookies, cookies);
    // Cookie lines go into the cookie map instead of the header map, so code that looks for them
    // among the headers finds nothing.
    QVERIFY(!request.getHeaderMap().contains("Cookie"));
    QCOMPARE(request.getRawPath(), path);
}

void TestHttpRequest::urlDecode_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("plus") << QByteArray("a+b+") << QByteArray("a b ");
    QTest::newRow("escapes") << QByteArray("%41%62%2f%2F") << QByteArray("Ab//");
    // Decoding is a single pass: "%25" becomes '%', and the "41" behind it is plain text by then.
    // A second pass would turn it into "A".
    QTest::newRow("decoded percent is not decoded again") << QByteArray("%2541") << QByteArray("%41");
    // A '%' without two hex digits after it stays as it is and scanning goes on at the next
    // character, so in "%%41" the second '%' still starts a valid escape.
    QTest::newRow("percent without two hex digits") << QByteArray("%4g%%41%") << QByteArray("%4g%A%");
    QTest::newRow("short tail") << QByteArray("x%4") << QByteArray("x%4");
    // Number parsers often accept a sign or a blank in front of a digit; here both characters must
    // be hex digits. The '+' still turns into a blank on its own.
    QTest::newRow("no sign or blank as a digit") << QByteArray("%+1% 1") << QByteArray("% 1% 1");
    // The explicit length is needed because the one-argument constructor would stop at the NUL and
    // expect just "a".
    QTest::newRow("NUL byte") << QByteArray("a%00b") << QByteArray("a\0b", 3);
}

void TestHttpRequest::urlDecode()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(HttpRequest::urlDecode(in), out);
}

// Each reply must be complete and leave nothing unread, as the test insists on both. A
// Content-Length edited here has to match its body: "dataPort=7100&x=%41" is 19 bytes.
void TestHttpRequest::splitAtEveryByte_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("setup answer") << QByteArray(
        "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 5F3A\r\n  ;timeout=60\r\nTransport: RTP/AVP/UDP;unicast;"
        "server_port=7100\r\nContent-Length: 19\r\n\r\ndataPort=7100&x=%41");
    QTest::newRow("keep-alive answer") << QByteArray("\r\nRTSP/1.0 200 OK\r\nCSeq: 9\r\nCookie: s=1\r\n\r\n");
    QTest::newRow("LF only") << QByteArray("RTSP/1.0 200 OK\nContent-Length: 4\n\n1234");
    const QByteArray parts = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvalue\r\n"
                             "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.txt\"\r\n\r\n"
                             "abc\r\n--XyZ--\r\n";
    QTest::newRow("multipart") << QByteArray(
        "POST /u HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
        + QByteArray::number(parts.size()) + "\r\n\r\n" + parts);
}

// Whatever the segments, the outcome is the one of the whole reply.
void TestHttpRequest::splitAtEveryByte()
{
    QFETCH(QByteArray, reply);
    const Outcome whole = parse(reply);
    QCOMPARE(whole.state, int(StateComplete));
    QVERIFY(whole.rest.isEmpty());
    // Running from 1 to size - 1 keeps both pieces non-empty and covers the awkward places:
    // between CR and LF, inside a header name, at the empty line and within a multipart boundary.
    for (int cut = 1; cut < reply.size(); ++cut) {
        const Outcome two = parsePieces({reply.left(cut), reply.mid(cut)});
        QVERIFY2(two.steps >= 0, qPrintable(QString("stalled, cut at %1").arg(cut)));
        QCOMPARE(two.state, whole.state);
        QCOMPARE(two.body, whole.body);
        QCOMPARE(two.headers, whole.headers);
        QCOMPARE(two.parameters, whole.parameters);
        QVERIFY(two.rest.isEmpty());
    }
    // One byte per piece is the hardest case for the byte budget, since a partial line is counted
    // again with each piece. The 49-byte Transport line costs 1 + 2 + ... + 49 = 1225, still far
    // below 16000, so longer lines in this table need care.
    QList<QByteArray> bytes;
    for (char c : reply)
        bytes << QByteArray(1, c);
    const Outcome single = parsePieces(bytes);
    QCOMPARE(single.state, whole.state);
    QCOMPARE(single.body, whole.body);
    QCOMPARE(single.headers, whole.headers);
    g_messages.take();
}

// The parser reads a real socket as the control session and keep-alive do.
void TestHttpRequest::fromTcpSocket()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(10000));
    // The server object owns this socket, so the delete at the end just ends the connection early;
    // it must come before server goes out of scope.
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(10000));

    // The write stops inside a header name on purpose. flush() sends it now, so the second half
    // cannot join it in the same segment.
    peer->write("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Len");
    peer->flush();
    QVERIFY(client.waitForReadyRead(10000));
    HttpRequest request;
    while (client.bytesAvailable() > 0 && !isFinal(request.getState()))
        request.feedFromSocket(&client);
    QCOMPARE(request.getState(), int(StateHeader));
    peer->write("gth: 4\r\n\r\nbody");
    peer->flush();
    // The macro evaluates the lambda repeatedly until it returns true, since the rest may arrive
    // in more than one segment. Each try waits up to 100 ms and feeds what has come. A further
    // call after the end does no harm, as isFinal() keeps the loop from feeding.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            client.waitForReadyRead(100);
            while (client.bytesAvailable() > 0 && !isFinal(request.getState()))
                request.feedFromSocket(&client);
            return isFinal(request.getState());
        }(),
        10000);
    QCOMPARE(request.getState(), int(StateComplete));
    QCOMPARE(request.getBody(), QByteArray("body"));
    QCOMPARE(request.getPeerAddress(), QHostAddress(QHostAddress::LocalHost));
    delete peer;
}

void TestHttpRequest::multipart()
{
    // Three parts: a plain field whose value contains a line break, a file, and a part that is not
    // form-data. The line break before a boundary belongs to the boundary, so "title" ends with
    // "lines".
    const QByteArray body = "--B0und\r\n"
                            "Content-Disposition: form-data; name=\"title\"\r\n"
                            "\r\n"
                            "two\r\nlines\r\n"
                            "--B0und\r\n"
                            "Content-Disposition: form-data; name=\"log\"; filename=\"client.log\"\r\n"
                            "Content-Type: text/plain\r\n"
                            "\r\n"
                            "line 1\r\nline 2\r\n"
                            "--B0und\r\n"
                            "Content-Disposition: attachment; name=\"skip\"\r\n"
                            "\r\n"
                            "ignored\r\n"
                            "--B0und--\r\n";
    const QByteArray input = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"B0und\"\r\n"
                             "Content-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Declared outside the block because the path is needed after the parser has been destroyed.
    QString uploadedPath;
    {
        PieceDevice device;
        device.push(input);
        HttpRequest request;
        QVERIFY(feedAvailable(request, &device, stepCap(input)) > 0);
        QCOMPARE(request.getState(), int(StateComplete));
        QCOMPARE(request.getParameter("title"), QByteArray("two\r\nlines"));
        // A file part leaves two traces: its file name as a parameter and its content in the
        // temporary file.
        QCOMPARE(request.getParameter("log"), QByteArray("client.log"));
        QVERIFY(!request.getParameterMap().contains("skip"));
        QTemporaryFile *file = request.getUploadedFile("log");
        QVERIFY(file);
        // Reading returns the content from its first byte, so the file is handed over already
        // rewound. The 14 bytes reported below are 6 + 2 + 6, without the break before the
        // boundary.
        QCOMPARE(file->readAll(), QByteArray("line 1\r\nline 2"));
        uploadedPath = file->fileName();
        QVERIFY(QFile::exists(uploadedPath));
        // The body went to a file, not to memory.
        QCOMPARE(request.getBody(), QByteArray());
        const QStringList messages = g_messages.take();
        QVERIFY(messages.contains("HttpRequest: parsing multipart temp file"));
        QVERIFY(messages.contains("HttpRequest: set parameter title=two\r\nlines"));
        QVERIFY(messages.contains("HttpRequest: set parameter log=client.log"));
        QVERIFY(messages.contains("HttpRequest: uploaded file size is 14"));
        QVERIFY(messages.contains(
            "HttpRequest: ignoring unsupported content part Content-Disposition: attachment; name=\"skip\""));
    }
    // The uploaded files go with the parser.
    QVERIFY(!QFile::exists(uploadedPath));
}

void TestHttpRequest::multipartLimits()
{
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: ";
    // Multipart bodies have a limit of their own, far above the 16000 bytes for other messages.
    // One byte over it is refused from the declared length.
    const Outcome tooLarge = parse(head + "1000001\r\n\r\n--b\r\n");
    QCOMPARE(tooLarge.state, int(StateAbort));
    QVERIFY(g_messages.take().contains("HttpRequest: expected multipart body is too large"));

    // Exactly the multipart limit is declared acceptable but ends when the data reaches it.
    QByteArray big(1000000, 'z');
    const Outcome atLimit = parse(head + "1000000\r\n\r\n" + big);
    QVERIFY(atLimit.steps >= 0);
    QCOMPARE(atLimit.state, int(StateAbort));
    QVERIFY(g_messages.take().contains("HttpRequest: received too many multipart bytes"));

    // A large multipart body passes in steps of at most 64 KiB each.
    const QByteArray payload(200000, 'p');
    const QByteArray body =
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" + payload + "\r\n--b--\r\n";
    PieceDevice device;
    device.push(head + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    HttpRequest request;
    // Four steps read the first line, two headers and the empty line. The body is 63 + 200000 + 9
    // = 200072 bytes, which needs four reads of up to 65536, so 8 steps are expected. The
    // expression below rounds that division up.
    const int steps = feedAvailable(request, &device, 100);
    QCOMPARE(request.getState(), int(StateComplete));
    QCOMPARE(steps, 4 + (body.size() + 65535) / 65536);
    QCOMPARE(request.getUploadedFile("f")->size(), qint64(payload.size()));
    g_messages.take();

    // Thousands of tiny file parts keep at most a few files (and descriptors) open; the parts
    // past the bound are dropped with one warning, the earlier ones stay whole.
    QByteArray many;
    // Stopping at 900000 keeps the whole body under the multipart limit while still making about
    // 12,800 parts, so it is the file bound that takes effect and not the size.
    for (int i = 0; many.size() < 900000; ++i)
        many += "--b\r\nContent-Disposition: form-data; name=\"f" + QByteArray::number(i)
                + "\"; filename=\"x\"\r\n\r\nd\r\n";
    many += "--b--\r\n";
    // Counts this process's open descriptors through Linux's /proc. QDir::System is needed to
    // include entries that lead to sockets or pipes. Listing the directory opens a descriptor as
    // well, but it does so in each count and cancels out in the difference.
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
            .size();
    };
    // Taken before the parser exists, so the difference shows what the uploads hold open.
    const int before = openDescriptors();
    {
        PieceDevice floodDevice;
        floodDevice.push(head + QByteArray::number(many.size()) + "\r\n\r\n" + many);
        HttpRequest flooded;
        feedAvailable(flooded, &floodDevice, 100);
        QCOMPARE(flooded.getState(), int(StateComplete));
        QVERIFY(flooded.getUploadedFile("f0"));
        QCOMPARE(flooded.getUploadedFile("f0")->readAll(), QByteArray("d"));
        // File numbers start at 0, so f(kMaxUploadedFiles - 1) is the last one kept and
        // f(kMaxUploadedFiles) the first one dropped. The dropped part leaves no parameter either.
        QVERIFY(flooded.getUploadedFile(QByteArray("f") + QByteArray::number(HttpRequest::kMaxUploadedFiles - 1)));
        QVERIFY(!flooded.getUploadedFile(QByteArray("f") + QByteArray::number(HttpRequest::kMaxUploadedFiles)));
        QVERIFY(
            !flooded.getParameterMap().contains(QByteArray("f") + QByteArray::number(HttpRequest::kMaxUploadedFiles)));
        // Two descriptors of slack allow for others opened in the meantime; thousands of parts
        // with a file each would exceed this by far.
        QVERIFY2(openDescriptors() - before <= HttpRequest::kMaxUploadedFiles + 2,
                 qPrintable(QString::number(openDescriptors() - before)));
        QCOMPARE(loggedLines().count("WARN HttpRequest: too many uploaded files, ignoring the rest"), 1);
    }
    // The block has ended, so the parser is gone and must have closed its files.
    QVERIFY(openDescriptors() <= before);
}

void TestHttpRequest::cookieRecord()
{
    // The first pair gives the cookie's name and value, the others are attributes. Secure counts
    // by its presence: "Secure=no" still sets it. An unknown attribute is reported and otherwise
    // ignored.
    HttpCookie parsed("sid=\"a;b\"; Path=/x; Max-Age=30; Secure=no; Version=2; Domain=d; Comment=c; other=1");
    QCOMPARE(parsed.getName(), QByteArray("sid"));
    QCOMPARE(parsed.getValue(), QByteArray("a;b"));
    QCOMPARE(parsed.getPath(), QByteArray("/x"));
    QCOMPARE(parsed.getMaxAge(), 30);
    QVERIFY(parsed.getSecure());
    QCOMPARE(parsed.getVersion(), 2);
    QCOMPARE(g_messages.take(), QStringList({"HttpCookie: Ignoring unknown other=1"}));
    // Attributes are written in a fixed order, whatever the order they were read in, and the
    // unknown one does not come back.
    QCOMPARE(parsed.toByteArray(), QByteArray("sid=a;b; Comment=c; Domain=d; Max-Age=30; Path=/x; Secure; Version=2"));

    HttpCookie plain("n", "v", 0, QByteArray(), QByteArray(), QByteArray(), false);
    // A zero Max-Age, empty texts and a false Secure are left out, while the version is written
    // even at its default of 1.
    QCOMPARE(plain.toByteArray(), QByteArray("n=v; Version=1"));
    QCOMPARE(HttpCookie().getVersion(), 1);
    // Despite its name the function splits at semicolons. Quoted semicolons stay in the part,
    // blanks around parts are trimmed and empty parts vanish.
    QCOMPARE(HttpCookie::splitCSV(" a ; \"b;c\" ;; d"), QList<QByteArray>({"a", "b;c", "d"}));
}

// Random and damaged replies in random pieces: the caller's loop always ends, within a step per
// byte, and a finished message never holds more than its limits allow. Runs for a bounded time;
// NORVALT_FUZZ_SEED and NORVALT_FUZZ_MS choose another seed or duration.
void TestHttpRequest::seededRandomInput()
{
    // Printed below and repeated in the failure text, so that a failing run can be started again
    // with the same sequence. The time budget decides how many rounds are reached, so a late
    // failure may need a larger NORVALT_FUZZ_MS as well.
    const quint32 seed = qEnvironmentVariableIsSet("NORVALT_FUZZ_SEED")
                             ? quint32(qEnvironmentVariableIntValue("NORVALT_FUZZ_SEED"))
                             : 0x5eed1109u;
    const int budgetMs =
        qEnvironmentVariableIsSet("NORVALT_FUZZ_MS") ? qEnvironmentVariableIntValue("NORVALT_FUZZ_MS") : 4000;
    qInfo("seed %u, %d ms", seed, budgetMs);
    std::mt19937 rng(seed);
    // Valid starting points for different paths through the parser: a counted body, continuation
    // and quoted cookies, form parameters, and a multipart upload. Random bytes alone would rarely
    // get past the first line.
    const QList<QByteArray> corpus = {
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nhello",
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 1\r\n  x\r\nCookie: a=\"1;2\"; b\r\n\r\n",
        "GET /a?b=%41&c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nd=1",
        "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=q\r\nContent-Length: 90\r\n\r\n"
        "--q\r\nContent-Disposition: form-data; name=\"a\"; filename=\"b\"\r\n\r\nxyz\r\n--q--\r\n",
    };
    const QByteArray alphabet =
        "\r\n :;=&%+\"-0123456789abcdefABCDEF?/Content-LengthTypemultipart/form-data; boundary=";
    g_messages.setPassKeptOn(false);
    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    // The clock is read between rounds, so the last round may run past the budget.
    while (timer.elapsed() < budgetMs) {
        ++rounds;
        QByteArray input = corpus.at(int(rng() % corpus.size()));
        if (rng() % 3 == 0) {
            // Another length for the reply's own Content-Length: negative, huge, short, long.
            static const QList<QByteArray> lengths = {
                "-1", "-5",    "0",     "1",      "3",       "+4",         " 7",         "4x",
                "x",  "15990", "16000", "999999", "1000001", "2147483647", "2147483648", "-2147483648"};
            // A choice from the list aims at the borders, such as 2147483648, one past the int
            // range. Half of the time it is replaced by a number from -35000 to 34999; the cast to
            // int before the subtraction keeps that signed.
            QByteArray length = lengths.at(int(rng() % lengths.size()));
            if (rng() % 2)
                length = QByteArray::number(int(rng() % 70000) - 35000);
            // This runs before the random edits, while the header line is still intact and its CR
            // LF can be found. The 16 is the length of "Content-Length: ", so just the value is
            // replaced. The corpus entry without that header passes unchanged.
            const int at = input.indexOf("Content-Length: ");
            if (at >= 0) {
                const int end = input.indexOf("\r\n", at);
                input.replace(at + 16, end - at - 16, length);
            }
        }
        // Two rounds in three, and some of the others, get no edits, so well-formed input cut into
        // random pieces is tested too.
        const int edits = int(rng() % 3) == 0 ? int(rng() % 8) : 0;
        for (int e = 0; e < edits; ++e) {
            // The empty check keeps the modulo from dividing by zero.
            const int pos = input.isEmpty() ? 0 : int(rng() % input.size());
            switch (rng() % 6) {
            case 0:
                input.remove(pos, int(rng() % 4));
                break;
            case 1:
                input.insert(pos, alphabet.at(int(rng() % alphabet.size())));
                break;
            case 2:
                if (!input.isEmpty())
                    input[pos] = char(rng());
                break;
            case 3:
                input.insert(pos, QByteArray(int(rng() % 3000), char(rng())));
                break;
            case 4:
                // Placed anywhere, this may add a second length header, break another line in two
                // or land in the body.
                input.insert(pos, "Content-Length: " + QByteArray::number(int(rng() % 40000) - 100) + "\r\n");
                break;
            case 5:
                input.append(QByteArray(int(rng() % 20000), 'x'));
                break;
            }
        }
        // One round in ten discards all of the above for plain noise. The length may be 0, which
        // yields no pieces and so no steps.
        if (rng() % 10 == 0) {
            input = QByteArray(int(rng() % 20000), Qt::Uninitialized);
            for (char &c : input)
                c = char(rng());
        }
        QList<QByteArray> pieces;
        for (int at = 0; at < input.size();) {
            // Lengths are either 1 to 8 or 1 to 4096, so both tiny and large segments occur. The
            // leading 1 guarantees progress, and mid() shortens the last piece to what is left.
            const int len = 1 + int(rng() % (rng() % 2 ? 8 : 4096));
            pieces << input.mid(at, len);
            at += len;
        }
        const Outcome out = parsePieces(pieces);
        // Damaged input may end anywhere, so all five states are accepted, unfinished ones
        // included. What must hold is that the loop did not stall and that the body in memory
        // stays within kMaxSize.
        if (out.steps < 0 || out.state < 0 || out.state > 4 || out.body.size() > HttpRequest::kMaxSize) {
            // Has to come before QFAIL, which returns from the function and would skip the same
            // call after the loop.
            g_messages.setPassKeptOn(true);
            QFAIL(qPrintable(QString("round %1 (seed %2): steps %3, state %4, body %5 bytes, input %6")
                                 .arg(rounds)
                                 .arg(seed)
                                 .arg(out.steps)
                                 .arg(out.state)
                                 .arg(out.body.size())
                                 .arg(QString::fromLatin1(input.left(300).toPercentEncoding()))));
        }
    }
    g_messages.setPassKeptOn(true);
    g_messages.take();
    g_log->clear();
    qInfo("%d rounds", rounds);
    // Makes sure that the time budget allowed a real run; with a tiny NORVALT_FUZZ_MS the test
    // would otherwise pass having checked next to nothing.
    QVERIFY(rounds > 10);
}

// The guiless main creates a QCoreApplication, which the socket test and its waiting need, and
// requires no display.
QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
