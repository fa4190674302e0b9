// The fake receiver driven with raw sockets from the test side: byte-exact requests in, the
// expected answers out; real H.264 and AAC-ELD streams decoded; every script knob.

#include "controlserver.h"
#include "fakereceiver.h"
#include "wireformat.h"
#include "tests/support/sharedport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <fdk-aac/aacenc_lib.h>

#include <cmath>

using namespace fakereceiver;

namespace {
// An address of this suite's own, so suites running side by side never share a port.
const QHostAddress kAddress(QStringLiteral("127.0.0.66"));
// An upper limit in milliseconds, not a pause: the waits that take it return as soon as their
// condition holds. It can be generous for slow machines without making a passing run longer.
constexpr int kWait = 10000;

// The same body serves for the video SETUP and for the TEARDOWN. controlSessionAnswers reads type
// 110 and the machine name back from the recorded TEARDOWN, so changing either here means changing
// the checks there.
QByteArray videoSetupBody()
{
    const QVariantMap stream{{"type", 110},
                             {"windowStream", true},
                             {"machine_name", QByteArray("test-pc")},
                             {"machine_ip", QByteArray("10.213.0.1")},
                             {"machine_mac_address", QByteArray("02:00:00:00:00:01")},
                             {"showKeyboardMenu", true}};
    return wire::variantToPlist(QVariantMap{{"streams", QVariantList{stream}}});
}

QByteArray audioSetupBody()
{
    const QVariantMap stream{{"type", 96}, {"audioFormat", 16777216}};
    return wire::variantToPlist(QVariantMap{{"streams", QVariantList{stream}}});
}

// Content-Length is computed from body, so the framing is right for any body, including an empty
// one. Each line in extra must bring its own line end: "AspectRatio: 0\r\n" works, while without
// the "\r\n" the header would run into Content-Length.
QByteArray request(const QByteArray &method, int cseq, const QByteArray &extra, const QByteArray &body)
{
    return method + " rtsp://127.0.0.66 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq)
           + "\r\nUser-Agent: Quorix (Quorix 1.0)\r\n" + extra + "Content-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

QByteArray keepAlive(int cseq)
{
    return "OPTIONS rtsp://127.0.0.66 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq)
           + "\r\nName: test-pc\r\nStatus: 0\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n";
}

// Reads one answer (head, then Content-Length bytes); empty when none came within ms.
QByteArray readAnswer(QTcpSocket &socket, int ms = kWait)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // The bytes gathered so far are tested before more are read. All that arrives is kept,
        // including bytes behind the answer, so callers read one answer before they send the next
        // request.
        const int end = got.indexOf("\r\n\r\n");
        if (end >= 0) {
            const int at = got.indexOf("Content-Length: ");
            // "Content-Length: " is 16 characters long, so the number starts at at + 16 and ends
            // before the line end: "Content-Length: 8\r\n" gives 8. Without the header the length
            // is 0 and the head alone is a complete answer.
            const int length = at >= 0 ? got.mid(at + 16, got.indexOf("\r\n", at) - at - 16).toInt() : 0;
            if (got.size() >= end + 4 + length)
                return got;
        }
        // Waits only when nothing is buffered, since bytes that have already arrived may bring no
        // further signal and the wait would run its 50 ms for nothing.
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(50);
        got += socket.readAll();
    }
    // Out of time: an incomplete answer is returned as far as it came, so a comparison in the test
    // shows what was received.
    return got;
}

QByteArray bodyOf(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

// Whatever arrives within ms.
QByteArray readFor(QTcpSocket &socket, int ms)
{
    // Uses up the whole ms even when bytes come early. That suits answers with no length of their
    // own and checks that nothing arrives; where an answer has a Content-Length, readAnswer is
    // quicker.
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        socket.waitForReadyRead(20);
        got += socket.readAll();
    }
    return got;
}

// Writes and waits until the bytes left: the test thread runs no event loop.
void put(QTcpSocket &socket, const QByteArray &bytes)
{
    // Without an event loop the socket sends its buffer only inside flush and the wait calls,
    // hence the loop. Running out of time is not reported here; the caller notices it by the
    // answer or record that fails to come.
    socket.write(bytes);
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesToWrite() > 0 && timer.elapsed() < kWait)
        socket.waitForBytesWritten(50);
}

bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(kAddress, port);
    return socket.waitForConnected(kWait);
}

// The fields are little-endian: length at 0, type at 4, timestamp at 8, and the rest stays zero.
// The timestamp has 12 in its high half and 0x40000000 / 2^32 = 0.25 in its low half, so it reads
// as 12.25 seconds, which the H.264 test checks.
QByteArray videoHeader(quint32 length, quint16 type)
{
    QByteArray h(128, '\0');
    qToLittleEndian<quint32>(length, reinterpret_cast<uchar *>(h.data()));
    qToLittleEndian<quint16>(type, reinterpret_cast<uchar *>(h.data()) + 4);
    qToLittleEndian<quint64>((quint64(12) << 32) | 0x40000000u, reinterpret_cast<uchar *>(h.data()) + 8);
    return h;
}

struct Nal
{
    int type;
    QByteArray bytes;  // with its start code
};

