// The fake receiver's own reading of the wire formats, byte by byte, and its behaviour on
// malformed and random input.

#include "wireformat.h"
#include "toneanalysis.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace fakereceiver;

namespace {
// Builds a discovery datagram of 50 bytes: command at offset 0 and text length at 12, both
// big-endian, then the text from 20 on, with zeros elsewhere. The copy has no bounds check, so the
// text may be at most 30 bytes long.
QByteArray probe(quint32 command, const QByteArray &text)
{
    QByteArray d(50, '\0');
    wire::writeBE32(d.data(), command);
    wire::writeBE32(d.data() + 12, quint32(text.size()));
    memcpy(d.data() + 20, text.constData(), size_t(text.size()));
    return d;
}

// Builds a video header of 128 bytes, little-endian unlike the discovery datagram. Bytes 6 to 7
// and 16 to 127 stay zero because takeVideoMessage refuses anything else there. The length is
// written as given, so a test can announce a payload that it never appends.
QByteArray videoHeader(quint32 length, quint16 type, quint64 ts)
{
    QByteArray h(128, '\0');
    qToLittleEndian<quint32>(length, reinterpret_cast<uchar *>(h.data()));
    qToLittleEndian<quint16>(type, reinterpret_cast<uchar *>(h.data()) + 4);
    qToLittleEndian<quint64>(ts, reinterpret_cast<uchar *>(h.data()) + 8);
    return h;
}

// Returns interleaved stereo at 44100 frames per second, so the vector holds twice as many samples
// as frames. Both channels carry the same value. The amplitude must stay within qint16, since the
// cast does not clip.
QVector<qint16> sine(double hz, int frames, double amplitude = 12000)
{
    QVector<qint16> out;
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16(amplitude * std::sin(2 * M_PI * hz * i / 44100.0));
        out << v << v;
    }
    return out;
}
}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, where there is one. Both names have to change together.
class TestFakeReceiverWire : public QObject
{
    Q_OBJECT
private slots:
    void rtspRequestInPieces();
    void rtspRequestErrors_data();
    void rtspRequestErrors();
    void rtspAnswerLayout();
    void requestChecks_data();
    void requestChecks();
    void serviceChecks_data();
    void serviceChecks();
    void serviceMessages();
    void videoMessages();
    void videoErrors_data();
    void videoErrors();
    void audioDatagram();
    void pointerDatagram_data();
    void pointerDatagram();
    void discoveryDatagrams_data();
    void discoveryDatagrams();
    void screenshotChunks();
    void plistRoundTrip();
    void toneEstimates_data();
    void toneEstimates();
    void randomInputNeverCrashes();
};

void TestFakeReceiverWire::rtspRequestInPieces()
{
    // The 19 bytes need not be a real plist, because takeRtspRequest cuts the body by
    // Content-Length and leaves decoding to its caller.
    const QByteArray body("bplist00-not-really");
    const QByteArray request = "SETUP rtsp://127.0.0.2 RTSP/1.0\r\nCSeq: 0\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
                               "AspectRatio: 1\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray stream = request + "OPTIONS rtsp://127.0.0.2 RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n";
    // Byte by byte: the head, then the body, then the next request.
    QByteArray buffer;
    QList<RtspRequest> got;
    // One call per byte is enough here: a request becomes complete exactly on its last byte, and
    // taking it empties the buffer before the next request begins. Any Error on a partial request
    // fails the test at once.
    for (char c : stream) {
        buffer.append(c);
        RtspRequest r;
        QString error;
        const wire::Take t = wire::takeRtspRequest(buffer, &r, &error);
        QVERIFY2(t != wire::Take::Error, qPrintable(error));
        if (t == wire::Take::Taken)
            got.append(r);
    }
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].method, QByteArray("SETUP"));
    QCOMPARE(got[0].uri, QByteArray("rtsp://127.0.0.2"));
    QCOMPARE(got[0].version, QByteArray("RTSP/1.0"));
    QCOMPARE(got[0].header("User-Agent"), QByteArray("Quorix (Quorix 1.0)"));
    QCOMPARE(got[0].header("AspectRatio"), QByteArray("1"));
    QVERIFY(!got[0].hasHeader("content-length"));  // names are exact
    QCOMPARE(got[0].body, body);
    // The raw head runs up to and including the blank line, so head and body together give back
    // the request byte for byte.
    QCOMPARE(got[0].rawHead, request.left(request.size() - body.size()));
    QCOMPARE(got[1].method, QByteArray("OPTIONS"));
    QCOMPARE(got[1].header("CSeq"), QByteArray("1"));
    QVERIFY(buffer.isEmpty());
}

