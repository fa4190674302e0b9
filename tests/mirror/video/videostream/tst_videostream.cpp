// The video stream's rules as tables: message header bytes, where a frame starts, the pacing,
// the bounds on the receiver's wishes and on the secure-desktop frame block.
#include "mirror/video/videostream.h"

#include <QtTest>

#include <cstring>

using namespace videostream;

class TestVideoStream : public QObject
{
    Q_OBJECT
private slots:
    void headerBytes_data()
    {
        QTest::addColumn<quint32>("tick");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("first16");
        // length LE, type LE, 2 zero bytes, fraction LE, seconds LE.
        QTest::newRow("5500 ms, stream header") << 5500u << 0x1234u << 256
                                                << QByteArray::fromHex("34120000"
                                                                       "0001"
                                                                       "0000"
                                                                       "00000080"
                                                                       "05000000");
        QTest::newRow("999 ms, frame") << 999u << 600u << 257
                                       << QByteArray::fromHex("58020000"
                                                              "0101"
                                                              "0000"
                                                              "c876beff"
                                                              "00000000");
        QTest::newRow("1000 ms") << 1000u << 0u << 257
                                 << QByteArray::fromHex("00000000"
                                                        "0101"
                                                        "0000"
                                                        "00000000"
                                                        "01000000");
        QTest::newRow("tick about to wrap") << 0xFFFFFFFFu << 0xFFFFFFFFu << 256
                                            << QByteArray::fromHex("ffffffff"
                                                                   "0001"
                                                                   "0000"
                                                                   "b81e854b"
                                                                   "37894100");
    }
    void headerBytes()
    {
        QFETCH(quint32, tick);
        QFETCH(quint32, length);
        QFETCH(int, type);
        QFETCH(QByteArray, first16);
        uint8_t out[kHeaderSize];
        std::memset(out, 0xAA, sizeof out);
        writeHeader(out, length, uint16_t(type), tick);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), first16.toHex());
        for (int i = 16; i < kHeaderSize; ++i)
            QCOMPARE(int(out[i]), 0);
    }

    void timestampExample()
    {
        QCOMPARE(timestamp(5500), (quint64(5) << 32) | 0x80000000u);
        QCOMPARE(timestamp(0), quint64(0));
        // The fraction never reaches a whole second.
        QVERIFY((timestamp(1999) & 0xFFFFFFFFu) < 0xFFFFFFFFu);
        QCOMPARE(timestamp(1999) >> 32, quint64(1));
    }

    void startCode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("at");
        QTest::newRow("four-byte at 0") << QByteArray::fromHex("0000000167") << 0;
        QTest::newRow("three-byte at 0") << QByteArray::fromHex("00000165") << 0;
        QTest::newRow("after junk") << QByteArray::fromHex("ff12000000016588") << 2;
        QTest::newRow("three-byte after junk") << QByteArray::fromHex("ab0000016588") << 1;
        QTest::newRow("zero run before the code") << QByteArray::fromHex("000000000165") << 1;
        QTest::newRow("none") << QByteArray::fromHex("0000020000ff01") << -1;
        QTest::newRow("cut short") << QByteArray::fromHex("ff0000") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("code at the very end") << QByteArray::fromHex("ff000001") << 1;
        QTest::newRow("three-byte SEI before the four-byte key frame") << QByteArray::fromHex("0000010605ffee"
                                                                                              "00000001658888")
                                                                       << 7;
        QTest::newRow("three-byte after the four-byte") << QByteArray::fromHex("000000016500000106") << 0;
    }
    void startCode()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, at);
        QCOMPARE(findStartCode(reinterpret_cast<const uint8_t *>(data.constData()), data.size()), at);
    }

    // Random bytes never make the search read outside the data or answer a wrong position.
    void startCodeRandom()
    {
        QRandomGenerator rng(14);
        for (int round = 0; round < 2000; ++round) {
            const int n = int(rng.bounded(40));
            QByteArray data(n, '\0');
            for (int i = 0; i < n; ++i)
                data[i] = char(rng.bounded(3));  // mostly zeros and ones
            const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
            const int at = findStartCode(p, n);
            if (at < 0) {
                QVERIFY(!data.contains(QByteArray::fromHex("000001")));
                continue;
            }
            const int four = data.indexOf(QByteArray::fromHex("00000001"));
            QCOMPARE(at, four >= 0 ? four : data.indexOf(QByteArray::fromHex("000001")));
        }
    }

    // Times in microseconds: a frame due at 133 ms whose period at 30 fps is 33.333 ms.
    void pacing_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("due");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("sleep");
        QTest::addColumn<qint64>("started");
        QTest::addColumn<qint64>("nextDue");
        QTest::newRow("25 fps, the rest of 40 ms") << 25 << 140000LL << 100000LL << 40000LL << 140000LL << 180000LL;
        QTest::newRow("30 fps period is 33.333 ms") << 30 << 133000LL << 103000LL << 30000LL << 133000LL << 166333LL;
        QTest::newRow("6 ms left sleeps") << 30 << 133000LL << 127000LL << 6000LL << 133000LL << 166333LL;
        QTest::newRow("5 ms left does not; the grid stays") << 30 << 133000LL << 128000LL << 0LL << 128000LL << 166333LL;
        QTest::newRow("woke 0.9 ms late: the next period is not stretched")
            << 30 << 133000LL << 103000LL << 30000LL << 133900LL << 166333LL;
        QTest::newRow("started 5 ms late: the grid stays") << 30 << 133000LL << 138000LL << 0LL << 138000LL << 166333LL;
        QTest::newRow("started 20 ms late: a new grid from the start")
            << 30 << 133000LL << 153000LL << 0LL << 153000LL << 186333LL;
        QTest::newRow("60 fps") << 60 << 116000LL << 101000LL << 15000LL << 116000LL << 132666LL;
        QTest::newRow("a rate of 0 never divides by 0") << 0 << 1100000LL << 110000LL << 990000LL << 1100000LL
                                                        << 2100000LL;
    }
    void pacing()
    {
        QFETCH(int, fps);
        QFETCH(qint64, due);
        QFETCH(qint64, now);
        QFETCH(qint64, sleep);
        QFETCH(qint64, started);
        QFETCH(qint64, nextDue);
        QCOMPARE(pacingSleepUs(due, now), sleep);
        QCOMPARE(nextFrameDueUs(fps, due, started), nextDue);
    }

    // 300 frames at 30 fps, each taking 6 ms and each sleep waking 0.9 ms late: they span 299
    // periods of 1/30 s, neither stretched by the late wakes nor shortened to whole milliseconds
    // (10 s of frames at 30 fps take 10 s, as frames of content at 30 or 60 Hz do).
    void pacingKeepsTheRate()
    {
        int64_t now = 0, due = 0, first = -1, last = 0;
        for (int frame = 0; frame < 300; ++frame) {
            const int64_t nap = pacingSleepUs(due, now);
            if (nap > 0)
                now += nap + 900;
            if (first < 0)
                first = now;
            last = now;
            due = nextFrameDueUs(30, due, now);
            now += 6000;
        }
        const int64_t span = last - first;
        QVERIFY2(span >= 299 * 33333 && span <= 299 * 33334 + 900, qPrintable(QString::number(span)));
    }

    void bounds_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("ow");
        QTest::addColumn<int>("oh");
        QTest::addColumn<int>("ofps");
        QTest::newRow("ordinary") << 1280 << 720 << 30 << true << 1280 << 720 << 30;
        QTest::newRow("zero width ignored") << 0 << 720 << 30 << false << 0 << 720 << 30;
        QTest::newRow("zero fps ignored") << 1280 << 720 << 0 << false << 1280 << 720 << 0;
        QTest::newRow("negative ignored") << 1280 << -1 << 30 << false << 1280 << -1 << 30;
        QTest::newRow("huge clamped") << 100000 << 70000 << 1000 << true << 4096 << 4096 << 60;
        QTest::newRow("tiny kept") << 1 << 2 << 1 << true << 1 << 2 << 1;
        QTest::newRow("edges kept") << 16 << 4096 << 60 << true << 16 << 4096 << 60;
        QTest::newRow("5000 bounded") << 5000 << 720 << 30 << true << 4096 << 720 << 30;
    }
    void bounds()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, fps);
        QFETCH(bool, taken);
        QCOMPARE(boundUpdate(&w, &h, &fps), taken);
        QTEST(w, "ow");
        QTEST(h, "oh");
        QTEST(fps, "ofps");
    }

    void secureBlock_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<qint64>("block");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<bool>("usable");
        QTest::newRow("matching") << qint64(64 * 32 * 4) << 64 << 32 << qint64(64 * 32 * 4 + 4) << qint64(64 * 32 * 4)
                                  << true;
        QTest::newRow("block with slack") << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(8192) << true;
        QTest::newRow("other size") << qint64(64 * 31 * 4) << 64 << 32 << qint64(1 << 20) << qint64(8192) << false;
        QTest::newRow("block too small for its count")
            << qint64(8192) << 64 << 32 << qint64(8195) << qint64(8192) << false;
        QTest::newRow("block holds only the count") << qint64(8192) << 64 << 32 << qint64(4) << qint64(8192) << false;
        QTest::newRow("grabber buffer too small")
            << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(8188) << false;
        QTest::newRow("no grabber buffer") << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(0) << false;
        QTest::newRow("negative count") << qint64(-8192) << 64 << 32 << qint64(1 << 20) << qint64(8192) << false;
        QTest::newRow("empty capture") << qint64(0) << 0 << 32 << qint64(1 << 20) << qint64(8192) << false;
    }
    void secureBlock()
    {
        QFETCH(qint64, count);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(qint64, block);
        QFETCH(qint64, buffer);
        QTEST(secureFrameUsable(count, w, h, block, buffer), "usable");
    }
};

QTEST_APPLESS_MAIN(TestVideoStream)
#include "tst_videostream.moc"