// Cuts an H.264 byte stream at its start codes. Each piece runs from its own start code to the
// next one or to the end of the data, so joining pieces gives valid stream bytes again. Bytes
// before the first start code are dropped.
QList<Nal> splitNals(const QByteArray &s)
{
    QList<int> starts;
    // The bound leaves at least one byte behind each start code found, so the type byte read
    // further down exists.
    for (int i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero in front of 00 00 01 makes it the four-byte form and belongs to this unit.
            // Left out, it would end up at the tail of the unit before.
            starts << (i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    QList<Nal> nals;
    for (int k = 0; k < starts.size(); ++k) {
        const int end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        const QByteArray bytes = s.mid(starts[k], end - starts[k]);
        // All bytes before the first 01 are zeros of the start code, so the unit's type byte is
        // the one after it, at index 3 or 4. The type is in its low five bits: 0x67 & 0x1f = 7, a
        // sequence parameter set.
        const int header = bytes.indexOf('\x01') + 1;
        nals.append({bytes.at(header) & 0x1f, bytes});
    }
    return nals;
}

// The buffer writes straight into png, so the bytes are complete once save returns. The size given
// here is what the receiver should report as imageSize.
QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(qRgba(255, 255, 255, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Builds the fixed 50-byte form with big-endian numbers: command at 0, text length at 12, text
// from 20. That leaves room for 30 bytes of text, which callers must respect because the copy does
// not check it; "Norvalt392Air" takes 13.
QByteArray probeDatagram(quint32 command, const QByteArray &text)
{
    QByteArray d(50, '\0');
    wire::writeBE32(d.data(), command);
    wire::writeBE32(d.data() + 12, quint32(text.size()));
    memcpy(d.data() + 20, text.constData(), size_t(text.size()));
    return d;
}

// An empty result means that no datagram came in time. Tests use this both ways: as a failure
// after kWait, and as the expected silence after a short ms.
QByteArray waitDatagram(QUdpSocket &socket, int ms = kWait)
{
    QElapsedTimer timer;
    timer.start();
    while (!socket.hasPendingDatagrams() && timer.elapsed() < ms)
        socket.waitForReadyRead(50);
    if (!socket.hasPendingDatagrams())
        return QByteArray();
    QByteArray d(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(d.data(), d.size());
    return d;
}
}  // namespace

// Each test makes its own receiver on the same address and mostly the same fixed ports, so it must
// be destroyed before the next test starts one. The tests block in socket waits while the receiver
// answers, and they look at its records through the rx calls.
class TestFakeReceiver : public QObject
{
    Q_OBJECT
private slots:
    void controlSessionAnswers();
    void audioSetupVariants_data();
    void audioSetupVariants();
    void stoppedReceiverComesBack();
    void keepAliveCarriesQueuedCommand();
    void keepAliveCommandWaitsForAConnectionStillRead();
    void servicePortAnswersAndRecords();
    void h264StreamDecodesToItsSize();
    void badVideoHeaderIsRecordedAndDropsTheConnection();
    void aacEldStreamDecodesToTheTone();
    void pointerDatagramsAreDecoded();
    void waitingDatagramsTakenOnRequest();
    void inputAndStopChannelsSendOnCommand();
    void discoveryAndScreenshot();
    void discoveryPortBesideTheClientsDiscovery();
    void scripts_data();
    void scripts();
    void stopReadingBacksUpTheSender();
    void busyUdpPortLeavesTheServicePortItsTurn();
    void udpPortCloseAfter();
    void randomBytesOnEveryPortLeaveItAnswering();
    void controlServerCommands();
    void outputFolderGetsFramesAudioAndEvents();
};

// Walks through one control session on a single connection: both SETUPs, OPTIONS in three forms,
// SET_PARAMETER and TEARDOWN. The CSeq numbers run from 0 so that answers and records can be
// matched to requests.
void TestFakeReceiver::controlSessionAnswers()
{
    FakeReceiver rx(kAddress);
    rx.updateConfig([](FakeReceiverConfig &c) {
        c.castWidth = 1280;
        c.castHeight = 720;
        c.framerate = 25;
    });
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51040));

    put(s, request("SETUP", 0, "AspectRatio: 0\r\n", videoSetupBody()));
    const QByteArray video = readAnswer(s);
    QVERIFY2(video.startsWith("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: "), video.constData());
    // The values are compared as strings, so the check holds whether the property list carries
    // them as text or as numbers.
    const QVariantMap size = wire::plistToVariant(bodyOf(video)).toMap();
    QCOMPARE(size.value("casting_win_width").toString(), QStringLiteral("1280"));
    QCOMPARE(size.value("casting_win_height").toString(), QStringLiteral("720"));
    QCOMPARE(size.value("Framerate").toString(), QStringLiteral("25"));
    QCOMPARE(size.value("feature").toString(), QStringLiteral("1"));

    put(s, request("SETUP", 1, "", audioSetupBody()));
    const QVariantMap ports =
        wire::plistToVariant(bodyOf(readAnswer(s))).toMap().value("streams").toList().value(0).toMap();
    // The audio port is not a fixed number here, so it is asked from the receiver. The answer must
    // name that port for data and the one above it for control.
    QVERIFY(rx.audioPort() > 0);
    QCOMPARE(ports.value("dataPort").toInt(), int(rx.audioPort()));
    QCOMPARE(ports.value("controlPort").toInt(), int(rx.audioPort()) + 1);
    QCOMPARE(ports.value("mousePort").toInt(), 51050);

    put(s, request("OPTIONS", 2, "PPTSlideShow: 0\r\n", ""));
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 0\r\n\r\n"));

    // Changed during the session: the next OPTIONS answer carries the size JSON.
    const QJsonObject json{{"casting_win_width", 800}, {"casting_win_height", 600}, {"Framerate", 0}, {"feature", 1}};
    rx.setOptionsJson(json);
    put(s, request("OPTIONS", 3, "PPTSlideShow: 1\r\n", ""));
    const QByteArray options = readAnswer(s);
    QCOMPARE(QJsonDocument::fromJson(bodyOf(options)).object(), json);

    // A whole answer given raw: a body behind a Content-Length of 0.
    rx.updateConfig(
        [](FakeReceiverConfig &c) { c.optionsAnswerRaw = "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n{}"; });
    put(s, request("OPTIONS", 4, "PPTSlideShow: 0\r\n", ""));
    // readFor is needed here: the head announces a body of 0 bytes, so readAnswer could return
    // before the "{}" arrives. The missing CSeq shows that nothing is added to a raw answer.
    QCOMPARE(readFor(s, 300), QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n{}"));
    rx.updateConfig([](FakeReceiverConfig &c) { c.optionsAnswerRaw.clear(); });

    // Written out by hand because request() puts extra headers before Content-Length. Here
    // AspectRatio comes after it, so the receiver has to read headers up to the empty line.
    put(s, "SET_PARAMETER rtsp://127.0.0.66 RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: Quorix (Quorix 1.0)\r\n"
           "Content-Length: 0\r\nAspectRatio: 1\r\n\r\n");
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Length: 0\r\n\r\n"));
    // The TEARDOWN in two writes: the receiver waits for its body.
    const QByteArray teardown = request("TEARDOWN", 6, "", videoSetupBody());
    // The cut after 30 bytes falls inside "RTSP/1.0" of the request line, so neither head nor body
    // is complete when the first part arrives. The pause gives the receiver time to see that part
    // alone.
    put(s, teardown.left(30));
    s.flush();
    QTest::qWait(100);
    put(s, teardown.mid(30));
    QVERIFY(rx.waitForRequest(Port::Control, "TEARDOWN", kWait));

    QList<RtspRequest> got = rx.controlRequests();
    QCOMPARE(got.size(), 7);
    // Taking out entry 4 moves the later ones down: SET_PARAMETER is then at 4 and TEARDOWN at 5,
    // the indexes used below.
    got.removeAt(4);  // the OPTIONS with the raw answer
    QStringList methods;
    for (const RtspRequest &r : got)
        methods << QString::fromLatin1(r.method) + r.header("CSeq");
    QCOMPARE(methods, QStringList({"SETUP0", "SETUP1", "OPTIONS2", "OPTIONS3", "SET_PARAMETER5", "TEARDOWN6"}));
    QCOMPARE(got[2].header("PPTSlideShow"), QByteArray("0"));
    QCOMPARE(got[4].header("AspectRatio"), QByteArray("1"));
    const QVariantMap body = got[5].plist.toMap().value("streams").toList().value(0).toMap();
    QCOMPARE(body.value("type").toInt(), 110);
    QCOMPARE(body.value("machine_name").toByteArray(), QByteArray("test-pc"));
    QVERIFY(got[1].atMs >= got[0].atMs);
    QVERIFY(rx.protocolErrors().isEmpty());
}

void TestFakeReceiver::audioSetupVariants_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("mouse");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("default") << true << true << QStringList({"controlPort", "dataPort", "mousePort", "type"});
    QTest::newRow("no pointer port") << true << false << QStringList({"controlPort", "dataPort", "type"});
    // Without an answer body there are no ports to list, so the key list is empty although the
    // pointer port is switched on.
    QTest::newRow("no ports at all") << false << true << QStringList();
}

void TestFakeReceiver::audioSetupVariants()
{
    QFETCH(bool, answer);
    QFETCH(bool, mouse);
    QFETCH(QStringList, keys);
    FakeReceiver rx(kAddress);
    rx.updateConfig([&](FakeReceiverConfig &c) {
        c.answerAudioSetup = answer;
        c.offerMousePort = mouse;
    });
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51040));
    put(s, request("SETUP", 0, "", audioSetupBody()));
    const QByteArray reply = readAnswer(s);
    QVERIFY(reply.startsWith("RTSP/1.0 200 OK\r\nCSeq: 0\r\n"));
    QVERIFY(rx.protocolErrors().isEmpty());
    const QVariantMap stream = wire::plistToVariant(bodyOf(reply)).toMap().value("streams").toList().value(0).toMap();
    // QVariantMap returns its keys sorted, so the expected lists must be in alphabetical order. A
    // missing body decodes to an empty map with no keys, which suits the last row.
    QCOMPARE(stream.keys(), keys);
    QCOMPARE(bodyOf(reply).isEmpty(), !answer);
}