void TestFakeReceiverWire::rtspRequestErrors_data()
{
    // Each row must end in Error rather than NeedMore: either its head is complete and malformed,
    // or it is too long to go on waiting for.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two parts") << QByteArray("SETUP rtsp://x\r\nCSeq: 0\r\n\r\n");
    QTest::newRow("four parts") << QByteArray("SETUP rtsp://x RTSP/1.0 extra\r\n\r\n");
    QTest::newRow("header without colon") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nCSeq 1\r\n\r\n");
    // The parser splits at LF, so the first line comes out without a CR at its end and is refused
    // for that.
    QTest::newRow("bare LF") << QByteArray("OPTIONS rtsp://x RTSP/1.0\nCSeq: 1\r\n\r\n");
    QTest::newRow("negative length") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nContent-Length: -1\r\n\r\n");
    // Eleven digits pass the limit of 12 characters in parseDecimal, so it is the comparison with
    // kMaxBodyBytes that has to refuse this value.
    QTest::newRow("huge length") << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nContent-Length: 99999999999\r\n\r\n");
    // There is no blank line in these bytes. The row relies on 70000 being more than
    // kMaxHeadBytes; if that limit were raised above it, the result would turn into NeedMore.
    QTest::newRow("endless head") << QByteArray(70000, 'A');
}

void TestFakeReceiverWire::rtspRequestErrors()
{
    QFETCH(QByteArray, bytes);
    RtspRequest r;
    QString error;
    QCOMPARE(wire::takeRtspRequest(bytes, &r, &error), wire::Take::Error);
    QVERIFY(!error.isEmpty());
}

