// The video sender on a loopback socket pair: the bytes and the size of every write, a peer that
// stops reading (the send fails once a write has waited its time), a stop request during that
// wait, a peer that has gone, and a socket that is not connected. Every failure writes one line.
#include "tests/support/logcapture.h"

#include "mirror/video/desktop_namager.h"
#include "mirror/video/videosender.h"
#include "mirror/video/videostream.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

using Result = VideoSender::Result;

namespace {

LogCapture *g_log = nullptr;
QStringList g_qtLines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_qtLines.append(text);
    g_previous(type, context, text);
}

// The sender's failure lines, from the logger and from Qt's debug output; forgets them.
QStringList senderLines()
{
    QStringList lines = g_log->take().filter(QStringLiteral("video "));
    lines += g_qtLines.filter(QStringLiteral("state is disconnect"));
    g_qtLines.clear();
    return lines;
}

// A socket that notes the size of every write made on it.
class RecordingSocket : public QTcpSocket
{
public:
    QList<int> writes;
    std::atomic<int> writeCount{0};  // for another thread to watch

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        writes.append(int(length));
        ++writeCount;
        return QTcpSocket::writeData(data, length);
    }
};

// The pipeline's end (with its send buffer) connected to a peer on loopback.
struct Link
{
    QTcpServer server;
    RecordingSocket sender;
    QTcpSocket *peer = nullptr;

    bool open()
    {
        if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return false;
        sender.connectToHost(server.serverAddress(), server.serverPort());
        sender.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, desktop_namager::kSendBufferBytes);
        if (!sender.waitForConnected(5000) || !server.waitForNewConnection(5000))
            return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }

    QByteArray receive(int bytes)
    {
        QByteArray got;
        while (got.size() < bytes && (peer->bytesAvailable() > 0 || peer->waitForReadyRead(5000)))
            got += peer->readAll();
        return got;
    }
};

QByteArray pattern(int length)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

const uint8_t *bytes(const QByteArray &data)
{
    return reinterpret_cast<const uint8_t *>(data.constData());
}

}  // namespace

class TestVideoSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        g_log = new LogCapture;
        QsLogging::Logger::instance().setLevel(QsLogging::Trace);
        QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(g_log));
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init() { senderLines(); }

    // The header in one write, the payload in writes of at most 600 bytes, byte for byte.
    void message_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("writes");
        QTest::newRow("empty stream header") << 0 << 256 << QList<int>{128};
        QTest::newRow("one byte") << 1 << 257 << QList<int>{128, 1};
        QTest::newRow("one byte short of a piece") << 599 << 257 << QList<int>{128, 599};
        QTest::newRow("one piece") << 600 << 257 << QList<int>{128, 600};
        QTest::newRow("a byte past a piece") << 601 << 257 << QList<int>{128, 600, 1};
        QTest::newRow("two pieces") << 1200 << 256 << QList<int>{128, 600, 600};
        QTest::newRow("several with a rest") << 4321 << 257 << QList<int>{128, 600, 600, 600, 600, 600, 600, 600, 121};
    }
    void message()
    {
        QFETCH(int, length);
        QFETCH(int, type);
        QFETCH(QList<int>, writes);
        Link link;
        QVERIFY(link.open());
        const std::atomic<int> stop{0};
        const QByteArray payload = pattern(length);
        VideoSender sender(link.sender, stop);
        QCOMPARE(sender.send(bytes(payload), length, uint16_t(type), 5500), Result::Sent);
        QCOMPARE(link.sender.writes, writes);
        QCOMPARE(link.sender.bytesToWrite(), qint64(0));

        QByteArray header(videostream::kHeaderSize, '\0');
        videostream::writeHeader(reinterpret_cast<uint8_t *>(header.data()), uint32_t(length), uint16_t(type), 5500);
        const QByteArray got = link.receive(videostream::kHeaderSize + length);
        QCOMPARE(got.size(), videostream::kHeaderSize + length);
        QCOMPARE(got.left(videostream::kHeaderSize).toHex(), header.toHex());
        QVERIFY(got.mid(videostream::kHeaderSize) == payload);
        QVERIFY(senderLines().isEmpty());
    }

    // A peer that stops reading: once the socket's buffers are full, a write waits its 3000 ms
    // and the send fails with one line; a stop request during that wait ends it as a stop.
    void stalledPeer_data()
    {
        QTest::addColumn<bool>("stopDuringWait");
        QTest::newRow("wait runs out") << false;
        QTest::newRow("stop request while waiting") << true;
    }
    void stalledPeer()
    {
        QFETCH(bool, stopDuringWait);
        Link link;
        QVERIFY(link.open());
        link.peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        std::atomic<int> stop{0};
        const int length = 16 << 20;  // far more than the buffers on the way hold
        const QByteArray payload(length, 'v');
        std::thread stopper;
        if (stopDuringWait) {
            // Set once the sender waits: its writes have stopped growing.
            stopper = std::thread([&link, &stop] {
                int seen = -1;
                for (int i = 0; i < 400 && stop.load() == 0; ++i) {
                    QThread::msleep(50);
                    const int now = link.sender.writeCount.load();
                    if (now == seen)
                        stop = 1;
                    seen = now;
                }
            });
        }
        QElapsedTimer timer;
        timer.start();
        VideoSender sender(link.sender, stop);
        const Result result = sender.send(bytes(payload), length, videostream::kTypeFrame, 0);
        const qint64 took = timer.elapsed();
        if (stopper.joinable())
            stopper.join();
        QVERIFY2(link.sender.writes.size() < 1 + length / videostream::kPieceSize,
                 "the peer's buffers took the whole payload");
        const QStringList lines = senderLines();
        if (stopDuringWait) {
            QCOMPARE(result, Result::Stopped);
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('|')));
            return;
        }
        QCOMPARE(result, Result::Failed);
        QVERIFY2(took >= videostream::kPieceTimeoutMs, qPrintable(QString::number(took)));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("video data not gone within 3000 ms")),
                 qPrintable(lines.first()));
    }

    // A peer that closed or reset its end: the send fails (no hang) with one line.
    void peerGone_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed") << false;
        QTest::newRow("reset") << true;
    }
    void peerGone()
    {
        QFETCH(bool, reset);
        Link link;
        QVERIFY(link.open());
        if (reset)
            link.peer->abort();
        else
            link.peer->close();
        QThread::msleep(50);
        const std::atomic<int> stop{0};
        const QByteArray payload = pattern(64 * 1024);
        QElapsedTimer timer;
        timer.start();
        VideoSender sender(link.sender, stop);
        QCOMPARE(sender.send(bytes(payload), payload.size(), videostream::kTypeFrame, 0), Result::Failed);
        QVERIFY2(timer.elapsed() < videostream::kPieceTimeoutMs, qPrintable(QString::number(timer.elapsed())));
        const QStringList lines = senderLines();
        QVERIFY2(lines.size() == 1, qPrintable(lines.join('|')));
        QVERIFY2(lines.first().contains(QStringLiteral("video connection lost")), qPrintable(lines.first()));
    }

    // A socket that is not connected: nothing is written, today's line on Qt's debug output.
    void notConnected()
    {
        RecordingSocket socket;
        const std::atomic<int> stop{0};
        const QByteArray payload = pattern(100);
        VideoSender sender(socket, stop);
        QCOMPARE(sender.send(bytes(payload), payload.size(), videostream::kTypeFrame, 0), Result::Failed);
        QVERIFY(socket.writes.isEmpty());
        QCOMPARE(senderLines(), QStringList{QStringLiteral("state is disconnect")});
    }
};

QTEST_MAIN(TestVideoSender)
#include "tst_videosender.moc"