void TestFakeReceiver::stoppedReceiverComesBack()
{
    // A receiver switched off and on again: same object, records kept.
    FakeReceiver rx(kAddress.toString());
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    {
        QTcpSocket s;
        QVERIFY(connectTo(s, 51060));
        // A client counts as connected once the kernel has completed the handshake, which can be
        // before the receiver has taken the connection. Waiting here makes sure that stop() meets
        // an open connection and that it is included in the count of 2 below.
        QVERIFY(rx.waitForOpenConnection(Port::KeepAlive, kWait));
        rx.stop();
        // waitForDisconnected returns false when the socket is already unconnected, so the state
        // is checked as well. Without it a quick close would fail the test; the same pair appears
        // in the other tests that expect a close.
        QVERIFY(s.waitForDisconnected(kWait) || s.state() == QAbstractSocket::UnconnectedState);
    }
    QTcpSocket refused;
    refused.connectToHost(kAddress, 51060);
    QVERIFY(!refused.waitForConnected(kWait));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51060));
    put(s, keepAlive(9));
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 0\r\n\r\n"));
    // The count goes on over stop and start, so it covers the connection of the first run too,
    // while the open connections are just the present one.
    QCOMPARE(rx.connectionCount(Port::KeepAlive), 2);
    QCOMPARE(rx.openConnections(Port::KeepAlive), 1);
}

void TestFakeReceiver::keepAliveCarriesQueuedCommand()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51060));
    const QByteArray head = "OPTIONS rtsp://127.0.0.66 RTSP/1.0\r\nCSeq: %1\r\nName: test-pc\r\nStatus: 1\r\n"
                            "System: 1\r\nContent-Length: 0\r\n\r\n";
    // replace changes the array it is called on, so each request is made from a copy and head
    // keeps its %1 for the next.
    put(s, QByteArray(head).replace("%1", "0"));
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: 0\r\n\r\n"));
    rx.queueKeepAliveCommand(768);
    rx.queueKeepAliveCommand(QStringLiteral("769"));
    put(s, QByteArray(head).replace("%1", "1"));
    // Each answer takes one command from the queue, in the order queued. A number is sent as a
    // JSON number and a string in quotes, so a client can be tested with both forms.
    QCOMPARE(bodyOf(readAnswer(s)), QByteArray("{\"command\":768}"));
    put(s, QByteArray(head).replace("%1", "2"));
    QCOMPARE(bodyOf(readAnswer(s)), QByteArray("{\"command\":\"769\"}"));
    put(s, QByteArray(head).replace("%1", "3"));
    // With the queue empty the answer has no body again.
    QCOMPARE(bodyOf(readAnswer(s)), QByteArray());
    rx.queueKeepAliveBody("not json");
    put(s, QByteArray(head).replace("%1", "4"));
    // A queued body is sent as given, with its own length: "not json" is 8 bytes.
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 8\r\n\r\nnot json"));
    const QList<RtspRequest> got = rx.keepAliveRequests();
    QCOMPARE(got.size(), 5);
    QCOMPARE(got[3].header("Name"), QByteArray("test-pc"));
    QCOMPARE(got[3].header("Status"), QByteArray("1"));
    QCOMPARE(got[3].header("System"), QByteArray("1"));
}

// A receiver that reads late finds requests of a connection the PC has closed meanwhile: their
// answers are never read, so the queued command goes on the PC's next connection instead.
void TestFakeReceiver::keepAliveCommandWaitsForAConnectionStillRead()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    const QByteArray head = "OPTIONS rtsp://127.0.0.66 RTSP/1.0\r\nCSeq: %1\r\nName: test-pc\r\nStatus: 0\r\n"
                            "System: 1\r\nContent-Length: 0\r\n\r\n";
    PortScript late;
    // Keeps the first connection's request unread until the test has closed that connection.
    late.stopReading = true;
    rx.setScript(Port::KeepAlive, late);
    {
        QTcpSocket given;
        QVERIFY(connectTo(given, 51060));
        QVERIFY(rx.waitForOpenConnection(Port::KeepAlive, kWait));
        put(given, QByteArray(head).replace("%1", "0"));
        // Closing takes effect after pending bytes are written, so the request still reaches the
        // receiver's side and waits there to be read.
        given.disconnectFromHost();
        QVERIFY(given.state() == QAbstractSocket::UnconnectedState || given.waitForDisconnected(kWait));
    }
    // Queued before reading resumes, so the old request is the first that could use up the
    // command. In the other order that request might be handled while the queue is still empty,
    // and the test would prove nothing.
    rx.queueKeepAliveCommand(768);
    rx.setScript(Port::KeepAlive, PortScript());
    // Once the old request is in the records, the next connection can be opened: the command must
    // still be there for it.
    QVERIFY(rx.waitForRequest(Port::KeepAlive, "OPTIONS", kWait));
    QTcpSocket next;
    QVERIFY(connectTo(next, 51060));
    put(next, QByteArray(head).replace("%1", "1"));
    QCOMPARE(bodyOf(readAnswer(next)), QByteArray("{\"command\":768}"));
}

void TestFakeReceiver::servicePortAnswersAndRecords()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket info;
    QVERIFY(connectTo(info, 8121));
    put(info, "getserverinfo\r\nwindows\r\n");
    // Answers on this port are bare JSON without a length, so the test collects for 300 ms and
    // parses what came.
    QJsonObject answer = QJsonDocument::fromJson(readFor(info, 300)).object();
    QCOMPARE(answer.value("status").toString(), QStringLiteral("union"));
    QVERIFY(answer.contains("ops_ip"));
    QCOMPARE(answer.value("currentSource").toInt(), 2);

    rx.setServerInfo({{"status", "union"}, {"ops_ip", "10.0.0.5"}, {"currentSource", 1}, {"isWifiApEnable", true}});
    put(info, "getserverinfo\r\nwindows\r\n");
    answer = QJsonDocument::fromJson(readFor(info, 300)).object();
    QCOMPARE(answer.value("ops_ip").toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(answer.value("isWifiApEnable").toBool(), true);

    // A raw answer goes out as it is, zero byte included.
    rx.updateConfig([](FakeReceiverConfig &c) { c.serverInfoRaw = QByteArray("{\"status\":\"union\"}\0junk", 24); });
    put(info, "getserverinfo\r\nwindows\r\n");
    // The 24 bytes are 18 of JSON, the zero byte, "junk" and the literal's own closing zero. The
    // length must be given on both sides, since a QByteArray made from the text alone would stop
    // at the first zero.
    QCOMPARE(readFor(info, 300), QByteArray("{\"status\":\"union\"}\0junk", 24));

    // One connection per PIN check, as the client makes them.
    for (const auto &pin : {QByteArray("1234"), QByteArray("9999")}) {
        QTcpSocket check;
        QVERIFY(connectTo(check, 8121));
        put(check, "CHECKPASSWORD\r\n" + pin + "\r\n\r\n");
        const QByteArray reply = readFor(check, 300);
        // The test sets no PIN, so 1234 has to be the one the receiver starts with. The wrong PIN
        // must get an answer too, just not one with "success".
        QCOMPARE(reply.contains("success"), pin == "1234");
        QVERIFY(!reply.isEmpty());
    }

    QTcpSocket events;
    QVERIFY(connectTo(events, 8121));
    // Three events in one write, with two lines, one line and two lines behind their keywords. The
    // receiver has to split them by keyword, as nothing else marks where one ends.
    put(events, "MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\nKEYEVENT\r\n4\r\nMIRRORTOUCHEVENT\r\n1\r\n{-3,800}\r\n");
    // The second touch event is the last in the stream, so once it is recorded the key event
    // before it is as well.
    QVERIFY(rx.waitForServiceMessage("MIRRORTOUCHEVENT", kWait, 2));
    QVERIFY(readFor(events, 200).isEmpty());  // events get no answer

    QStringList seen;
    for (const ServiceMessage &m : rx.serviceMessages())
        seen << m.keyword + QLatin1Char('|') + m.lines.join(QLatin1Char('|'));
    QCOMPARE(seen, QStringList({"getserverinfo|windows", "getserverinfo|windows", "getserverinfo|windows",
                                "CHECKPASSWORD|1234", "CHECKPASSWORD|9999", "MIRRORTOUCHEVENT|0|{640,360}",
                                "KEYEVENT|4", "MIRRORTOUCHEVENT|1|{-3,800}"}));
    // One connection for the server information, two for the PIN checks and one for the events.
    QCOMPARE(rx.connectionCount(Port::Service), 4);
}

