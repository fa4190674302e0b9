/*
 * Sends generated tones through the AAC encoder, decodes the resulting units and judges the sound
 * by its frequency, level and amount. feedTone carries the data: it cuts the tone into packets,
 * encodes each one and hands every unit to an EldDecoder, which gathers the samples in its left
 * channel for the tests to measure. Encoder, decoder and phase live in the calling test, so
 * several feedTone calls can continue one stream, even with a new input format.
 */
#include "mirror/audio/aacencoder.h"

#include "tests/support/audiotestkit.h"

#include <QtTest>

#include <memory>

using namespace audiotestkit;

namespace {

struct StateDeleter
{
    // unique_ptr doesn't call its deleter for a null pointer, so a failed create reaches only the
    // QVERIFY that follows it.
    void operator()(AacEncoderState *s) const { aacEncoderFree(s); }
};
using State = std::unique_ptr<AacEncoderState, StateDeleter>;

// Feeds `seconds` of a tone in capture-sized packets (10 ms) and decodes every unit.
struct Run
{
    // Counts the units the encoder reported; decodedUnits counts those that decoded to a full
    // frame. The two are equal only if no unit was damaged.
    int units = 0;
    int decodedUnits = 0;
    QVector<int> sizes;
};

// The caller's phase advances by the frames fed, so the tone runs on without a jump between
// packets and, unless the caller resets it, between calls. A negative encoder result ends the run
// with what was counted so far.
Run feedTone(AacEncoderState *s, EldDecoder &dec, double freq, int rate, int channels, double seconds, int packetFrames,
             long *phase)
{
    Run r;
    const int total = int(seconds * rate);
    std::vector<uint8_t> out(65536);
    for (int done = 0; done < total; done += packetFrames) {
        // The last packet may be shorter, so the total is met exactly.
        const int frames = std::min(packetFrames, total - done);
        const std::vector<float> pcm = tone(freq, rate, channels, frames, 0.5, *phase);
        *phase += frames;
        int outLen = 0;
        QVector<int> units;
        // The length is in bytes, four for each float sample.
        const int n = aacEncoderEncode(s, reinterpret_cast<const uint8_t *>(pcm.data()), int(pcm.size() * 4),
                                       out.data(), &outLen, rate, channels, int(out.size()), &units);
        if (n < 0)
            return r;
        int sum = 0;
        // Units lie back to back in the output, so the running sum is the offset of the next one:
        // after units of 261 and 260 bytes a third would start at 521.
        for (int u : units) {
            if (dec.decode(out.data() + sum, u) == kAacFrameSamples)
                ++r.decodedUnits;
            sum += u;
        }
        // The sizes must add up to the reported length and their count must match the return
        // value. Otherwise an empty Run is returned, which fails the callers' checks on the number
        // of units.
        if (sum != outLen || n != units.size())
            return Run{};
        r.units += units.size();
        r.sizes += units;
    }
    return r;
}

// Gives the last n samples, or all of them if there are fewer; the min keeps the start from
// falling before the beginning of x.
std::vector<double> tail(const std::vector<double> &x, size_t n)
{
    return std::vector<double>(x.end() - long(std::min(n, x.size())), x.end());
}

}  // namespace

class TestAacEncoder : public QObject
{
    Q_OBJECT

private slots:
    void configIsStreamConfig();
    void toneRoundTrip_data();
    void toneRoundTrip();
    void resamplerFollowsFormatChange();
    void largeChunkLosesNothing();
    void oddInput();
};

void TestAacEncoder::configIsStreamConfig()
{
    State s(aacEncoderCreate());
    QVERIFY(s);
    // What receivers are configured with: AAC-ELD, 44.1 kHz, stereo, 480 samples, no SBR.
    QCOMPARE(aacEncoderConfig(s.get()).left(4).toHex(), streamConfig().toHex());
}

void TestAacEncoder::toneRoundTrip_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("freq");
    // The rates lie at, above and below the encoder's 44.1 kHz, and one row is mono. The decoded
    // side is expected to be stereo at kAacSampleRate in every row.
    QTest::newRow("44100 stereo 1k") << 44100 << 2 << 1000.0;
    QTest::newRow("48000 stereo 1k") << 48000 << 2 << 1000.0;
    QTest::newRow("48000 mono 1k") << 48000 << 1 << 1000.0;
    QTest::newRow("96000 stereo 440") << 96000 << 2 << 440.0;
    QTest::newRow("32000 stereo 2500") << 32000 << 2 << 2500.0;
}

