// The screenshot loader against a receiver: the fake receiver for the requests and whole
// pictures, plain sockets where the test must choose every datagram (foreign senders, malformed
// datagrams, a receiver that is not there yet).

#include "tests/peers/fakereceiver/fakereceiver.h"
#include "receiver/imageloader.h"
#include "tests/support/logcapture.h"
#include "tests/support/sharedport.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <sys/resource.h>

using namespace fakereceiver;

namespace {

LogCapture *g_log = nullptr;

QByteArray datagram(qint32 type, qint32 imageSize, qint32 index, qint32 last, const QByteArray &payload,
                    qint32 announcedLength = -1)
{
    QByteArray d(44, '\0');
    auto put = [&d](int at, qint32 v) { qToBigEndian<quint32>(quint32(v), reinterpret_cast<uchar *>(d.data() + at)); };
    put(0, type);
    put(16, imageSize);
    put(20, index);
    put(24, last);
    put(36, announcedLength == -1 ? payload.size() : announcedLength);
    put(40, 1);
    return d + payload;
}

// Picture `name`: four pieces of 700 bytes, every byte of it the letter.
QList<QByteArray> picture(char name, int first = 0, int last = 3)
{
    QList<QByteArray> out;
    for (int i = first; i <= last; ++i)
        out << datagram(1, 4 * 700, i, 3, QByteArray(700, name));
    return out;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A receiver made of a plain socket: it learns the loader's port from its first request.
struct PlainReceiver
{
    QUdpSocket socket;
    quint16 loaderPort = 0;
    QHostAddress loaderAddress;
    QHostAddress address;

    bool bind(const QString &ip)
    {
        address = QHostAddress(ip);
        // As the fake receiver binds it: a suite running discovery beside this one holds the port
        // on every address.
        return bindBesideDiscovery(socket, address, 48689);
    }
    bool waitForRequest(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (socket.hasPendingDatagrams() || socket.waitForReadyRead(100)) {
                while (socket.hasPendingDatagrams()) {
                    const QNetworkDatagram d = socket.receiveDatagram();
                    if (d.data().size() == 50 && d.data().mid(20, 12) == "getScreenCap") {
                        loaderPort = quint16(d.senderPort());
                        loaderAddress = d.senderAddress();
                        return true;
                    }
                }
            }
        }
        return false;
    }
    void send(const QList<QByteArray> &datagrams, QUdpSocket *from = nullptr)
    {
        QUdpSocket *s = from ? from : &socket;
        for (const QByteArray &d : datagrams)
            s->writeDatagram(d, loaderAddress, loaderPort);
    }
};

}  // namespace

class TestImageLoader : public QObject
{
    Q_OBJECT

public:
    QList<QByteArray> pictures;

    // Stops the loader when a check fails half way, so that its destructor does not wait for ever.
    struct Stopper
    {
        ImageLoader *l;
        ~Stopper() { l->stop(); }
    };

    void watch(ImageLoader *loader)
    {
        connect(
            loader, &ImageLoader::imageLoadSuccess, this, [this](const QByteArray &p) { pictures << p; },
            Qt::QueuedConnection);
    }

private slots:
    void initTestCase();
    void init()
    {
        pictures.clear();
        ImageLoader::forgetReassemblyState();  // each case starts as the process does
    }
    void picturesFromTheFakeReceiver();
    void requestsAboutFiveTimesASecond();
    void foreignAndMalformedDatagramsIgnored();
    void eachLoaderStartsClean();
    void onlyTheFirstPictureAfterStartUpIsWithheld();
    void noListenerTheLoopSurvives();
    void invalidAddressEndsAtOnce();
};

void TestImageLoader::initTestCase()
{
    g_log = installLogCapture();
}

void TestImageLoader::picturesFromTheFakeReceiver()
{
    QByteArray jpeg(23456, '\0');
    QRandomGenerator rng(19);
    for (char &c : jpeg)
        c = char(rng.generate());
    FakeReceiverConfig config;
    config.address = QHostAddress(QStringLiteral("127.0.19.1"));
    config.screenshotJpeg = jpeg;
    FakeReceiver rx(config);
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));

    ImageLoader loader(QStringLiteral("127.0.19.1"));

    Stopper stop_loader{&loader};
    watch(&loader);
    loader.start();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 3, 20000);
    loader.stop();
    for (const QByteArray &p : pictures)
        QCOMPARE(p, jpeg);
    // The first answer only primes the reassembly: fewer pictures than answers.
    const QList<DiscoveryDatagram> requests = rx.discoveryDatagrams();
    QVERIFY(requests.size() > pictures.size());
    for (const DiscoveryDatagram &d : requests) {
        QVERIFY(d.valid);
        QCOMPARE(d.command, 26u);
    }
    QVERIFY(rx.protocolErrors().isEmpty());
}

void TestImageLoader::requestsAboutFiveTimesASecond()
{
    FakeReceiver rx(QStringLiteral("127.0.19.2"));
    QVERIFY2(rx.start(), qPrintable(rx.errorString()));
    ImageLoader loader(QStringLiteral("127.0.19.2"));
    Stopper stop_loader{&loader};
    loader.start();
    QVERIFY(rx.waitForDiscovery(26, 20000, 12));
    loader.stop();
    const QList<DiscoveryDatagram> requests = rx.discoveryDatagrams();
    // Requests go out 200 ms apart on the loader's side; arrival times may bunch a little
    // under load, but never to a flood.
    const qint64 span = requests.last().atMs - requests.first().atMs;
    QVERIFY2(span >= 200 * (requests.size() - 1) - 400, qPrintable(QString::number(span)));
    int close = 0;
    for (int i = 1; i < requests.size(); ++i)
        close += requests.at(i).atMs - requests.at(i - 1).atMs < 150 ? 1 : 0;
    QVERIFY2(close <= 2, qPrintable(QString::number(close)));
}