void TestFakeReceiver::h264StreamDecodesToItsSize()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("test.h264");
    QProcess ffmpeg;
    // Makes one second at 25 pictures a second, so 25 pictures. The zerolatency tuning lets each
    // picture be decoded without waiting for later ones, and the inserted delimiters mark where
    // each picture's data begins. The test needs ffmpeg on the path.
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=640x360:rate=25",
                            "-t",
                            "1",
                            "-c:v",
                            "libx264",
                            "-tune",
                            "zerolatency",
                            "-pix_fmt",
                            "yuv420p",
                            "-bsf:v",
                            "h264_metadata=aud=insert",
                            "-f",
                            "h264",
                            file});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<Nal> nals = splitNals(f.readAll());
    // Access units start at each delimiter; the stream header is the parameter sets.
    QList<QByteArray> units;
    QByteArray parameterSets;
    for (const Nal &n : nals) {
        // Type 9 is the access unit delimiter. It opens a new, empty unit and is itself left out;
        // anything ahead of the first delimiter is skipped.
        if (n.type == 9)
            units.append(QByteArray());
        else if (!units.isEmpty())
            units.last() += n.bytes;
        // Types 7 and 8 are the sequence and picture parameter sets. They are collected from the
        // first unit and also stay in it, and sets repeated in later units are not added again.
        if ((n.type == 7 || n.type == 8) && units.size() == 1)
            parameterSets += n.bytes;
    }
    QCOMPARE(units.size(), 25);
    QVERIFY(!parameterSets.isEmpty());

    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51030));
    // The parameter sets go first as type 256, because a frame sent before them is recorded as an
    // error.
    put(s, videoHeader(quint32(parameterSets.size()), 256) + parameterSets);
    put(s, videoHeader(quint32(units[0].size()), 257) + units[0]);
    QVERIFY(rx.waitForFirstFrame(kWait));
    // The first picture comes out of the first frame message, not one frame late.
    QCOMPARE(rx.decodedFrames().size(), 1);
    for (int i = 1; i < units.size(); ++i) {
        // In pieces of at most 600 bytes, as the client writes them.
        const QByteArray message = videoHeader(quint32(units[i].size()), 257) + units[i];
        // The last piece may be shorter than 600 bytes. Since each put waits for its bytes to
        // leave, the receiver has to join the message from several reads.
        for (int at = 0; at < message.size(); at += 600)
            put(s, message.mid(at, 600));
    }
    QVERIFY(rx.waitForFrames(25, kWait));
    const QList<DecodedFrame> frames = rx.decodedFrames();
    QCOMPARE(frames.first().width, 640);
    QCOMPARE(frames.first().height, 360);
    QCOMPARE(frames.last().index, 24);
    const QList<VideoMessage> messages = rx.videoMessages();
    // One stream header and 25 frames. Indexes of decoded pictures start at 0, so the last of them
    // is 24.
    QCOMPARE(messages.size(), 26);
    QCOMPARE(messages[0].type, quint16(256));
    QCOMPARE(messages[1].type, quint16(257));
    QCOMPARE(wire::videoTimestampSeconds(messages[1].timestamp), 12.25);
    QVERIFY(rx.protocolErrors().isEmpty());
}

void TestFakeReceiver::badVideoHeaderIsRecordedAndDropsTheConnection()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51030));
    // A frame before any stream header, then a message of an unknown type.
    const QByteArray frame("\x00\x00\x00\x01\x09\xf0", 6);
    put(s, videoHeader(quint32(frame.size()), 257) + frame);
    put(s, videoHeader(4, 300) + "abcd");
    QVERIFY(s.waitForDisconnected(kWait) || s.state() == QAbstractSocket::UnconnectedState);
    const QList<ProtocolError> errors = rx.protocolErrors();
    // At least two, since the decoder may add errors of its own between them. The first error does
    // not end the connection: the second message, sent on the same one, is still read and
    // reported.
    QVERIFY(errors.size() >= 2);
    QVERIFY(errors[0].what.contains("before the stream header"));
    QVERIFY(errors.last().what.contains("type 300"));
    QCOMPARE(rx.videoMessages().size(), 1);
}

// Encodes a sine itself and sends it as audio datagrams, so the frequency that should come out of
// the decoder is known.
void TestFakeReceiver::aacEldStreamDecodesToTheTone()
{
    HANDLE_AACENCODER encoder = nullptr;
    QCOMPARE(aacEncOpen(&encoder, 0, 2), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_AOT, AOT_ER_AAC_ELD), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_SAMPLERATE, 44100), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_CHANNELMODE, MODE_2), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_GRANULE_LENGTH, 480), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_SBR_MODE, 0), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_TRANSMUX, TT_MP4_RAW), AACENC_OK);
    QCOMPARE(aacEncoder_SetParam(encoder, AACENC_BITRATE, 192000), AACENC_OK);
    // This call with null arguments makes the encoder take over the parameters set above. It must
    // come after them and before aacEncInfo, which reports the resulting configuration.
    QCOMPARE(aacEncEncode(encoder, nullptr, nullptr, nullptr, nullptr), AACENC_OK);
    AACENC_InfoStruct info{};
    QCOMPARE(aacEncInfo(encoder, &info), AACENC_OK);
    // The configuration the receiver assumes, since the stream never carries one.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(info.confBuf), int(info.confSize)),
             QByteArray(reinterpret_cast<const char *>(wire::kEldConfig), 4));
    QCOMPARE(int(info.frameLength), 480);

    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QUdpSocket udp;
    const double hz = 1000.0;
    quint16 sequence = 0;
    // Runs on across the frames so that the sine has no jump at frame borders; starting again at 0
    // for each frame would add other frequencies. The 300 frames of 480 samples are about 3.3
    // seconds of sound.
    qint64 sample = 0;
    for (int frame = 0; frame < 300; ++frame) {
        INT_PCM pcm[960];
        for (int i = 0; i < 480; ++i, ++sample)
            pcm[2 * i] = pcm[2 * i + 1] = INT_PCM(10000 * std::sin(2 * M_PI * hz * double(sample) / 44100.0));
        UCHAR out[2048];
        void *inPtr = pcm;
        void *outPtr = out;
        INT inId = IN_AUDIO_DATA, outId = OUT_BITSTREAM_DATA;
        INT inSize = int(sizeof pcm), outSize = int(sizeof out);
        INT inElSize = 2, outElSize = 1;
        AACENC_BufDesc inDesc{1, &inPtr, &inId, &inSize, &inElSize};
        AACENC_BufDesc outDesc{1, &outPtr, &outId, &outSize, &outElSize};
        // The encoder counts samples over both channels: 2 x 480 = 960. The buffer sizes above are
        // in bytes instead.
        AACENC_InArgs inArgs{960, 0};
        AACENC_OutArgs outArgs{};
        QCOMPARE(aacEncEncode(encoder, &inDesc, &outDesc, &inArgs, &outArgs), AACENC_OK);
        // The encoder may take input without giving output yet. Such a round sends nothing and
        // uses no sequence number, so the numbers sent have no gaps.
        if (outArgs.numOutBytes <= 0)
            continue;
        // The 12-byte header: 80 60, the sequence at 2 and the time at 4, both big-endian, then 01
        // 00 00 00. The time goes up by 10 for each frame, close to the 10.9 ms that 480 samples
        // last.
        QByteArray d(12, '\0');
        d[0] = char(0x80);
        d[1] = char(0x60);
        qToBigEndian<quint16>(sequence++, reinterpret_cast<uchar *>(d.data()) + 2);
        qToBigEndian<quint32>(quint32(frame * 10), reinterpret_cast<uchar *>(d.data()) + 4);
        d[8] = 1;
        d += QByteArray(reinterpret_cast<const char *>(out), outArgs.numOutBytes);
        udp.writeDatagram(d, kAddress, rx.audioPort());
        // About four times real time: the socket's receive buffer holds only so many datagrams.
        if (frame % 2 == 0)
            QThread::msleep(5);
    }
    aacEncClose(&encoder);

    // On failure the message shows the frequency that was found, which tells silence from a wrong
    // pitch.
    QVERIFY2(rx.waitForTone(hz, kWait), qPrintable(QString::number(rx.dominantFrequency())));
    // Half of the packets is enough, as UDP gives no promise that each one arrives.
    QVERIFY(rx.waitForAudioPackets(int(sequence) / 2, kWait));
    // The same sound must not pass for a 1500 Hz tone, so the check cannot be one that accepts
    // anything loud.
    QVERIFY(!rx.toneAt(1500));
    const QList<AudioPacket> packets = rx.audioPackets();
    QVERIFY(packets.first().headerOk);
    QCOMPARE(packets.first().sequence, quint16(0));
    QCOMPARE(packets.last().decodedSamples, 480);
    QVERIFY(rx.protocolErrors().isEmpty());
}

