// The video sender on a loopback socket pair: the bytes and the size of every write; a peer that
// pauses reading past a piece's time-out (the send goes on and every byte arrives in order); a
// peer that never reads again (the socket's buffer stays bounded, a stop ends the message); a
// peer that has gone (the message ends, the next one fails); a socket that is not connected.
#include "tests/support/logcapture.h"
#include "tests/support/qtmessages.h"

#include "mirror/video/desktop_namager.h"
#include "mirror/video/videosender.h"
#include "mirror/video/videostream.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using Result = VideoSender::Result;

namespace {

LogCapture *g_log = nullptr;
QtMessageCollector g_qtLines;

// The sender's failure lines, from the logger and from Qt's debug output; forgets them.
QStringList senderLines()
{
    QStringList lines = g_log->take().filter(QStringLiteral("video "));
    lines += g_qtLines.take().filter(QStringLiteral("state is disconnect"));
    return lines;
}

// A socket that notes the size of every write made on it, and the most that waited in its
// buffer when a write was added.
class RecordingSocket : public QTcpSocket
{
public:
    QList<int> writes;
    qint64 mostQueued = 0;

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        writes.append(int(length));
        mostQueued = std::max(mostQueued, bytesToWrite());
        return QTcpSocket::writeData(data, length);
    }
};

// The pipeline's end (with its send buffer, without Nagle's delay) connected to a peer on loopback.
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
        sender.setSocketOption(QAbstractSocket::LowDelayOption, 1);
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

    // The peer reads nothing: what it has not read stays in the kernel.
    void stall() { peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096); }
};

