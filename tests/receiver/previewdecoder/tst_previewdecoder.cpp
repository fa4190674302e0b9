// The preview's decoding: which bytes become a picture (JPEG only, at most 8K), and the decoding
// thread that keeps only the newest waiting picture and delivers one at a time.

#include "receiver/previewdecoder.h"
#include "tests/support/testpictures.h"
#include "tests/support/threadsleeps.h"

#include <QDeadlineTimer>

#include <QRandomGenerator>
#include <QtTest>

using previewdecode::Outcome;

class TestPreviewDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decodeScreenshot_data();
    void decodeScreenshot();
    void randomBytesNeverDecode();
    void keepsOnlyTheNewest();
    void deletedWhileDecoding();
};

void TestPreviewDecoder::decodeScreenshot_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QSize>("size");

    QTest::newRow("JPEG") << encodedPicture(QSize(640, 360), "JPG") << int(Outcome::Shown) << QSize(640, 360);
    QTest::newRow("JPEG of exactly 8K") << encodedPicture(QSize(7680, 4320), "JPG") << int(Outcome::Shown)
                                        << QSize(7680, 4320);
    QTest::newRow("JPEG announcing one pixel row past 8K")
        << jpegAnnouncing(QSize(7680, 4321)) << int(Outcome::TooLarge) << QSize();
    QTest::newRow("JPEG announcing 60000 x 60000")
        << jpegAnnouncing(QSize(60000, 60000)) << int(Outcome::TooLarge) << QSize();
    QTest::newRow("PNG") << encodedPicture(QSize(64, 64), "PNG") << int(Outcome::NotJpeg) << QSize();
    QTest::newRow("BMP") << encodedPicture(QSize(64, 64), "BMP") << int(Outcome::NotJpeg) << QSize();
    QTest::newRow("SVG") << svgPicture() << int(Outcome::NotJpeg) << QSize();
    QTest::newRow("XPM") << QByteArray("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n")
                         << int(Outcome::NotJpeg) << QSize();
    QTest::newRow("empty") << QByteArray() << int(Outcome::NotJpeg) << QSize();
    QTest::newRow("start marker only") << QByteArray::fromHex("ffd8ff") << int(Outcome::Broken) << QSize();
    QTest::newRow("JPEG cut short") << encodedPicture(QSize(640, 360), "JPG").left(200) << int(Outcome::Broken)
                                    << QSize();
}

void TestPreviewDecoder::decodeScreenshot()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(QSize, size);
    QImage image;
    QCOMPARE(int(previewdecode::decodeScreenshot(bytes, &image)), outcome);
    if (outcome == int(Outcome::Shown))
        QCOMPARE(image.size(), size);
    else
        QVERIFY(image.isNull());
}

// Bytes from the network that start like a JPEG and go on at random: refused or decoded within
// the bound, never a crash (the sanitizers watch).
void TestPreviewDecoder::randomBytesNeverDecode()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    const QByteArray real = encodedPicture(QSize(64, 48), "JPG");
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = real;
        for (int flips = rng.bounded(1, 20); flips > 0; --flips)
            bytes[rng.bounded(3, bytes.size())] = char(rng.bounded(256));
        if (round % 3 == 0)
            bytes.truncate(rng.bounded(3, bytes.size()));
        QImage image;
        const Outcome got = previewdecode::decodeScreenshot(bytes, &image);
        QVERIFY2(got != Outcome::NotJpeg, qPrintable(QStringLiteral("seed %1").arg(seed)));
        if (got == Outcome::Shown)
            QVERIFY(qint64(image.width()) * image.height() <= previewdecode::kMaxPicturePixels);
    }
}

// Pictures come faster than they decode: waiting ones are replaced by newer ones, deliveries do
// not pile up, and the last one delivered is the newest.
void TestPreviewDecoder::keepsOnlyTheNewest()
{
    PreviewDecoder decoder;
    QList<QSize> shown;
    connect(&decoder, &PreviewDecoder::pictureReady, this, [&](const QImage &p) { shown << p.size(); });
    const QByteArray large = encodedPicture(QSize(3840, 2160), "JPG", Qt::darkGreen);
    for (int i = 0; i < 40; ++i)
        decoder.submit(large);
    decoder.submit(QByteArray("no picture"));
    decoder.submit(encodedPicture(QSize(320, 180), "JPG"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last() == QSize(320, 180), 60000);
    QCOMPARE(decoder.submitted(), 42);
    QVERIFY2(decoder.skipped() >= 30, qPrintable(QString::number(decoder.skipped())));
    QVERIFY(shown.size() <= decoder.decoded());
    QTest::qWait(200);
    QCOMPARE(shown.last(), QSize(320, 180));
}

// Deleting the decoder while it decodes a large picture, with a delivery waiting in the queue:
// its thread is over when the destructor returns, and the waiting delivery never arrives.
void TestPreviewDecoder::deletedWhileDecoding()
{
    const QString thread = QLatin1String(PreviewDecoder::kThreadName);
    const QByteArray large = encodedPicture(QSize(3840, 2160), "JPG", Qt::darkGreen);
    auto *decoder = new PreviewDecoder;
    QVERIFY(threadsleeps::sleepsOf(thread) >= 0);
    int shown = 0;
    connect(decoder, &PreviewDecoder::pictureReady, this, [&] { ++shown; });
    decoder->submit(large);
    // No event processing here: the first picture's delivery stays queued.
    QDeadlineTimer deadline(60000);
    while (decoder->decoded() < 1 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(decoder->decoded(), 1);
    decoder->submit(large);
    delete decoder;
    QCOMPARE(threadsleeps::sleepsOf(thread), -1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(shown, 0);
}

QTEST_GUILESS_MAIN(TestPreviewDecoder)
#include "tst_previewdecoder.moc"