void TestFakeReceiver::pointerDatagramsAreDecoded()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QUdpSocket udp;
    const QByteArray png = pngOf(32, 32);
    // The 32-byte header is little-endian: magic at 0, visible at 4, x at 8, y at 12 and the PNG
    // length at 16, with the PNG behind it. The negative y checks that positions are read as
    // signed numbers.
    QByteArray d(32, '\0');
    uchar *p = reinterpret_cast<uchar *>(d.data());
    qToLittleEndian<quint32>(0x2929, p);
    qToLittleEndian<quint32>(1, p + 4);
    qToLittleEndian<qint32>(960, p + 8);
    qToLittleEndian<qint32>(-4, p + 12);
    qToLittleEndian<quint32>(quint32(png.size()), p + 16);
    udp.writeDatagram(d + png, kAddress, 51050);
    // A hidden pointer is the header alone: visible and the PNG length stay zero, and nothing
    // follows.
    QByteArray hidden(32, '\0');
    qToLittleEndian<quint32>(0x2929, reinterpret_cast<uchar *>(hidden.data()));
    udp.writeDatagram(hidden, kAddress, 51050);
    // The length still matches but the picture bytes are all "x", so the failure is the PNG's and
    // not the header's.
    QByteArray broken = d + QByteArray(png.size(), 'x');
    udp.writeDatagram(broken, kAddress, 51050);
    QVERIFY(rx.waitForPointer(kWait, 3));
    const QList<PointerDatagram> got = rx.pointerDatagrams();
    QVERIFY(got[0].headerOk && got[0].pngOk);
    QCOMPARE(got[0].imageSize, QSize(32, 32));
    QCOMPARE(got[0].x, 960);
    QCOMPARE(got[0].y, -4);
    QCOMPARE(got[1].visible, 0);
    QVERIFY(got[1].headerOk);
    QCOMPARE(got[1].size, 32);
    QVERIFY(!got[2].pngOk);
    // The one error belongs to the broken picture. A hidden pointer without a PNG must not add
    // another.
    QCOMPARE(rx.protocolErrors().size(), 1);
}

// Datagrams already at the receiver are all in the records once takeWaitingDatagrams returns,
// more than one wake-up's share included; a port told to stop reading keeps its datagrams.
void TestFakeReceiver::waitingDatagramsTakenOnRequest()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    PortScript unread;
    unread.stopReading = true;
    rx.setScript(Port::Audio, unread);
    QUdpSocket udp;
    QByteArray hidden(32, '\0');
    qToLittleEndian<quint32>(0x2929, reinterpret_cast<uchar *>(hidden.data()));
    constexpr int kSent = 60;  // several wake-ups' share, well within the socket's buffer
    // Both ports get the same 60 datagrams. The pointer port should have all of them in its
    // records, and the audio port none.
    for (int i = 0; i < kSent; ++i) {
        QCOMPARE(udp.writeDatagram(hidden, kAddress, 51050), qint64(hidden.size()));
        udp.writeDatagram(hidden, kAddress, rx.audioPort());
    }
    // There is no other wait before the counts are checked, so this call alone has to see to it
    // that the datagrams are in the records.
    rx.takeWaitingDatagrams();
    QCOMPARE(rx.pointerDatagrams().size(), kSent);
    QCOMPARE(rx.audioPackets().size(), 0);
}

void TestFakeReceiver::inputAndStopChannelsSendOnCommand()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket input, stop;
    QVERIFY(connectTo(input, 52020));
    QVERIFY(connectTo(stop, 52030));
    // The send calls below return how many connections they reached, so both must be open on the
    // receiver's side first or the result could be 0.
    QVERIFY(rx.waitForOpenConnection(Port::Input, kWait));
    QVERIFY(rx.waitForOpenConnection(Port::Stop, kWait));

    // 960 is 03c0 and 540 is 021c, high byte first, behind the kind 02 and the action 04. The
    // event is filled up with zeros to 8 bytes.
    QCOMPARE(FakeReceiver::touchEvent(4, 960, 540), QByteArray::fromHex("020403c0021c0000"));
    QCOMPARE(FakeReceiver::mouseEvent(1, 1919, 1079, 3), QByteArray::fromHex("0501077f04370003"));
    // The same position as the line above with the low byte first: 1919 is 077f and goes out as 7f
    // 07, 1079 is 0437 and goes out as 37 04. The first byte differs too, 06 instead of 05.
    QCOMPARE(FakeReceiver::mouseEventLE(1, 1919, 1079, 3), QByteArray::fromHex("06017f0737040300"));
    QCOMPARE(FakeReceiver::keyEvent(0xFFC4, true), QByteArray::fromHex("040100000000ffc4"));
    QCOMPARE(FakeReceiver::unicodeEvent(0x00e9), QByteArray::fromHex("03000000000000e9"));

    // The result 1 counts connections, not events: two events joined into 16 bytes go out in one
    // call.
    QCOMPARE(rx.sendInputEvent(FakeReceiver::keyEvent(0x61, true) + FakeReceiver::keyEvent(0x61, false)), 1);
    // fromHex skips the space, which is there to set the two events apart.
    QCOMPARE(readFor(input, 300), QByteArray::fromHex("0401000000000061 0400000000000061"));
    QCOMPARE(rx.sendStopText("STOP_MIRROR"), 1);
    QCOMPARE(readFor(stop, 300), QByteArray("STOP_MIRROR"));

    // The PC should never write on these; whatever it does is kept for the test to see.
    put(input, "??");
    QVERIFY(rx.waitUntil([&] { return rx.receivedBytes(Port::Input) == "??"; }, kWait));
    rx.closeConnections(Port::Input);
    QVERIFY(input.waitForDisconnected(kWait) || input.state() == QAbstractSocket::UnconnectedState);
    // With the connection closed the event has nowhere to go, and the call reports 0 instead of
    // failing.
    QCOMPARE(rx.sendInputEvent(FakeReceiver::touchEvent(0, 1, 1)), 0);
}