void TestFakeReceiverWire::rtspAnswerLayout()
{
    // With the CSeq alone, the defaults give status 200, reason OK and an empty body, and
    // Content-Length is still written as 0.
    QCOMPARE(wire::rtspAnswer("7"), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 0\r\n\r\n"));
    // An empty CSeq leaves out the whole header line instead of writing one without a value.
    QCOMPARE(wire::rtspAnswer("", "{}"), QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
}

namespace {
// Wraps one stream dictionary as the root key "streams" holding an array of one, the shape that
// checkStreamBody demands, and encodes it as a binary plist.
QByteArray streamBody(const QVariantMap &stream)
{
    return wire::variantToPlist(QVariantMap{{"streams", QVariantList{stream}}});
}

// The machine_ values are QByteArray on purpose: they become plist data nodes, while a QString
// would become a string node and fail the type check. The two optional keys are missing here and
// are added by the extended row.
const QVariantMap kVideo{{"type", 110},
                         {"windowStream", true},
                         {"machine_name", QByteArray("pc")},
                         {"machine_ip", QByteArray("10.213.0.1")},
                         {"machine_mac_address", QByteArray("020000000001")},
                         {"showKeyboardMenu", true}};
// The format number is 0x1000000 in decimal, the one value that checkStreamBody accepts for audio.
const QVariantMap kAudio{{"type", 96}, {"audioFormat", 16777216}};
const QByteArray kUa = "User-Agent: Quorix (Quorix 1.0)\r\n";

// Puts a request together without checking it. The headers must each bring their own CR LF, since
// only the closing blank line is added here, and Content-Length is up to the caller. The default
// address is the one requestChecks passes as the receiver's own.
QByteArray req(const QByteArray &method, const QByteArray &headers, const QByteArray &body = QByteArray(),
               const QByteArray &uri = "rtsp://10.213.0.2")
{
    return method + ' ' + uri + " RTSP/1.0\r\n" + headers + "\r\n" + body;
}

// Keeps the announced length equal to the real body size. With a larger number the parser would
// answer NeedMore, and the row would fail before its check is reached.
QByteArray len(const QByteArray &body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
}
}  // namespace

void TestFakeReceiverWire::requestChecks_data()
{
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");  // empty: none expected

    const QByteArray video = streamBody(kVideo);
    const QByteArray audio = streamBody(kAudio);
    // Adds both optional keys, set to true, to show that they are accepted when present; the plain
    // video row shows that they may be absent.
    QVariantMap extended = kVideo;
    extended.insert("extend_screen", true);
    extended.insert("window8upVersion", true);
    const QByteArray ext = streamBody(extended);
    QTest::newRow("video SETUP") << false
                                 << req("SETUP", "CSeq: 0\r\n" + kUa + "AspectRatio: 0\r\n" + len(video), video) << "";
    QTest::newRow("video SETUP, extended")
        << false << req("SETUP", "CSeq: 0\r\n" + kUa + "AspectRatio: 1\r\n" + len(ext), ext) << "";
    QTest::newRow("audio SETUP") << false << req("SETUP", "CSeq: 1\r\n" + kUa + len(audio), audio) << "";
    QTest::newRow("OPTIONS") << false
                             << req("OPTIONS", "CSeq: 2\r\n" + kUa + "PPTSlideShow: 1\r\nContent-Length: 0\r\n") << "";
    // The header order differs between methods: here Content-Length comes before AspectRatio, in a
    // video SETUP it comes after. checkHeaders compares the ordered list, so the order in these
    // rows matters.
    QTest::newRow("SET_PARAMETER") << false
                                   << req("SET_PARAMETER",
                                          "CSeq: 3\r\n" + kUa + "Content-Length: 0\r\nAspectRatio: 1\r\n")
                                   << "";
    // A TEARDOWN repeats the video stream dictionary but carries no AspectRatio header.
    QTest::newRow("TEARDOWN") << false << req("TEARDOWN", "CSeq: 4\r\n" + kUa + len(video), video) << "";
    QTest::newRow("keep-alive") << true
                                << req("OPTIONS",
                                       "CSeq: 7\r\nName: pc\r\nStatus: 1\r\nSystem: 1\r\nContent-Length: 0\r\n")
                                << "";

    QTest::newRow("other address") << false
                                   << req("OPTIONS", "CSeq: 2\r\n" + kUa + "PPTSlideShow: 0\r\nContent-Length: 0\r\n",
                                          "", "rtsp://10.213.0.3")
                                   << "request line";
    // Has the same four headers as the accepted SET_PARAMETER row, with the last two swapped, so
    // the order alone is at fault.
    QTest::newRow("headers out of order")
        << false << req("SET_PARAMETER", "CSeq: 3\r\n" + kUa + "AspectRatio: 1\r\nContent-Length: 0\r\n") << "headers";
    QTest::newRow("agent") << false
                           << req("OPTIONS", "CSeq: 2\r\nUser-Agent: Other\r\nPPTSlideShow: 0\r\nContent-Length: 0\r\n")
                           << "User-Agent";
    QTest::newRow("no PPTSlideShow") << false << req("OPTIONS", "CSeq: 2\r\n" + kUa + "Content-Length: 0\r\n")
                                     << "headers";
    QTest::newRow("CSeq not a number") << false
                                       << req("OPTIONS",
                                              "CSeq: x\r\n" + kUa + "PPTSlideShow: 0\r\nContent-Length: 0\r\n")
                                       << "CSeq";
    // Removes the format but keeps type 96, so the request is still judged by the audio rules and
    // fails on the missing key.
    QVariantMap noFormat = kAudio;
    noFormat.remove("audioFormat");
    const QByteArray bad = streamBody(noFormat);
    QTest::newRow("audio without format")
        << false << req("SETUP", "CSeq: 1\r\n" + kUa + len(bad), bad) << "audioFormat";
    // The text is the same as in kVideo but travels as a plist string. It comes back as a QString,
    // which shows that the check looks at the node type and not just at the content.
    QVariantMap textName = kVideo;
    textName.insert("machine_name", QStringLiteral("pc"));
    const QByteArray text = streamBody(textName);
    QTest::newRow("name as string") << false
                                    << req("SETUP", "CSeq: 0\r\n" + kUa + "AspectRatio: 0\r\n" + len(text), text)
                                    << "keys or types";
    // A TEARDOWN is checked against type 110, so a well-formed audio dictionary of type 96 is
    // refused for its type.
    QTest::newRow("TEARDOWN of audio") << false << req("TEARDOWN", "CSeq: 4\r\n" + kUa + len(audio), audio) << "type";
    // The body does not decode, so its stream type reads as 0 and the video rules apply. The
    // headers fit those rules, which leaves the missing "streams" dictionary as the problem.
    QTest::newRow("SETUP body not a plist")
        << false << req("SETUP", "CSeq: 0\r\n" + kUa + "AspectRatio: 0\r\nContent-Length: 2\r\n", "{}") << "streams";
    QTest::newRow("keep-alive status 2")
        << true << req("OPTIONS", "CSeq: 7\r\nName: pc\r\nStatus: 2\r\nSystem: 1\r\nContent-Length: 0\r\n") << "Status";
    // A keep-alive carries no User-Agent, so the header that control requests need is an extra one
    // here and breaks the expected list.
    QTest::newRow("keep-alive with agent")
        << true << req("OPTIONS", "CSeq: 7\r\n" + kUa + "Name: pc\r\nStatus: 1\r\nSystem: 1\r\nContent-Length: 0\r\n")
        << "headers";
}

void TestFakeReceiverWire::requestChecks()
{
    QFETCH(bool, keepAlive);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    RtspRequest r;
    QString error;
    // Rows with a problem must be taken as well: framing and content are judged separately, and
    // these faults concern the content.
    QCOMPARE(wire::takeRtspRequest(bytes, &r, &error), wire::Take::Taken);
    // takeRtspRequest fills in the body but not the decoded plist. The checks read the plist, so
    // it has to be set before they run.
    r.plist = wire::plistToVariant(r.body);
    const QStringList problems =
        keepAlive ? wire::checkKeepAliveRequest(r, "10.213.0.2") : wire::checkControlRequest(r, "10.213.0.2");
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    } else {
        // The expected text is searched for in the joined list, so a row still passes when further
        // problems are reported next to the expected one.
        QVERIFY2(problems.join("; ").contains(problem), qPrintable(problems.join("; ")));
    }
}

void TestFakeReceiverWire::serviceChecks_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ok");
    // A negative coordinate is valid, so the point pattern has to allow a minus sign.
    QTest::newRow("touch") << "MIRRORTOUCHEVENT" << QStringList({"2", "{-12,800}"}) << true;
    QTest::newRow("touch type 3") << "MIRRORTOUCHEVENT" << QStringList({"3", "{1,2}"}) << false;
    // The space after the comma is the only fault, since type 0 is allowed.
    QTest::newRow("touch point") << "MIRRORTOUCHEVENT" << QStringList({"0", "{1, 2}"}) << false;
    QTest::newRow("key") << "KEYEVENT" << QStringList({"4"}) << true;
    QTest::newRow("key name") << "KEYEVENT" << QStringList({"Back"}) << false;
    QTest::newRow("server info") << "getserverinfo" << QStringList({"windows"}) << true;
    QTest::newRow("server info, other kind") << "getserverinfo" << QStringList({"linux"}) << false;
}

