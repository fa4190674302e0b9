// The video stream's rules as tables: message header bytes, where a frame starts, the pacing,
// which receiver's wishes are taken, the bounds on the secure-desktop frame block.
#include "mirror/video/videostream.h"

#include <QtTest>

#include <cstring>

using namespace videostream;

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, so
// the names and types given to QFETCH must match the addColumn calls. The functions under test
// take plain values and buffers, so no slot needs set-up and none depends on another having run
// first.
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
        // The fraction is the milliseconds scaled to 2^32 and truncated: 999 * 2^32 / 1000 is
        // 4290672328, or 0xFFBE76C8, stored as c8 76 be ff. Length 600 is 0x258 and type 257 is
        // 0x0101.
        QTest::newRow("999 ms, frame") << 999u << 600u << 257
                                       << QByteArray::fromHex("58020000"
                                                              "0101"
                                                              "0000"
                                                              "c876beff"
                                                              "00000000");
        // The boundary next to the row above: one more millisecond moves the whole value into the
        // seconds and the fraction falls back to 0.
        QTest::newRow("1000 ms") << 1000u << 0u << 257
                                 << QByteArray::fromHex("00000000"
                                                        "0101"
                                                        "0000"
                                                        "00000000"
                                                        "01000000");
        // The largest tick splits into 4294967 s (0x418937) and 295 ms (0x4B851EB8), which shows
        // that scaling the milliseconds needs more than 32 bits on the way.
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
        // A non-zero fill makes a byte that writeHeader leaves alone visible, both in the two zero
        // bytes of the first 16 and in the tail checked below.
        std::memset(out, 0xAA, sizeof out);
        writeHeader(out, length, uint16_t(type), tick);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), first16.toHex());
        // The rest of the header up to kHeaderSize has to be written as zeros, not merely skipped.
        for (int i = 16; i < kHeaderSize; ++i)
            QCOMPARE(int(out[i]), 0);
    }

    void timestampExample()
    {
        // Seconds sit in the upper 32 bits and the fraction in the lower 32: 5500 ms gives 5 above
        // and 500/1000 of 2^32, which is 0x80000000, below.
        QCOMPARE(timestamp(5500), (quint64(5) << 32) | 0x80000000u);
        QCOMPARE(timestamp(0), quint64(0));
        // The fraction never reaches a whole second.
        QVERIFY((timestamp(1999) & 0xFFFFFFFFu) < 0xFFFFFFFFu);
        // The remaining 999 ms must not round up and carry into the seconds.
        QCOMPARE(timestamp(1999) >> 32, quint64(1));
    }

    void startCode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("at");
        // The expected position is that of the first four-byte code 00 00 00 01 anywhere in the
        // data, else of the first three-byte code 00 00 01, else -1.
        QTest::newRow("four-byte at 0") << QByteArray::fromHex("0000000167") << 0;
        QTest::newRow("three-byte at 0") << QByteArray::fromHex("00000165") << 0;
        QTest::newRow("after junk") << QByteArray::fromHex("ff12000000016588") << 2;
        QTest::newRow("three-byte after junk") << QByteArray::fromHex("ab0000016588") << 1;
        // Of four zeros before the 01, the last three belong to the code, so the answer is 1 and
        // not the start of the zero run.
        QTest::newRow("zero run before the code") << QByteArray::fromHex("000000000165") << 1;
        QTest::newRow("none") << QByteArray::fromHex("0000020000ff01") << -1;
        QTest::newRow("cut short") << QByteArray::fromHex("ff0000") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        // A code with nothing after it still counts, so the search has to include the last
        // position where a code fits.
        QTest::newRow("code at the very end") << QByteArray::fromHex("ff000001") << 1;
        // The three-byte code at 0 comes earlier, yet the four-byte one at 7 is the answer: the
        // longer form wins over position.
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
        // The fixed seed repeats the same data on each run, so a failing round can be reproduced.
        QRandomGenerator rng(14);
        for (int round = 0; round < 2000; ++round) {
            // Lengths run from 0 to 39, which covers empty data and data shorter than a start
            // code.
            const int n = int(rng.bounded(40));
            QByteArray data(n, '\0');
            for (int i = 0; i < n; ++i)
                data[i] = char(rng.bounded(3));  // mostly zeros and ones
            const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
            const int at = findStartCode(p, n);
            // A four-byte code contains the three-byte one, so the absence of 00 00 01 is enough
            // to confirm that there was nothing to find.
            if (at < 0) {
                QVERIFY(!data.contains(QByteArray::fromHex("000001")));
                continue;
            }
            // The expected answer is worked out a second way with indexOf, with the same
            // preference for the four-byte code.
            const int four = data.indexOf(QByteArray::fromHex("00000001"));
            QCOMPARE(at, four >= 0 ? four : data.indexOf(QByteArray::fromHex("000001")));
        }
    }

    // The period in whole milliseconds, the division truncated.
    void period_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("period");
        QTest::newRow("30 fps: 33 ms") << 30 << 33;
        QTest::newRow("60 fps: 16 ms") << 60 << 16;
        QTest::newRow("15 fps: 66 ms") << 15 << 66;
        QTest::newRow("25 fps: 40 ms") << 25 << 40;
        QTest::newRow("120 fps: 8 ms") << 120 << 8;
        QTest::newRow("1000 fps: 1 ms") << 1000 << 1;
        // 1000 / 1001 truncates to 0, and pacingSleepMs must cope with that period.
        QTest::newRow("1001 fps: no period") << 1001 << 0;
        // A rate of 0 is expected to give 1000 ms, the same period as 1 fps.
        QTest::newRow("a rate of 0 never divides by 0") << 0 << 1000;
    }
    void period()
    {
        QFETCH(int, fps);
        // QTEST compares with the column of that name in the current row, so the expected value
        // needs no QFETCH of its own.
        QTEST(periodMs(fps), "period");
    }

    // Whether to sleep, elapsed ms after the last frame started: the rest of the period when
    // more than 5 ms of it remain.
    void pacing_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<quint32>("elapsed");
        QTest::addColumn<int>("sleep");
        QTest::newRow("25 fps, fresh") << 25 << 0u << 40;
        QTest::newRow("30 fps, the rest of 33") << 30 << 3u << 30;
        // The limit is strict: 33 - 27 leaves 6 ms and sleeps, while 33 - 28 in the next row
        // leaves 5 ms and does not.
        QTest::newRow("6 ms left sleeps") << 30 << 27u << 6;
        QTest::newRow("5 ms left does not") << 30 << 28u << 0;
        QTest::newRow("period over") << 30 << 33u << 0;
        // The elapsed time is unsigned, so 33 - 50 must come out as no sleep and not wrap into a
        // very long one.
        QTest::newRow("late") << 30 << 50u << 0;
        // With no earlier frame the last start is 0, so the elapsed time is the whole tick count
        // and the first frame goes out at once.
        QTest::newRow("first frame (tick minus 0)") << 25 << 123456u << 0;
        QTest::newRow("60 fps") << 60 << 1u << 15;
        QTest::newRow("15 fps") << 15 << 6u << 60;
        QTest::newRow("120 fps, 6 ms left") << 120 << 2u << 6;
        QTest::newRow("120 fps, 5 ms left") << 120 << 3u << 0;
        QTest::newRow("2000 fps never sleeps") << 2000 << 0u << 0;
        // The period for rate 0 is 1000 ms, of which 10 have passed.
        QTest::newRow("a rate of 0 never divides by 0") << 0 << 10u << 990;
    }
    void pacing()
    {
        QFETCH(int, fps);
        QFETCH(quint32, elapsed);
        QTEST(pacingSleepMs(fps, elapsed), "sleep");
    }

    // 300 frames at 30 fps, each taking 6 ms, each sleep waking 0.1 ms late, on a millisecond
    // clock: a frame every 33.1 ms or so, about 30.2 frames a second (not 30.0).
    void pacingRate()
    {
        // Simulated time runs in microseconds, so the 0.1 ms of late waking adds up even though
        // the pacing sees whole milliseconds.
        int64_t nowUs = 0, first = -1, last = 0;
        uint32_t lastStart = 0;
        for (int frame = 0; frame < 300; ++frame) {
            // After the first frame the clock shows 6 ms elapsed, so the sleep is 33 - 6 = 27 ms
            // and one cycle takes 6 + 27 + 0.1 = 33.1 ms.
            const int nap = pacingSleepMs(30, uint32_t(nowUs / 1000) - lastStart);
            if (nap > 0)
                nowUs += int64_t(nap) * 1000 + 100;
            lastStart = uint32_t(nowUs / 1000);
            if (first < 0)
                first = nowUs;
            last = nowUs;
            nowUs += 6000;
        }
        // 300 frame starts enclose 299 intervals; 1000 / 33.1 is about 30.21, inside the accepted
        // band.
        const double rate = 299 * 1e6 / double(last - first);
        QVERIFY2(rate >= 30.1 && rate <= 30.3, qPrintable(QString::number(rate)));
    }

    // A wish is taken when every value is above 0, as it is: no upper bound on size or rate.
    void updates_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("taken");
        QTest::newRow("ordinary") << 1280 << 720 << 30 << true;
        QTest::newRow("zero width ignored") << 0 << 720 << 30 << false;
        QTest::newRow("zero height ignored") << 1280 << 0 << 30 << false;
        QTest::newRow("zero fps ignored") << 1280 << 720 << 0 << false;
        QTest::newRow("negative ignored") << 1280 << -1 << 30 << false;
        QTest::newRow("tiny") << 1 << 2 << 1 << true;
        QTest::newRow("120 fps") << 1920 << 1080 << 120 << true;
        QTest::newRow("8K at 240 fps") << 7680 << 4320 << 240 << true;
        // A caller that multiplies these values must widen them first, since nothing here keeps
        // the product within an int.
        QTest::newRow("largest ints") << 0x7FFFFFFF << 0x7FFFFFFF << 0x7FFFFFFF << true;
    }
    void updates()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, fps);
        QTEST(updateTaken(w, h, fps), "taken");
    }

    // The block holds a 4-byte count followed by the pixels. A frame is usable when the count is
    // positive, equals w * h * 4, fits in the block behind the count and fits in the grabber's
    // buffer.
    void secureBlock_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<qint64>("block");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<bool>("usable");
        // 64 * 32 * 4 is 8192, so a block of 8196 and a buffer of 8192 are the smallest that pass.
        QTest::newRow("matching") << qint64(64 * 32 * 4) << 64 << 32 << qint64(64 * 32 * 4 + 4) << qint64(64 * 32 * 4)
                                  << true;
        QTest::newRow("block with slack") << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(8192) << true;
        QTest::newRow("other size") << qint64(64 * 31 * 4) << 64 << 32 << qint64(1 << 20) << qint64(8192) << false;
        // 8195 is one byte less than the 4 + 8192 needed.
        QTest::newRow("block too small for its count")
            << qint64(8192) << 64 << 32 << qint64(8195) << qint64(8192) << false;
        QTest::newRow("block holds only the count") << qint64(8192) << 64 << 32 << qint64(4) << qint64(8192) << false;
        QTest::newRow("grabber buffer too small")
            << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(8188) << false;
        QTest::newRow("no grabber buffer") << qint64(8192) << 64 << 32 << qint64(1 << 20) << qint64(0) << false;
        QTest::newRow("negative count") << qint64(-8192) << 64 << 32 << qint64(1 << 20) << qint64(8192) << false;
        // A count of 0 does equal 0 * 32 * 4, so the size comparison alone would accept it; an
        // empty frame has to be refused separately.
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