// Reads the peer's end straight from its descriptor, on a thread of its own while the sender
// blocks the test's thread: first waits until `readNow` says so, then, with a receive buffer of
// an ordinary size again, reads until `bytes` came or nothing came for 20 s.
class PeerReader
{
public:
    PeerReader(QTcpSocket *peer, int bytes, std::function<bool()> readNow)
        : m_thread([this, fd = int(peer->socketDescriptor()), bytes, readNow] {
              while (!readNow())
                  QThread::msleep(20);
              const int size = 1 << 20;
              ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
              char chunk[65536];
              pollfd p{fd, POLLIN, 0};
              while (got.size() < bytes && ::poll(&p, 1, 20000) > 0) {
                  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                  if (n <= 0)
                      break;
                  got.append(chunk, int(n));
              }
          })
    {
    }
    ~PeerReader() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    QByteArray got;

private:
    std::thread m_thread;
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
        g_log = installLogCapture();
        g_qtLines.install();
    }
    void cleanupTestCase() { g_qtLines.uninstall(); }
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

    // A peer that reads nothing for longer than a piece's time-out, then reads again: the send
    // goes on after the wait, nothing fails, and every byte arrives intact and in order.
    void pausedPeer()
    {
        Link link;
        QVERIFY(link.open());
        link.stall();
        const std::atomic<int> stop{0};
        const int length = 512 * 1024;  // far more than the buffers on the way hold
        const QByteArray payload = pattern(length);
        VideoSender sender(link.sender, stop);
        QElapsedTimer paused;
        paused.start();
        // Reads again once a piece's wait ran out and 4 s have passed.
        PeerReader reader(link.peer, videostream::kHeaderSize + length,
                          [&] { return sender.latePieces() >= 1 && paused.elapsed() >= 4000; });
        QCOMPARE(sender.send(bytes(payload), length, videostream::kTypeFrame, 7000), Result::Sent);
        while (link.sender.bytesToWrite() > 0 && link.sender.waitForBytesWritten(20000)) {
        }
        reader.join();
        QVERIFY(sender.latePieces() >= 1);
        QCOMPARE(reader.got.size(), videostream::kHeaderSize + length);
        QByteArray header(videostream::kHeaderSize, '\0');
        videostream::writeHeader(reinterpret_cast<uint8_t *>(header.data()), uint32_t(length), videostream::kTypeFrame,
                                 7000);
        QCOMPARE(reader.got.left(videostream::kHeaderSize).toHex(), header.toHex());
        QVERIFY(reader.got.mid(videostream::kHeaderSize) == payload);
        const QStringList lines = senderLines();
        QVERIFY2(!lines.isEmpty() && lines.size() == lines.filter(QStringLiteral("not gone within 3000 ms")).size(),
                 qPrintable(lines.join('|')));
    }

    // A peer that reads nothing while piece after piece waits its time-out: the socket's own
    // buffer grows only to its limit, then the sender waits for room. A stop request ends the
    // message without an error; a peer that reads again gets every byte in order.
    void queueBounded_data()
    {
        QTest::addColumn<bool>("readsAgain");
        QTest::newRow("then stopped") << false;
        QTest::newRow("then read again") << true;
    }
    void queueBounded()
    {
        QFETCH(bool, readsAgain);
        Link link;
        QVERIFY(link.open());
        link.stall();
        std::atomic<int> stop{0};
        const int length = 512 * 1024;
        const QByteArray payload = pattern(length);
        const VideoSender::Limits limits{50, 6000};
        VideoSender sender(link.sender, stop, limits);
        const QString heldBack = QStringLiteral("video data held back");
        std::thread stopper;
        std::unique_ptr<PeerReader> reader;
        if (readsAgain)
            reader.reset(
                new PeerReader(link.peer, videostream::kHeaderSize + length, [&] { return g_log->has(heldBack); }));
        else
            stopper = std::thread([&] {
                while (!g_log->has(heldBack))
                    QThread::msleep(20);
                stop = 1;
            });
        const Result result = sender.send(bytes(payload), length, videostream::kTypeFrame, 0);
        // What the last pieces' waits left in the socket's buffer goes as the socket makes room
        // (in a cast, with the next message).
        while (readsAgain && link.sender.bytesToWrite() > 0 && link.sender.waitForBytesWritten(20000)) {
        }
        if (stopper.joinable())
            stopper.join();
        if (reader)
            reader->join();
        QVERIFY2(link.sender.mostQueued < limits.queueLimitBytes, qPrintable(QString::number(link.sender.mostQueued)));
        QVERIFY(sender.latePieces() >= limits.queueLimitBytes / videostream::kPieceSize);
        const QStringList lines = senderLines();
        QCOMPARE(lines.filter(heldBack).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("not gone within")).size() + 1, lines.size());
        if (!readsAgain) {
            QCOMPARE(result, Result::Stopped);
            return;
        }
        QCOMPARE(result, Result::Sent);
        QCOMPARE(reader->got.size(), videostream::kHeaderSize + length);
        QVERIFY(reader->got.mid(videostream::kHeaderSize) == payload);
    }

    // A stop request while a piece waits ends the message at once, without an error line.
    void stopWhileWaiting()
    {
        Link link;
        QVERIFY(link.open());
        link.stall();
        std::atomic<int> stop{0};
        const int length = 16 << 20;
        const QByteArray payload(length, 'v');
        VideoSender sender(link.sender, stop);
        std::thread stopper([&] {
            while (sender.latePieces() < 1)
                QThread::msleep(20);
            stop = 1;
        });
        const Result result = sender.send(bytes(payload), length, videostream::kTypeFrame, 0);
        stopper.join();
        QCOMPARE(result, Result::Stopped);
        QVERIFY(link.sender.writes.size() < 1 + length / videostream::kPieceSize);
        const QStringList lines = senderLines();
        QVERIFY2(lines.size() == lines.filter(QStringLiteral("not gone within 3000 ms")).size(),
                 qPrintable(lines.join('|')));
    }

    // A peer that closed or reset its end: the message in hand ends early without an error (one
    // line); the next one fails as the socket is no longer connected.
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
        VideoSender sender(link.sender, stop);
        QCOMPARE(sender.send(bytes(payload), payload.size(), videostream::kTypeFrame, 0), Result::ConnectionLost);
        QStringList lines = senderLines();
        QVERIFY2(lines.size() == 1, qPrintable(lines.join('|')));
        QVERIFY2(lines.first().contains(QStringLiteral("video connection lost")), qPrintable(lines.first()));
        QCOMPARE(sender.send(bytes(payload), payload.size(), videostream::kTypeFrame, 0), Result::Failed);
        QCOMPARE(senderLines(), QStringList{QStringLiteral("state is disconnect")});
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