void TestImageLoader::foreignAndMalformedDatagramsIgnored()
{
    PlainReceiver rx;
    QVERIFY(rx.bind(QStringLiteral("127.0.19.3")));
    QUdpSocket foreign;
    QVERIFY(foreign.bind(QHostAddress(QStringLiteral("127.0.19.3")), 0));
    // The receiver's port on another address. Suites running beside this one may hold the port
    // on the wildcard address (the client's discovery), so it is bound beside it.
    QUdpSocket elsewhere;
    QVERIFY(bindBesideDiscovery(elsewhere, QHostAddress(QStringLiteral("127.0.19.13")), 48689));

    ImageLoader loader(QStringLiteral("127.0.19.3"));

    Stopper stop_loader{&loader};
    watch(&loader);
    g_log->take();
    loader.start();
    QVERIFY(rx.waitForRequest(20000));

    // Whole pictures from another port and from another address: were they taken, B and C
    // would show.
    rx.send(picture('A') + picture('B'), &foreign);
    rx.send(picture('C'), &elsewhere);
    // Malformed datagrams from the receiver itself: dropped, nothing read past their end.
    rx.send({QByteArray(10, 'x'), datagram(1, 2800, 0, 3, QByteArray(100, 'm')).left(43),
             datagram(1, 2800, 1, 3, QByteArray(100, 'm'), 5000), datagram(1, 2800, 1, 3, QByteArray(100, 'm'), -4)});
    rx.send(picture('D') + picture('E') + picture('F'));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 2, 20000);
    QTest::qWait(300);
    loader.stop();
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.at(0), QByteArray(2800, 'E'));
    QCOMPARE(pictures.at(1), QByteArray(2800, 'F'));
    const QString log = g_log->take().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("shorter than its header")), qPrintable(log));
    QVERIFY(log.contains(QLatin1String("shorter than its payload length")));
    QVERIFY(log.contains(QLatin1String("negative payload length")));
}

void TestImageLoader::eachLoaderStartsClean()
{
    PlainReceiver rx;
    QVERIFY(rx.bind(QStringLiteral("127.0.19.4")));
    {
        ImageLoader first(QStringLiteral("127.0.19.4"));
        Stopper stop_first{&first};
        watch(&first);
        first.start();
        QVERIFY(rx.waitForRequest(20000));
        rx.send(picture('A') + picture('B') + picture('C', 0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), 1, 20000);
        // Let the half picture arrive before the loader goes.
        QTest::qWait(300);
        first.stop();
    }
    QCOMPARE(pictures.takeFirst(), QByteArray(2800, 'B'));

    // The rest of C reaches the next loader: with the state of the last one it would complete C
    // out of two loaders' pieces.
    while (rx.socket.hasPendingDatagrams())
        rx.socket.receiveDatagram();  // the first loader's requests
    ImageLoader second(QStringLiteral("127.0.19.4"));
    Stopper stop_second{&second};
    watch(&second);
    second.start();
    QVERIFY(rx.waitForRequest(20000));
    rx.send(picture('C', 2, 3) + picture('D') + picture('E'));
    QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 2, 20000);
    QTest::qWait(300);
    second.stop();
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.at(0), QByteArray(2800, 'D'));
    QCOMPARE(pictures.at(1), QByteArray(2800, 'E'));
}

// A second preview shows its first complete picture: only the very first one after start-up
// primes the reassembly.
void TestImageLoader::onlyTheFirstPictureAfterStartUpIsWithheld()
{
    PlainReceiver rx;
    QVERIFY(rx.bind(QStringLiteral("127.0.19.5")));
    for (const char name : {'A', 'B'}) {
        ImageLoader loader(QStringLiteral("127.0.19.5"));
        Stopper stop{&loader};
        watch(&loader);
        loader.start();
        QVERIFY(rx.waitForRequest(20000));
        rx.send(picture(name));
        QTest::qWait(300);
        loader.stop();
        while (rx.socket.hasPendingDatagrams())
            rx.socket.receiveDatagram();  // its requests
    }
    QCOMPARE(pictures, QList<QByteArray>{QByteArray(2800, 'B')});
}

void TestImageLoader::noListenerTheLoopSurvives()
{
    // Nothing listens: every request comes back as "port unreachable" on the connected socket.
    ImageLoader loader(QStringLiteral("127.0.19.5"));
    Stopper stop_loader{&loader};
    watch(&loader);
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    loader.start();
    QTRY_VERIFY_WITH_TIMEOUT(loader.requestsSent() >= 8, 30000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    QVERIFY2(cpu < 0.5 * seconds, qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpu).arg(seconds)));

    // The receiver comes up later: the same loop still gets its pictures.
    PlainReceiver rx;
    QVERIFY(rx.bind(QStringLiteral("127.0.19.5")));
    QVERIFY(rx.waitForRequest(20000));
    rx.send(picture('A') + picture('B'));
    QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), 1, 20000);
    QCOMPARE(pictures.at(0), QByteArray(2800, 'B'));

    QElapsedTimer stopping;
    stopping.start();
    loader.stop();
    QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
}

void TestImageLoader::invalidAddressEndsAtOnce()
{
    ImageLoader loader(QStringLiteral("not an address"));
    Stopper stop_loader{&loader};
    g_log->take();
    loader.start();
    loader.stop();
    QCOMPARE(loader.requestsSent(), 0);
    QVERIFY(g_log->take().join(QLatin1Char('\n')).contains(QLatin1String("not an IPv4 address")));
}

QTEST_GUILESS_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