void TestFakeReceiverWire::serviceChecks()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, lines);
    QFETCH(bool, ok);
    // The message is filled in directly, without takeServiceMessage. Its lines hold the arguments
    // after the keyword, so index 0 is the first argument.
    ServiceMessage m;
    m.keyword = keyword;
    m.lines = lines;
    QCOMPARE(wire::checkServiceMessage(m).isEmpty(), ok);
}

void TestFakeReceiverWire::serviceMessages()
{
    // The three senders' messages back to back, the PIN check's trailing empty line included.
    QByteArray buffer("getserverinfo\r\nwindows\r\nCHECKPASSWORD\r\n1234\r\n\r\nKEYEVENT\r\n4\r\n"
                      "MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\nBOGUS\r\nKEYEVENT\r\n3\r\nMIRRORTOUCHEVENT\r\n2\r\n");
    QStringList keywords;
    QList<QStringList> lines;
    int errors = 0;
    // The loop goes on after an Error because takeServiceMessage drops what it could not read.
    // That lets the KEYEVENT behind BOGUS still be found, and NeedMore is the one way out.
    for (;;) {
        ServiceMessage m;
        QString error;
        const wire::Take t = wire::takeServiceMessage(buffer, &m, &error);
        if (t == wire::Take::NeedMore)
            break;
        if (t == wire::Take::Error) {
            ++errors;
            continue;
        }
        keywords << m.keyword;
        lines << m.lines;
    }
    QCOMPARE(keywords, QStringList({"getserverinfo", "CHECKPASSWORD", "KEYEVENT", "MIRRORTOUCHEVENT", "KEYEVENT"}));
    QCOMPARE(lines[0], QStringList{"windows"});
    QCOMPARE(lines[1], QStringList{"1234"});
    QCOMPARE(lines[3], QStringList({"0", "{640,360}"}));
    QCOMPARE(lines[4], QStringList{"3"});
    QCOMPARE(errors, 1);
    QCOMPARE(buffer, QByteArray("MIRRORTOUCHEVENT\r\n2\r\n"));  // waits for its coordinates
}