void TestAacEncoder::toneRoundTrip()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, freq);
    State s(aacEncoderCreate());
    QVERIFY(s);
    EldDecoder dec;
    QVERIFY(dec.ok());
    long phase = 0;
    // A packet is 10 ms long, 441 frames at 44.1 kHz, which doesn't line up with units of 480
    // samples, so the encoder has to carry a remainder from call to call.
    const Run r = feedTone(s.get(), dec, freq, rate, channels, 1.0, rate / 100, &phase);
    // One second gives 91 frames of 480 at 44.1 kHz, less what the resampler still holds.
    QVERIFY2(r.units >= 88 && r.units <= 92, qPrintable(QString::number(r.units)));
    QCOMPARE(r.decodedUnits, r.units);
    QCOMPARE(dec.lastFrameSize, kAacFrameSamples);
    QCOMPARE(dec.lastChannels, 2);
    QCOMPARE(dec.lastRate, kAacSampleRate);
    // 192 kbit/s at 480 samples per unit is about 261 bytes per unit.
    int sum = 0;
    for (int n : r.sizes)
        sum += n;
    // The check on the unit count has already ruled out a division by zero.
    QVERIFY2(std::abs(sum / r.units - 261) <= 3, qPrintable(QString::number(sum / r.units)));
    // 8820 samples are the last 0.2 seconds at 44.1 kHz, which leaves the start of the stream out
    // of the measurement.
    const std::vector<double> last = tail(dec.left, 8820);
    QVERIFY(std::abs(dominantFrequency(last, kAacSampleRate) - freq) <= 10);
    // A very faint signal could still have the right dominant frequency, so the level is checked
    // too.
    QVERIFY(rms(last) > 0.2);
}

void TestAacEncoder::resamplerFollowsFormatChange()
{
    State s(aacEncoderCreate());
    QVERIFY(s);
    EldDecoder dec;
    long phase = 0;
    feedTone(s.get(), dec, 1000, 48000, 2, 0.5, 480, &phase);
    QVERIFY(std::abs(dominantFrequency(tail(dec.left, 8820), kAacSampleRate) - 1000) <= 10);
    // The output device changed: 32 kHz mono now. A resampler kept for 48 kHz stereo would give
    // 1500 Hz (and read the channels wrongly).
    phase = 0;
    // Encoder and decoder are kept from the first stretch. Half a second adds about 22050 decoded
    // samples, so the last 8820 measured below come from the new format alone.
    feedTone(s.get(), dec, 1000, 32000, 1, 0.5, 320, &phase);
    QVERIFY(std::abs(dominantFrequency(tail(dec.left, 8820), kAacSampleRate) - 1000) <= 10);
    phase = 0;
    feedTone(s.get(), dec, 1000, 44100, 2, 0.5, 441, &phase);
    QVERIFY(std::abs(dominantFrequency(tail(dec.left, 8820), kAacSampleRate) - 1000) <= 10);
}

void TestAacEncoder::largeChunkLosesNothing()
{
    State s(aacEncoderCreate());
    QVERIFY(s);
    EldDecoder dec;
    // Two seconds in one call: far beyond the two frames a fixed FIFO would hold.
    long phase = 0;
    // The packet size equals the total of 2.0 * 48000 frames, so the loop in feedTone runs once.
    // At 192 kbit/s the result is about 48000 bytes, which fits its 65536 byte buffer.
    const Run r = feedTone(s.get(), dec, 1000, 48000, 2, 2.0, 96000, &phase);
    // Two seconds are 88200 output samples, or 183.75 units of 480; the lower bound leaves room
    // for what is still held back.
    QVERIFY2(r.units >= 180 && r.units <= 184, qPrintable(QString::number(r.units)));
    QCOMPARE(r.decodedUnits, r.units);
    QVERIFY(std::abs(dominantFrequency(tail(dec.left, 8820), kAacSampleRate) - 1000) <= 10);
}

void TestAacEncoder::oddInput()
{
    State s(aacEncoderCreate());
    QVERIFY(s);
    std::vector<uint8_t> out(65536);
    // Seven bytes are one short of a stereo float frame, which takes eight.
    std::vector<uint8_t> pcm(7, 0);
    int outLen = 0;
    // Each call has one thing wrong: no bytes, no data pointer, a partial frame, a rate of zero,
    // no channels, no encoder. All must return 0, not an error, and produce no output.
    QCOMPARE(aacEncoderEncode(s.get(), pcm.data(), 0, out.data(), &outLen, 48000, 2), 0);
    QCOMPARE(aacEncoderEncode(s.get(), nullptr, 7, out.data(), &outLen, 48000, 2), 0);
    QCOMPARE(aacEncoderEncode(s.get(), pcm.data(), 7, out.data(), &outLen, 48000, 2), 0);  // less than a frame
    QCOMPARE(aacEncoderEncode(s.get(), pcm.data(), 7, out.data(), &outLen, 0, 2), 0);
    QCOMPARE(aacEncoderEncode(s.get(), pcm.data(), 7, out.data(), &outLen, 48000, 0), 0);
    QCOMPARE(aacEncoderEncode(nullptr, pcm.data(), 7, out.data(), &outLen, 48000, 2), 0);
    QCOMPARE(outLen, 0);
    // Output space for nothing: the units are dropped, never written past the end.
    const std::vector<float> t = tone(1000, 44100, 2, 44100);
    QVector<int> units;
    // A second of sound is due as units of about 261 bytes, and none fits the 100 bytes offered.
    // The return value, the length and the list of sizes must all agree that nothing was
    // delivered.
    QCOMPARE(aacEncoderEncode(s.get(), reinterpret_cast<const uint8_t *>(t.data()), int(t.size() * 4), out.data(),
                              &outLen, 44100, 2, 100, &units),
             0);
    QCOMPARE(outLen, 0);
    QVERIFY(units.isEmpty());
}

QTEST_GUILESS_MAIN(TestAacEncoder)
#include "tst_aacencoder.moc"
