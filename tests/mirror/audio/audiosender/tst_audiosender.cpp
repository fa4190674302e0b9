// The audio sender: the header's bytes (a table), the datagrams it writes on loopback (one unit
// each, numbered on, a unit too large for a datagram dropped), the sequence number's wrap, and the
// threads it is used on: made and deleted on one, sending on another, with no complaint from Qt.
#include "mirror/audio/audiosender.h"

#include "platform/clock.h"
#include "tests/support/qtmessages.h"

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

QtMessageCollector g_qtMessages;

QByteArray readOne(QUdpSocket &s)
{
    if (!s.hasPendingDatagrams() && !s.waitForReadyRead(5000))
        return QByteArray();
    return s.receiveDatagram().data();
}

quint16 seqOf(const QByteArray &d)
{
    return quint16((uchar(d[2]) << 8) | uchar(d[3]));
}

quint32 timeOf(const QByteArray &d)
{
    return (quint32(uchar(d[4])) << 24) | (quint32(uchar(d[5])) << 16) | (quint32(uchar(d[6])) << 8) | uchar(d[7]);
}

void send(AudioSender &sender, const QByteArray &unit)
{
    sender.send(reinterpret_cast<const uint8_t *>(unit.constData()), unit.size());
}

}  // namespace

class TestAudioSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void header_data();
    void header();
    void datagrams();
    void sequenceWraps_data();
    void sequenceWraps();
    void madeOnOneThreadSentFromAnother();
};

void TestAudioSender::initTestCase()
{
    g_qtMessages.install();
}

void TestAudioSender::header_data()
{
    QTest::addColumn<int>("sequence");
    QTest::addColumn<quint32>("tick");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("first") << 0 << quint32(0) << QByteArray("806000000000000001000000");
    QTest::newRow("sequence 7 at tick 0x0001e240")
        << 7 << quint32(0x0001e240) << QByteArray("806000070001e24001000000");
    QTest::newRow("byte order") << 0x0102 << quint32(0x03040506) << QByteArray("806001020304050601000000");
    QTest::newRow("largest") << 0xffff << quint32(0xffffffff) << QByteArray("8060ffffffffffff01000000");
}

void TestAudioSender::header()
{
    QFETCH(int, sequence);
    QFETCH(quint32, tick);
    QFETCH(QByteArray, bytes);
    // Bytes around the header stay as they were.
    QByteArray out(AudioSender::kHeaderBytes + 2, '\xee');
    AudioSender::writeHeader(reinterpret_cast<uint8_t *>(out.data()) + 1, uint16_t(sequence), tick);
    QCOMPARE(out.mid(1, AudioSender::kHeaderBytes).toHex(), bytes);
    QCOMPARE(out.left(1), QByteArray("\xee"));
    QCOMPARE(out.right(1), QByteArray("\xee"));
}

void TestAudioSender::datagrams()
{
    QUdpSocket rx;
    QVERIFY(rx.bind(QHostAddress(QHostAddress::LocalHost), 0));
    AudioSender sender(QHostAddress(QStringLiteral("127.0.0.1")), rx.localPort());
    const QByteArray payload = QByteArray::fromHex("0102030405060708090a");
    const uint32_t before = platform::tickCount();
    for (int i = 0; i < 3; ++i)
        send(sender, payload);
    const uint32_t after = platform::tickCount();
    for (int i = 0; i < 3; ++i) {
        const QByteArray d = readOne(rx);
        QCOMPARE(d.size(), payload.size() + 12);
        QCOMPARE(d.left(2).toHex(), QByteArray("8060"));
        QCOMPARE(int(seqOf(d)), i);
        QVERIFY(timeOf(d) - before <= after - before);
        QCOMPARE(d.mid(8, 4).toHex(), QByteArray("01000000"));
        QCOMPARE(d.mid(12), payload);
    }
    // A unit that cannot fit into 2048 bytes is dropped and uses up no sequence number; nor does
    // an empty one.
    send(sender, QByteArray(2048 - 12 + 1, 'x'));
    send(sender, QByteArray());
    const QByteArray fits(2048 - 12, 'y');
    send(sender, fits);
    const QByteArray d = readOne(rx);
    QCOMPARE(d.size(), 2048);
    QCOMPARE(int(seqOf(d)), 3);
    QCOMPARE(d.mid(12), fits);
    QCOMPARE(int(sender.nextSequence()), 4);
    QVERIFY(!rx.waitForReadyRead(200));
}

void TestAudioSender::sequenceWraps_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // 65537 datagrams from 0: the last one starts the count again at 0.
    QTest::newRow("from 0") << 0 << 65537;
    // A stream that goes on after a stop and start carries on where it was.
    QTest::newRow("from 65534") << 65534 << 4;
}

void TestAudioSender::sequenceWraps()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QUdpSocket rx;
    QVERIFY(rx.bind(QHostAddress(QHostAddress::LocalHost), 0));
    rx.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    AudioSender sender(QHostAddress(QStringLiteral("127.0.0.1")), rx.localPort(), uint16_t(first));
    const uint8_t payload[4] = {1, 2, 3, 4};
    int expected = first;
    for (int i = 0; i < count; ++i) {
        sender.send(payload, 4);
        const QByteArray d = readOne(rx);
        QCOMPARE(d.size(), 16);
        QCOMPARE(int(seqOf(d)), expected);
        expected = (expected + 1) & 0xffff;
    }
    QCOMPARE(int(sender.nextSequence()), expected);
}

// As in a cast: the audio thread makes the sender and deletes it, the encoder thread sends in
// between. Qt's socket objects all belong to the audio thread, so it neither complains of a child
// made for a parent on another thread nor of a notifier touched from one.
void TestAudioSender::madeOnOneThreadSentFromAnother()
{
    QUdpSocket rx;
    QVERIFY(rx.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = rx.localPort();
    g_qtMessages.take();

    std::unique_ptr<AudioSender> sender;
    QThread audio;
    QObject onAudio;
    onAudio.moveToThread(&audio);
    audio.start();
    auto onAudioThread = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&onAudio, work, Qt::BlockingQueuedConnection);
    };
    onAudioThread([&] { sender.reset(new AudioSender(QHostAddress(QStringLiteral("127.0.0.1")), port)); });
    std::thread encoder([&] {
        const uint8_t unit[3] = {7, 8, 9};
        for (int i = 0; i < 5; ++i)
            sender->send(unit, 3);
    });
    encoder.join();
    onAudioThread([&] { sender.reset(); });
    audio.quit();
    QVERIFY(audio.wait(10000));

    for (int i = 0; i < 5; ++i) {
        const QByteArray d = readOne(rx);
        QCOMPARE(d.size(), 15);
        QCOMPARE(int(seqOf(d)), i);
    }
    const QStringList lines = g_qtMessages.take();
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
}

QTEST_GUILESS_MAIN(TestAudioSender)
#include "tst_audiosender.moc"