void TestFakeReceiverWire::videoMessages()
{
    // The sizes are given explicitly because the data starts with zero bytes; without them
    // QByteArray would stop at the first one and hold nothing.
    const QByteArray header("\x00\x00\x00\x01\x67\x42", 6);
    const QByteArray frame("\x00\x00\x00\x01\x65\x88\x84", 7);
    // The first timestamp has 5 in its upper half and 0x80000000, half of 2 to the 32nd, in its
    // lower half, which makes 5.5 seconds. The second message is cut after 3 of its 7 payload
    // bytes.
    QByteArray buffer = videoHeader(quint32(header.size()), 256, (quint64(5) << 32) | 0x80000000u) + header
                        + videoHeader(quint32(frame.size()), 257, 7) + frame.left(3);
    VideoMessage m;
    QString error;
    QCOMPARE(wire::takeVideoMessage(buffer, &m, &error), wire::Take::Taken);
    QCOMPARE(m.type, quint16(256));
    QCOMPARE(m.payload, header);
    QCOMPARE(wire::videoTimestampSeconds(m.timestamp), 5.5);
    // NeedMore must leave the header and the 3 payload bytes in the buffer, since the remaining 4
    // bytes are simply appended to them.
    QCOMPARE(wire::takeVideoMessage(buffer, &m, &error), wire::Take::NeedMore);
    buffer += frame.mid(3);
    QCOMPARE(wire::takeVideoMessage(buffer, &m, &error), wire::Take::Taken);
    QCOMPARE(m.type, quint16(257));
    QCOMPARE(m.payload, frame);
    QVERIFY(buffer.isEmpty());
}

void TestFakeReceiverWire::videoErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("type 258") << videoHeader(0, 258, 0);
    QByteArray reserved = videoHeader(0, 257, 0);
    // Byte 6 lies between the type and the timestamp and belongs to the reserved field that must
    // be zero.
    reserved[6] = 1;
    QTest::newRow("bytes 6-7") << reserved;
    QByteArray tail = videoHeader(0, 257, 0);
    // Index 127 is the last byte of the header, so this row shows that the zero check reaches
    // right to the end.
    tail[127] = 1;
    QTest::newRow("tail not zero") << tail;
    // Has to fail on the header alone. Answering NeedMore would mean collecting almost 4 GiB
    // before the message is judged.
    QTest::newRow("huge length") << videoHeader(0xffffffffu, 257, 0);
}

void TestFakeReceiverWire::videoErrors()
{
    QFETCH(QByteArray, bytes);
    VideoMessage m;
    QString error;
    QCOMPARE(wire::takeVideoMessage(bytes, &m, &error), wire::Take::Error);
}