// The client's discovery holds its port on every address and shares it only with this user's
// sockets that ask for port reuse: a receiver of the tests, on its own address of that port, can
// still start and answer beside it.
void TestFakeReceiver::discoveryPortBesideTheClientsDiscovery()
{
    quint16 port = 0;
    {
        // Binding to port 0 lets the system choose a free port. The inner block closes this socket
        // again, so the number can be used by the two sockets that are to share it.
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
        port = free.localPort();
    }
    QUdpSocket discovery;  // held as the client holds it
    QVERIFY(bindBesideDiscovery(discovery, QHostAddress(QHostAddress::AnyIPv4), port));
    FakeReceiverConfig config;
    config.address = QHostAddress(QStringLiteral("127.0.0.187"));
    config.discoveryPort = port;
    FakeReceiver rx(config);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QUdpSocket udp;
    // The answer goes back to the address and port the probe came from, so this socket is bound
    // first and then used both to send and to wait.
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    udp.writeDatagram(probeDatagram(0, "Norvalt392Air"), config.address, port);
    QVERIFY(!waitDatagram(udp).isEmpty());
}

void TestFakeReceiver::discoveryAndScreenshot()
{
    FakeReceiver rx(kAddress);
    rx.updateConfig([](FakeReceiverConfig &c) {
        // The accented letter takes two bytes in UTF-8, so the name comes back whole only if it is
        // encoded and decoded as UTF-8.
        c.name = QStringLiteral("Salle de réunion");
        c.flags = QStringLiteral("240");
    });
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    udp.writeDatagram(probeDatagram(0, "Norvalt392Air"), kAddress, 48689);
    const QByteArray reply = waitDatagram(udp);
    // Fields are separated by colons: the second is the name, and the sixth holds the flags behind
    // an equals sign. section(…, 1, 1) takes the part after the first one, so "a=240" would give
    // "240".
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    QVERIFY2(parts.size() > 5, reply.constData());
    QCOMPARE(parts[1], QStringLiteral("Salle de réunion"));
    QCOMPARE(parts[5].section(QLatin1Char('='), 1, 1), QStringLiteral("240"));

    udp.writeDatagram(probeDatagram(26, "getScreenCap"), kAddress, 48689);
    QByteArray jpeg;
    int last = -1;
    // The number of chunks is known from the first one, which is why last starts at -1. With a
    // last index of 2 the loop takes chunks 0, 1 and 2. If one fails to come, waitDatagram returns
    // nothing and the size check ends the test.
    for (int expected = 0; last < 0 || expected <= last; ++expected) {
        const QByteArray d = waitDatagram(udp);
        // More than 44 bytes means the header is complete, so the fields read below it exist. The
        // header has the chunk index at 20, the last index at 24 and the chunk's byte count at 36;
        // picture bytes start at 44.
        QVERIFY(d.size() > 44);
        QCOMPARE(int(wire::readBE32(d.constData() + 20)), expected);
        last = int(wire::readBE32(d.constData() + 24));
        QVERIFY(last >= 2);  // the client completes pictures of three chunks or more
        jpeg += d.mid(44, int(wire::readBE32(d.constData() + 36)));
        // The size at 16 must be no smaller than what has been collected so far.
        QCOMPARE(int(wire::readBE32(d.constData() + 16)) >= jpeg.size(), true);
    }
    const QImage image = QImage::fromData(jpeg, "JPG");
    QCOMPARE(image.size(), QSize(640, 360));

    udp.writeDatagram(QByteArray("hello"), kAddress, 48689);
    QVERIFY(rx.waitUntil([&] { return rx.protocolErrors().size() == 1; }, kWait));
    QVERIFY(waitDatagram(udp, 300).isEmpty());
    // The malformed datagram gets no answer but is still recorded, beside the probe and the
    // screenshot request.
    QCOMPARE(rx.discoveryDatagrams().size(), 3);
}

void TestFakeReceiver::scripts_data()
{
    QTest::addColumn<QString>("knob");
    QTest::newRow("refuse") << "refuse";
    QTest::newRow("silent") << "silent";
    QTest::newRow("delay") << "delay";
    QTest::newRow("split") << "split";
    QTest::newRow("close after 2") << "close";
}