void TestFakeReceiverWire::audioDatagram()
{
    // fromHex skips the spaces. The groups are the two fixed bytes, the sequence number, the time
    // (0x1388 is 5000), the source identifier and three bytes of payload.
    const QByteArray d = QByteArray::fromHex("8060 0102 0000 1388 01000000 aabbcc");
    QByteArray payload;
    QString error;
    const AudioPacket p = wire::parseAudioDatagram(d, &payload, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(p.headerOk);
    QCOMPARE(p.sequence, quint16(0x0102));
    QCOMPARE(p.time, quint32(5000));
    QCOMPARE(payload, QByteArray::fromHex("aabbcc"));

    QByteArray wrong = d;
    wrong[8] = 0;  // source identifier must be 01 00 00 00
    QVERIFY(!wire::parseAudioDatagram(wrong, &payload, &error).headerOk);
    QVERIFY(!error.isEmpty());
    // The parser does not clear an old error, so without this line the check after the next call
    // would pass on the message left by the previous one.
    error.clear();
    // Five bytes are less than a header. The payload still holds three bytes from the call before,
    // so finding it empty shows that it is cleared before the size check.
    wire::parseAudioDatagram(QByteArray(5, '\x80'), &payload, &error);
    QVERIFY(!error.isEmpty());
    QVERIFY(payload.isEmpty());
}

void TestFakeReceiverWire::pointerDatagram_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("headerOk");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("pngBytes");
    // Takes the announced image length and the number of bytes really appended as separate values,
    // so a row can make them disagree. Numbers are little-endian, and bytes 20 to 31 stay zero as
    // the parser requires.
    auto make = [](quint32 magic, qint32 x, quint32 length, int actual) {
        QByteArray d(32 + actual, '\0');
        uchar *p = reinterpret_cast<uchar *>(d.data());
        qToLittleEndian<quint32>(magic, p);
        qToLittleEndian<quint32>(1, p + 4);
        qToLittleEndian<qint32>(x, p + 8);
        qToLittleEndian<qint32>(540, p + 12);
        qToLittleEndian<quint32>(length, p + 16);
        return d;
    };
    QTest::newRow("hidden, no image") << make(0x2929, 0, 0, 0) << true << 0 << 0;
    QTest::newRow("negative x, image") << make(0x2929, -5, 10, 10) << true << -5 << 10;
    // Announces 100 bytes where 10 follow. The position is still read and reported, but no image
    // is handed out.
    QTest::newRow("length beyond the datagram") << make(0x2929, 3, 100, 10) << false << 3 << 0;
    QTest::newRow("wrong magic") << make(0x2928, 3, 0, 0) << false << 3 << 0;
    // With less than the 32 bytes of a header no field is read, so x keeps its initial 0.
    QTest::newRow("short") << QByteArray(20, '\0') << false << 0 << 0;
}

void TestFakeReceiverWire::pointerDatagram()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, headerOk);
    QFETCH(int, x);
    QFETCH(int, pngBytes);
    QByteArray png;
    QString error;
    const PointerDatagram p = wire::parsePointerDatagram(bytes, &png, &error);
    QCOMPARE(p.headerOk, headerOk);
    // Ties the two results together: an error text is given exactly when the header is not
    // accepted.
    QCOMPARE(error.isEmpty(), headerOk);
    QCOMPARE(p.x, x);
    QCOMPARE(png.size(), pngBytes);
}

void TestFakeReceiverWire::discoveryDatagrams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("command");
    QTest::newRow("probe") << probe(0, "Norvalt392Air") << true << 0u;
    QTest::newRow("screenshot") << probe(26, "getScreenCap") << true << 26u;
    // Both the command and the text are known, but they do not belong together. The command is
    // reported even though the datagram is invalid.
    QTest::newRow("probe text with screenshot command") << probe(26, "Norvalt392Air") << false << 26u;
    QTest::newRow("49 bytes") << probe(0, "Norvalt392Air").left(49) << false << 0u;
    QByteArray dirty = probe(0, "Norvalt392Air");
    // The text has 13 bytes and ends before offset 33, so byte 40 lies in the padding that must be
    // zero.
    dirty[40] = 'x';
    QTest::newRow("tail not zero") << dirty << false << 0u;
    QByteArray long_ = probe(0, "Norvalt392Air");
    // The length must be compared as an unsigned number. Taken as a signed one it would be -1 and
    // slip under an upper limit.
    wire::writeBE32(long_.data() + 12, 0xffffffffu);
    QTest::newRow("text length beyond") << long_ << false << 0u;
}

void TestFakeReceiverWire::discoveryDatagrams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(quint32, command);
    const DiscoveryDatagram d = wire::parseDiscoveryDatagram(bytes);
    QCOMPARE(d.valid, valid);
    QCOMPARE(d.command, command);
}

void TestFakeReceiverWire::screenshotChunks()
{
    QByteArray jpeg(2500, 'j');
    // The pattern repeats after 256 bytes, and 1000 is not a multiple of 256. The chunks therefore
    // start at different points of it, and the joined image would show a swap of two of them.
    for (int i = 0; i < jpeg.size(); ++i)
        jpeg[i] = char(i * 7);
    // 2500 bytes in pieces of 1000 give 1000, 1000 and 500, so the last chunk is a short one.
    const QList<QByteArray> chunks = wire::screenshotDatagrams(jpeg, 1000, 9);
    QCOMPARE(chunks.size(), 3);
    QByteArray joined;
    for (int i = 0; i < chunks.size(); ++i) {
        const char *h = chunks[i].constData();
        QCOMPARE(wire::readBE32(h), 1u);
        QCOMPARE(wire::readBE32(h + 16), 2500u);
        QCOMPARE(wire::readBE32(h + 20), quint32(i));
        // Offset 24 holds the index of the last chunk, not the number of chunks: 2 for three
        // chunks.
        QCOMPARE(wire::readBE32(h + 24), 2u);
        QCOMPARE(int(wire::readBE32(h + 36)), chunks[i].size() - 44);
        QCOMPARE(wire::readBE32(h + 40), 9u);
        joined += chunks[i].mid(44);
    }
    QCOMPARE(joined, jpeg);
    QCOMPARE(wire::discoveryReply("Living room", "10.0.0.2", "240"),
             QByteArray("Norvalt392Air:Living room:10.0.0.2:8121:1:flags=240"));
}

void TestFakeReceiverWire::plistRoundTrip()
{
    // One value for each of four node types. The label has letters outside ASCII, so it also shows
    // that strings pass through as UTF-8.
    const QVariantMap inner{
        {"type", 110}, {"windowStream", true}, {"machine_name", QByteArray("pc-01")}, {"label", QStringLiteral("ünï")}};
    const QVariantMap root{{"streams", QVariantList{inner}}};
    const QByteArray bin = wire::variantToPlist(root);
    QVERIFY(bin.startsWith("bplist00"));
    const QVariantMap back = wire::plistToVariant(bin).toMap();
    const QVariantMap got = back.value("streams").toList().value(0).toMap();
    // An int goes in, but integers come back as 64-bit values, which is why the stream checks ask
    // for LongLong.
    QCOMPARE(got.value("type").toLongLong(), 110);
    QCOMPARE(got.value("windowStream").toBool(), true);
    QCOMPARE(got.value("machine_name").toByteArray(), QByteArray("pc-01"));
    QCOMPARE(got.value("label").toString(), QStringLiteral("ünï"));
    QVERIFY(!wire::plistToVariant("not a plist").isValid());
    // Half of the data still starts with the right signature, so it gets past the prefix check. A
    // binary plist keeps its trailer at the end, and with that cut off libplist has to refuse it.
    QVERIFY(!wire::plistToVariant(bin.left(bin.size() / 2)).isValid());
}

void TestFakeReceiverWire::toneEstimates_data()
{
    QTest::addColumn<double>("hz");
    QTest::newRow("220") << 220.0;
    QTest::newRow("1000") << 1000.0;
    QTest::newRow("3517") << 3517.0;
}