void TestFakeReceiver::scripts()
{
    QFETCH(QString, knob);
    FakeReceiver rx(kAddress);
    PortScript script;
    // Each row switches on one knob and leaves the others at rest. splitGapMs is set in every row
    // but matters only when the answer is split.
    script.refuse = knob == "refuse";
    script.silent = knob == "silent";
    script.answerDelayMs = knob == "delay" ? 700 : 0;
    script.splitAnswer = knob == "split";
    script.splitGapMs = 1500;
    script.closeAfter = knob == "close" ? 2 : 0;
    // Set before start so that the script holds from the first moment: with refuse, the port must
    // not listen even briefly.
    rx.setScript(Port::KeepAlive, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    QTcpSocket s;
    s.connectToHost(kAddress, 51060);
    if (knob == "refuse") {
        QVERIFY(!s.waitForConnected(kWait));
        QCOMPARE(s.error(), QAbstractSocket::ConnectionRefusedError);
        // Listening again once the script says so.
        rx.setScript(Port::KeepAlive, PortScript());
        QTcpSocket again;
        QVERIFY(connectTo(again, 51060));
        return;
    }
    QVERIFY(s.waitForConnected(kWait));
    const QByteArray options = keepAlive(0);
    const QByteArray expected("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: 0\r\n\r\n");
    QElapsedTimer timer;
    // Started before the request is written, so the measured time contains the whole delay. The
    // check asks for 650 of the 700 ms to allow for coarse timers.
    timer.start();
    put(s, options);
    if (knob == "silent") {
        QVERIFY(readFor(s, 1000).isEmpty());
        // Silent means no answer, yet the request is still read and recorded.
        QVERIFY(rx.waitForRequest(Port::KeepAlive, "OPTIONS", kWait));
    } else if (knob == "delay") {
        QVERIFY(s.waitForReadyRead(kWait));
        QVERIFY(timer.elapsed() >= 650);
        QCOMPARE(readAnswer(s), expected);
    } else if (knob == "split") {
        QVERIFY(s.waitForReadyRead(kWait));
        const QByteArray first = s.readAll();
        // The answer is 47 bytes, so the first half is 23 and ends right after "CSeq: ". The 1500
        // ms gap gives the test time to read that half alone. The second half still has
        // Content-Length and the empty line, so readAnswer can find its end.
        QCOMPARE(first, expected.left(expected.size() / 2));
        QCOMPARE(first + readAnswer(s), expected);
    } else if (knob == "close") {
        QCOMPARE(readAnswer(s), expected);
        put(s, keepAlive(1));
        // The second request is answered before the connection closes: the limit of 2 includes it.
        QCOMPARE(readAnswer(s), QByteArray(expected).replace("CSeq: 0", "CSeq: 1"));
        QVERIFY(s.waitForDisconnected(kWait) || s.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(rx.keepAliveRequests().size(), 2);
    }
    QVERIFY(rx.protocolErrors().isEmpty());
}

// While the control port stops reading, nothing of the client's is taken: its bytes fill the
// kernel's buffers and then wait in its own. Cleared, every request is read, intact and in order.
// Waits on counts: a backlog that keeps moving is waited for however slowly it moves.
void TestFakeReceiver::stopReadingBacksUpTheSender()
{
    FakeReceiver rx(kAddress);
    PortScript script;
    script.stopReading = true;
    rx.setScript(Port::Control, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket s;
    QVERIFY(connectTo(s, 51040));
    // Well-formed TEARDOWNs with a body of 256 KiB each, each body of a letter of its own.
    const auto name = [](int i) { return QByteArray(256 * 1024, char('a' + i % 26)); };
    const auto body = [](const QByteArray &machineName) {
        const QVariantMap stream{{"type", 110},
                                 {"windowStream", true},
                                 {"machine_name", machineName},
                                 {"machine_ip", QByteArray("10.213.0.1")},
                                 {"machine_mac_address", QByteArray("0200")},
                                 {"showKeyboardMenu", true}};
        return wire::variantToPlist(QVariantMap{{"streams", QVariantList{stream}}});
    };
    // Written until the kernel takes no more: a wait for room runs out with bytes still waiting
    // (room, were there any, would be reported at once, however busy the machine).
    constexpr int kMostRequests = 200;
    int written = 0;
    for (;;) {
        // The next request is written once the last has left the socket completely, so at most one
        // waits in the socket's own buffer when the loop ends. The limit of 200 requests, about 50
        // MiB, ends the test if the receiver reads after all.
        if (s.bytesToWrite() == 0) {
            QVERIFY2(written < kMostRequests, "the receiver took everything while it was told not to read");
            s.write(request("TEARDOWN", written, "", body(name(written))));
            ++written;
        } else if (!s.waitForBytesWritten(500)) {
            break;
        }
    }
    QVERIFY(s.bytesToWrite() > 0);
    QCOMPARE(rx.controlRequests().size(), 0);

    // From here the backlog may move. The request that is partly unsent was already counted in
    // written, so it is expected as well.
    rx.setScript(Port::Control, PortScript());
    int seen = 0;
    QElapsedTimer idle;
    idle.start();
    while (seen < written) {
        // The rest of the last request leaves only while this thread waits on the socket, so
        // writing goes first and waiting for answers comes after it.
        if (s.bytesToWrite() > 0)
            s.waitForBytesWritten(50);
        else
            s.waitForReadyRead(50);
        // Thrown away, but they have to be read: answers left lying would fill the buffers in the
        // other direction and could hold up the receiver.
        s.readAll();  // the answers
        const int now = rx.controlRequests().size();
        if (now > seen) {
            seen = now;
            idle.restart();
        }
        // Measured from the last new request, not from the start: 3 x kWait is 30 seconds without
        // any progress.
        QVERIFY2(idle.elapsed() < 3 * kWait, qPrintable(QStringLiteral("stuck at %1 of %2").arg(seen).arg(written)));
    }
    const QList<RtspRequest> requests = rx.controlRequests();
    QCOMPARE(requests.size(), written);
    for (int i = 0; i < written; ++i) {
        QCOMPARE(requests[i].method, QByteArray("TEARDOWN"));
        QCOMPARE(requests[i].header("CSeq"), QByteArray::number(i));
        const QVariantMap stream = requests[i].plist.toMap().value("streams").toList().value(0).toMap();
        // Compared with == so that a failure prints the request's number and not two bodies of 256
        // KiB.
        QVERIFY2(stream.value("machine_name").toByteArray() == name(i), qPrintable(QString::number(i)));
    }
    QVERIFY(rx.protocolErrors().isEmpty());
}

void TestFakeReceiver::busyUdpPortLeavesTheServicePortItsTurn()
{
    // A backlog of audio datagrams and a "getserverinfo" both wait while the receiver reads
    // neither; then both are let go. The request must be answered long before the whole backlog
    // has been handled, as when audio comes in faster than a loaded receiver handles it.
    QTemporaryDir dir;
    FakeReceiverConfig config;
    config.address = kAddress;
    config.outputDir = dir.filePath("out");
    FakeReceiver rx(config);
    PortScript held;
    held.stopReading = true;
    // Both ports are held before the start, so neither request nor datagrams can be handled while
    // the backlog is built up.
    rx.setScript(Port::Audio, held);
    rx.setScript(Port::Service, held);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QTcpSocket info;
    QVERIFY(connectTo(info, 8121));
    put(info, "getserverinfo\r\nwindows\r\n");
    QUdpSocket udp;
    constexpr int kBacklog = 200;
    for (int n = 0; n < kBacklog; ++n) {
        // A one-byte payload: the decoder refuses it, which is cheap and still a recorded packet.
        QTest::ignoreMessage(QtWarningMsg, "fake receiver: audio: aacDecoder_DecodeFrame: 0x5");
        // 13 bytes: a valid 12-byte header and one zero as payload. The packet's number is written
        // over the sequence field at 2.
        QByteArray d = QByteArray::fromHex("80600000000000000100000000");
        qToBigEndian<quint16>(quint16(n), reinterpret_cast<uchar *>(d.data()) + 2);
        QVERIFY(udp.writeDatagram(d, kAddress, rx.audioPort()) == d.size());
    }
    // Audio is let go first, which gives the backlog the head start. The service port then has to
    // get its turn while packets are still waiting.
    rx.setScript(Port::Audio, PortScript());
    rx.setScript(Port::Service, PortScript());
    QVERIFY(rx.waitForServiceMessage("getserverinfo", kWait, 1));
    QVERIFY(!readFor(info, 300).isEmpty());
    QVERIFY(rx.waitForAudioPackets(kBacklog, kWait));

    // The receiver counts a packet before it writes the packet's line: the file is read until
    // it holds the line of the last packet counted.
    int packetsBefore = -1;
    int packets = 0;
    const auto readEvents = [&] {
        QFile events(dir.filePath("out/events.jsonl"));
        if (!events.open(QIODevice::ReadOnly))
            return false;
        // The file is read anew from its start on each try, so both results are reset here;
        // otherwise packets would be counted twice.
        packetsBefore = -1;
        packets = 0;
        // An empty or half-written last line does not parse, gives an empty object and counts as
        // nothing. A later try finds it complete.
        for (const QByteArray &line : events.readAll().split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.value("port") == "audio" && e.value("kind") == "packet")
                ++packets;
            else if (e.value("port") == "service" && e.value("kind") == "message" && packetsBefore < 0)
                packetsBefore = packets;
        }
        return packets >= kBacklog;
    };
    // The result is not needed: if time runs out, the comparison below fails and shows how many
    // packets were found.
    rx.waitUntil(readEvents, kWait);
    QCOMPARE(packets, kBacklog);
    // A port that drains its whole backlog before anything else answers after all of it. The two
    // ports are let go one call after the other, so on a loaded machine several turns of 16
    // datagrams may pass before the service port reads again: only "before the end" is certain.
    QVERIFY2(packetsBefore >= 0 && packetsBefore < kBacklog, qPrintable(QString::number(packetsBefore)));
}

void TestFakeReceiver::udpPortCloseAfter()
{
    FakeReceiver rx(kAddress);
    PortScript script;
    script.closeAfter = 2;
    rx.setScript(Port::Discovery, script);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    for (int i = 0; i < 3; ++i) {
        udp.writeDatagram(probeDatagram(0, "Norvalt392Air"), kAddress, 48689);
        // The first two probes are answered and the third is not. The short wait of 500 ms applies
        // just where silence is expected, so the passing test loses no more than that.
        QCOMPARE(waitDatagram(udp, i < 2 ? kWait : 500).isEmpty(), i == 2);
    }
    // The third probe is not even recorded, so the port stops taking datagrams and does not merely
    // stop answering.
    QCOMPARE(rx.discoveryDatagrams().size(), 2);
}

void TestFakeReceiver::randomBytesOnEveryPortLeaveItAnswering()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(1217);
    auto noise = [&rng](int size) {
        QByteArray b(size, '\0');
        for (char &c : b)
            c = char(rng.bounded(256));
        return b;
    };
    for (quint16 port :
         {quint16(8121), quint16(51040), quint16(51060), quint16(51030), quint16(52020), quint16(52030)}) {
        QTcpSocket s;
        QVERIFY(connectTo(s, port));
        // Sizes run from 1 to 19999 bytes. put does not check for success, so the receiver is free
        // to drop a connection in the middle of the noise.
        for (int i = 0; i < 8; ++i)
            put(s, noise(int(rng.bounded(1, 20000))));
        // Also what looks like a start and never ends.
        put(s, "SETUP rtsp://127.0.0.66 RTSP/1.0\r\nContent-Length: 100\r\n\r\nabc");
    }
    {
        // Well-framed messages whose H.264 is noise: the decoder gets it all.
        QTcpSocket video;
        QVERIFY(connectTo(video, 51030));
        for (int i = 0; i < 30; ++i) {
            // The start code in front makes the noise look like an H.264 unit. The first message
            // is sent as the stream header, so the later ones are not turned away for coming
            // before it.
            const QByteArray payload = QByteArray("\x00\x00\x00\x01", 4) + noise(int(rng.bounded(1, 5000)));
            put(video, videoHeader(quint32(payload.size()), i == 0 ? 256 : 257) + payload);
        }
        QVERIFY(rx.waitUntil([&] { return rx.videoMessages().size() >= 30; }, kWait));
    }
    QUdpSocket udp;
    for (int i = 0; i < 50; ++i) {
        // A size of 0 is possible too, so empty datagrams are part of the test.
        for (quint16 port : {quint16(48689), rx.audioPort(), quint16(51050)})
            udp.writeDatagram(noise(int(rng.bounded(0, 1500))), kAddress, port);
    }
    // Still a receiver: a new control connection is answered, and so is a probe.
    QTcpSocket s;
    QVERIFY(connectTo(s, 51040));
    put(s, request("OPTIONS", 0, "PPTSlideShow: 0\r\n", ""));
    QCOMPARE(readAnswer(s), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: 0\r\n\r\n"));
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    probe.writeDatagram(probeDatagram(0, "Norvalt392Air"), kAddress, 48689);
    QVERIFY(!waitDatagram(probe).isEmpty());
    // The errors show that the noise was noticed and recorded, not passed over.
    QVERIFY(!rx.protocolErrors().isEmpty());
}

void TestFakeReceiver::controlServerCommands()
{
    FakeReceiver rx(kAddress);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    // Declared after rx because it holds a pointer to it: locals are destroyed in reverse order,
    // so the receiver is still there while this object exists. The commands go straight to handle,
    // without a socket.
    ControlServer control(&rx);
    QVERIFY(control.handle({{"cmd", "ping"}}).value("ok").toBool());
    QVERIFY(control.handle({{"cmd", "set"}, {"pin", "0000"}, {"castWidth", 800}}).value("ok").toBool());
    QCOMPARE(rx.config().pin, QStringLiteral("0000"));
    QCOMPARE(rx.config().castWidth, 800);
    // An unknown setting is refused, so a misspelt name in a test script shows up at once.
    QVERIFY(!control.handle({{"cmd", "set"}, {"colour", "blue"}}).value("ok").toBool());
    QTemporaryDir dir;
    QFile jpeg(dir.filePath("p.jpg"));
    QVERIFY(jpeg.open(QIODevice::WriteOnly));
    jpeg.write("\xff\xd8 not much of a picture");
    // Closing writes the buffered bytes to disk; before that the command could find the file
    // empty.
    jpeg.close();
    QVERIFY(control.handle({{"cmd", "set"}, {"screenshotFile", jpeg.fileName()}}).value("ok").toBool());
    // The file's bytes are taken over unchanged and need not be a real picture, so a test can
    // serve a damaged one. A file that cannot be read makes the command fail.
    QCOMPARE(rx.config().screenshotJpeg, QByteArray("\xff\xd8 not much of a picture"));
    QVERIFY(!control.handle({{"cmd", "set"}, {"screenshotFile", dir.filePath("none.jpg")}}).value("ok").toBool());
    QVERIFY(control.handle({{"cmd", "script"}, {"port", "service"}, {"silent", true}}).value("ok").toBool());
    QVERIFY(rx.script(Port::Service).silent);
    QVERIFY(!control.handle({{"cmd", "script"}, {"port", "nowhere"}}).value("ok").toBool());

    QTcpSocket stop;
    QVERIFY(connectTo(stop, 52030));
    QVERIFY(
        control.handle({{"cmd", "wait"}, {"for", "connection"}, {"port", "stop"}, {"ms", kWait}}).value("ok").toBool());
    // "connections" is the number of connections the text was sent to, here the one opened above.
    QCOMPARE(
        control.handle({{"cmd", "send"}, {"port", "stop"}, {"text", "INTERRUPT_MIRROR"}}).value("connections").toInt(),
        1);
    QCOMPARE(readFor(stop, 300), QByteArray("INTERRUPT_MIRROR"));
    // No video was sent, so the wait runs out after its 100 ms and reports failure.
    QVERIFY(!control.handle({{"cmd", "wait"}, {"for", "frame"}, {"ms", 100}}).value("ok").toBool());
    const QJsonObject connections = control.handle({{"cmd", "query"}, {"what", "connections"}, {"port", "stop"}});
    QCOMPARE(connections.value("count").toInt(), 1);
    QVERIFY(!control.handle({{"cmd", "dance"}}).value("ok").toBool());
}

void TestFakeReceiver::outputFolderGetsFramesAudioAndEvents()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("clip.h264");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=10",
                            "-t",
                            "1",
                            "-c:v",
                            "libx264",
                            "-tune",
                            "zerolatency",
                            "-pix_fmt",
                            "yuv420p",
                            "-bsf:v",
                            "h264_metadata=aud=insert",
                            "-f",
                            "h264",
                            file});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray stream = f.readAll();

    FakeReceiverConfig config;
    config.address = kAddress;
    config.outputDir = dir.filePath("out");
    // The first picture, index 0, is the one looked for below, and it must be saved with an
    // interval of 5 too.
    config.pngEvery = 5;
    {
        // The receiver lives in this inner block so that it is destroyed, and its files finished,
        // before the test opens them.
        FakeReceiver rx(config);
        QVERIFY2(rx.start(), qPrintable(rx.errorString()));
        QTcpSocket s;
        QVERIFY(connectTo(s, 51030));
        // The whole clip as one message decodes to its first picture at least.
        put(s, videoHeader(0, 256));
        // The stream header before this one was empty. The clip brings its parameter sets with it,
        // so the decoder still gets them ahead of the first picture.
        put(s, videoHeader(quint32(stream.size()), 257) + stream);
        QVERIFY(rx.waitForFirstFrame(kWait));
        QUdpSocket udp;
        // A valid 12-byte header with one byte of payload: enough for a "packet" event, without
        // real sound behind it.
        udp.writeDatagram(QByteArray::fromHex("80600000000000000100000000"), kAddress, rx.audioPort());
        QVERIFY(rx.waitForAudioPackets(1, kWait));
    }
    QVERIFY(QFile::exists(dir.filePath("out/frames/frame-000000.png")));
    QCOMPARE(QImage(dir.filePath("out/frames/frame-000000.png")).size(), QSize(320, 240));
    QFile wav(dir.filePath("out/audio.wav"));
    QVERIFY(wav.open(QIODevice::ReadOnly));
    QVERIFY(wav.read(4) == "RIFF");
    QFile events(dir.filePath("out/events.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    QStringList kinds;
    for (const QByteArray &line : events.readAll().split('\n')) {
        // The file ends with a line end, so the last piece of the split can be empty and is passed
        // over.
        if (!line.isEmpty())
            kinds << QJsonDocument::fromJson(line).object().value("kind").toString();
    }
    QVERIFY(kinds.contains("connected"));
    QVERIFY(kinds.contains("decoded"));
    QVERIFY(kinds.contains("packet"));
}

// Runs the tests with a QCoreApplication, so no display is needed. QImage works without one as
// well.
QTEST_GUILESS_MAIN(TestFakeReceiver)
#include "tst_fakereceiver.moc"