void TestFakeReceiverWire::toneEstimates()
{
    QFETCH(double, hz);
    // 8820 frames are 0.2 seconds of sound, so even the lowest tone, 220 Hz, fits in 44 periods.
    const QVector<qint16> pcm = sine(hz, 8820);
    QVERIFY(std::fabs(tone::estimateFrequency(pcm, 0) - hz) < 1.0);
    QVERIFY(tone::isToneAt(pcm, 0, hz));
    // A tone 10 percent away must not count, for example 1100 Hz when the sound is at 1000 Hz.
    QVERIFY(!tone::isToneAt(pcm, 0, hz * 1.1));
    // Two tones of equal strength: neither dominates.
    QVector<qint16> mixed = sine(hz, 8820, 6000);
    // The factor is not a whole number, so the second tone is no harmonic of the first: 2370 Hz
    // beside 1000 Hz. At 6000 each, the sum stays within 12000 and fits in qint16.
    const QVector<qint16> other = sine(hz * 2.37, 8820, 6000);
    for (int i = 0; i < mixed.size(); ++i)
        mixed[i] = qint16(mixed[i] + other[i]);
    QVERIFY(!tone::isToneAt(mixed, 0, hz));
    // Silence has no frequency, and the estimate has to be 0 for it rather than some number made
    // from nothing.
    QCOMPARE(tone::estimateFrequency(QVector<qint16>(8820 * 2, 0), 0), 0.0);
}

void TestFakeReceiverWire::randomInputNeverCrashes()
{
    // Seeded random bytes and mutated valid messages through every parser, bounded in time.
    QRandomGenerator rng(20261217);
    // One valid sample each for RTSP, service, video, plist and discovery input. Mutating these
    // gets further into the parsers than pure noise, which mostly fails at the first check.
    const QByteArray seeds[] = {
        QByteArray("SETUP rtsp://a RTSP/1.0\r\nCSeq: 0\r\nContent-Length: 4\r\n\r\nbody"),
        QByteArray("getserverinfo\r\nwindows\r\nMIRRORTOUCHEVENT\r\n1\r\n{1,2}\r\n"),
        videoHeader(4, 257, 0) + QByteArray("\x00\x00\x00\x01", 4),
        wire::variantToPlist(QVariantMap{{"streams", QVariantList{QVariantMap{{"type", 96}}}}}),
        probe(0, "Norvalt392Air"),
    };
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 20000 && timer.elapsed() < 20000; ++round) {
        QByteArray bytes = seeds[round % 5];
        // A third of the rounds use noise of 0 to 299 bytes. Because 3 and 5 share no factor, each
        // seed still gets its turn in the mutated rounds.
        if (round % 3 == 0) {
            bytes = QByteArray(int(rng.bounded(300)), '\0');
            for (char &c : bytes)
                c = char(rng.bounded(256));
        } else {
            const int flips = 1 + int(rng.bounded(6));
            for (int i = 0; i < flips && !bytes.isEmpty(); ++i)
                bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
            // A quarter of the mutated messages are also cut short. The upper bound of size plus
            // one allows both an empty buffer and the full length.
            if (rng.bounded(4) == 0)
                bytes.truncate(int(rng.bounded(bytes.size() + 1)));
        }
        QString error;
        // An Error leaves the bytes in the buffer, so the loop has to stop there; trying again
        // would repeat the same result for ever. Each request taken removes at least its head, so
        // the loop ends.
        for (QByteArray buffer = bytes;;) {
            RtspRequest r;
            if (wire::takeRtspRequest(buffer, &r, &error) != wire::Take::Taken)
                break;
        }
        for (QByteArray buffer = bytes;;) {
            ServiceMessage m;
            const wire::Take t = wire::takeServiceMessage(buffer, &m, &error);
            // Unlike the other two loops, this one goes on after an Error, since the parser has
            // then removed the line or cleared the buffer and the next call sees new input.
            if (t == wire::Take::NeedMore || buffer.isEmpty())
                break;
        }
        for (QByteArray buffer = bytes;;) {
            VideoMessage v;
            if (wire::takeVideoMessage(buffer, &v, &error) != wire::Take::Taken)
                break;
        }
        QByteArray payload;
        // Results are not checked from here on, because random bytes may well be valid. The test
        // is about each call returning.
        wire::parseAudioDatagram(bytes, &payload, &error);
        wire::parsePointerDatagram(bytes, &payload, &error);
        wire::parseDiscoveryDatagram(bytes);
        wire::plistToVariant(bytes);
    }
}

// Runs the tests with a QCoreApplication and without a display. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFakeReceiverWire)
#include "tst_fakereceiver_wire.moc"
