// The software encoder for real: x264 through libavcodec, its stream decoded back with
// libavcodec's own H.264 decoder and compared with the source pictures.
#include "mirror/video/ffencoder.h"

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

// One unit of an H.264 byte stream, reduced to what the tests ask about: its kind and how it was
// introduced.
struct Nal
{
    // Low five bits of the unit's first byte. The tests use 1 (slice of a non-IDR picture), 5
    // (slice of an IDR picture), 7 (sequence parameter set) and 8 (picture parameter set).
    int type;
    int startCodeLength;  // 3 or 4
};

// Splits an Annex B byte stream at its start codes (00 00 01 and 00 00 00 01).
std::vector<Nal> splitAnnexB(const uint8_t *data, int size, bool *wellFormed)
{
    // wellFormed speaks only for the start of the buffer: a start code must stand at offset 0.
    // With fewer than four bytes it is false before any byte is read, so an empty buffer is fine.
    std::vector<Nal> nals;
    *wellFormed = size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
    // Searching for the three-byte code finds both forms, since the longer one is the same code
    // after one more zero. H.264 escapes this pattern inside a unit's payload, so a match is a
    // real boundary.
    for (int i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // For 00 00 00 01 65 the match comes at i = 1; the zero at index 0 makes it a
            // four-byte code, and 65 & 1F gives type 5.
            const bool four = i > 0 && data[i - 1] == 0;
            // A start code at the very end has no byte after it to read a type from, so it adds no
            // unit.
            if (i + 3 < size)
                nals.push_back({data[i + 3] & 0x1F, four ? 4 : 3});
            // Together with the loop's own step this moves three bytes on, to the unit's first
            // byte.
            i += 2;
        }
    }
    return nals;
}

std::set<int> typesOf(const std::vector<Nal> &nals)
{
    // Order and repeats are dropped on purpose: callers ask only which kinds of unit occur,
    // however many slices a frame has.
    std::set<int> t;
    for (const Nal &n : nals)
        t.insert(n.type);
    return t;
}

// A desktop-like picture: a soft gradient, panels and a box that moves from frame to frame.
std::vector<uint8_t> makeFrame(int w, int h, int index)
{
    std::vector<uint8_t> f(size_t(w) * h * 4);
    // The box moves 23 pixels right and 11 down per frame and wraps at half the picture, so with
    // its size of one sixth it always lies fully inside. Frame 7 of a 1280x720 picture has it at
    // (161, 77). Width and height must be at least 2, or the modulo divides by zero.
    const int boxX = (index * 23) % (w / 2), boxY = (index * 11) % (h / 2);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            // Neither gradient can overflow a byte: blue runs from 40 to at most 189, green from
            // 60 to at most 179.
            uint8_t b = uint8_t(40 + x * 150 / w), g = uint8_t(60 + y * 120 / h), r = 90;
            if (x > w / 8 && x < w / 3 && y > h / 6 && y < h / 2) {
                b = 230, g = 230, r = 235;  // a window
                // Strokes fill the upper 6 rows of every other 12-row band, and 80 of every 120
                // pixels across.
                if ((y / 12) % 2 == 0 && (x / 40) % 3 != 2 && (y % 12) < 6)
                    b = g = r = 30;  // lines of text-like strokes
            }
            // Painted after the window, so the box covers it where the two overlap.
            if (x >= boxX && x < boxX + w / 6 && y >= boxY && y < boxY + h / 6)
                b = 20, g = 140, r = 220;
            row[x * 4] = b;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = r;
            row[x * 4 + 3] = 255;
        }
    }
    return f;
}

// Compares the decoded luma with the source after swscale has brought the source to the decoded
// size, so it also works for scaled streams. The reference is itself a bicubic conversion, which
// makes this a measure of likeness; exactLumaPsnr is the strict one, for unscaled pictures.
double lumaPsnr(const AVFrame *decoded, const std::vector<uint8_t> &bgra, int srcW, int srcH)
{
    const int w = decoded->width, h = decoded->height;
    SwsContext *sws = sws_getContext(srcW, srcH, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // Only the luma plane is read later, but sws_scale writes all three. Each chroma plane has a
    // quarter of the pixels, plus one row's width to spare.
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w) * h / 4 + w), v(u.size());
    uint8_t *planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {w, w / 2, w / 2};
    const uint8_t *src[1] = {bgra.data()};
    const int srcStride[1] = {srcW * 4};
    sws_scale(sws, src, srcStride, 0, srcH, planes, strides);
    sws_freeContext(sws);
    double sse = 0;
    for (int row = 0; row < h; ++row) {
        // Decoded rows may be padded, so they are stepped by linesize; the reference plane is
        // tight and stepped by its width.
        const uint8_t *a = decoded->data[0] + size_t(row) * decoded->linesize[0];
        const uint8_t *b = y.data() + size_t(row) * w;
        for (int x = 0; x < w; ++x) {
            const double d = double(a[x]) - double(b[x]);
            sse += d * d;
        }
    }
    const double mse = sse / (double(w) * h);
    // Identical planes would divide by zero and get 99 instead. An error of one level in every
    // pixel gives about 48 dB, a mean square error of 20.6 about 35 dB.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Thin lines on a light and a dark ground: a grid of 1-pixel lines every 16 pixels, the colours
// swapped in a 64-pixel checkerboard, the way window borders and small text look.
std::vector<uint8_t> makeLines(int w, int h)
{
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool line = x % 16 == 0 || y % 16 == 0;
            const bool dark = (x / 64 + y / 64) % 2;
            // Pixel (64, 5) lies in a dark square and on a line, so it gets 235; its neighbour
            // (65, 5) is dark ground at 40. All three colours are equal, so the error measured on
            // this picture is one of luma alone.
            const uint8_t v = dark ? (line ? 235 : 40) : (line ? 20 : 200);
            uint8_t *p = f.data() + (size_t(y) * w + x) * 4;
            p[0] = v, p[1] = v, p[2] = v, p[3] = 255;
        }
    }
    return f;
}

// Luma against the BT.601 limited-range formula computed exactly from the source.
double exactLumaPsnr(const AVFrame *decoded, const std::vector<uint8_t> &bgra, int w, int h)
{
    // Nothing is scaled here, so w and h must be both the source's and the decoded picture's size.
    double sse = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = decoded->data[0] + size_t(y) * decoded->linesize[0];
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = bgra.data() + (size_t(y) * w + x) * 4;
            // Pixels are stored blue first, hence p[2] for red. Black gives 16 and white 16 + 219
            // = 235. The value is left unrounded, so even a perfect conversion shows an error of
            // up to half a level.
            const double ref = 16.0 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255.0;
            const double d = double(row[x]) - ref;
            sse += d * d;
        }
    }
    const double mse = sse / (double(w) * h);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// An H.264 decoder set up to give each picture back at once and to refuse damaged data. It owns
// its context, packet and frame; the pictures it hands out belong to the caller, who must free
// them with av_frame_free.
class Decoder
{
public:
    Decoder()
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(codec);
        // Frame threads would hold pictures back, and decode() could then not return one picture
        // for each unit sent.
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Makes the decoder report an error in the stream as a failure instead of concealing it,
        // so a broken stream cannot pass as a slightly worse picture.
        ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
        // A constructor cannot return a result, so tests look at this flag.
        opened = avcodec_open2(ctx, codec, nullptr) == 0;
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    // Sends one access unit; returns the frames that came out (0 or 1 at zero latency).
    int decode(const std::vector<uint8_t> &data, std::vector<AVFrame *> *frames)
    {
        // av_new_packet also allocates the zeroed padding that libavcodec may read past the end of
        // the data; a packet pointing straight into the vector would lack it.
        av_new_packet(pkt, int(data.size()));
        std::memcpy(pkt->data, data.data(), data.size());
        const int sent = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // The negative error code goes back as the result, so a caller that expects exactly 1
        // picture fails on it.
        if (sent < 0)
            return sent;
        int n = 0;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // The clone is a reference of the caller's own; without it the picture would be lost
            // when the one shared frame is reused for the next.
            frames->push_back(av_frame_clone(frame));
            av_frame_unref(frame);
            ++n;
        }
        return n;
    }
    // One encoded frame as the receiver gets it: the stream's header goes before the first.
    int decodeFrame(const uint8_t *header, int headerLen, bool first, const std::vector<uint8_t> &out, int len,
                    std::vector<AVFrame *> *frames)
    {
        // The encoder keeps the parameter sets out of its packets, so the decoder can only start
        // when they precede the first one. Just len bytes of out are taken, because the vector has
        // the full size of the output buffer.
        std::vector<uint8_t> unit;
        if (first)
            unit.assign(header, header + headerLen);
        unit.insert(unit.end(), out.begin(), out.begin() + len);
        return decode(unit, frames);
    }
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    bool opened = false;
};

// Encodes the same picture `frames` times (the stream's header goes with the first) and decodes
// each access unit at once. onPicture gets the frame's number and its decoded picture, which it
// owns from then on. A failed check ends the loop (the caller looks at currentTestFailed()).
void encodeStill(FFEncoder &enc, const std::vector<uint8_t> &picture, int frames,
                 const std::function<void(int, AVFrame *)> &onPicture)
{
    uint8_t header[4096];
    int headerLen = 0;
    enc.getHeader(header, &headerLen);
    Decoder dec;
    // A failed check here returns from this function only, not from the test that called it; that
    // is why callers must ask for the failure themselves.
    QVERIFY(dec.opened);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    for (int i = 0; i < frames; ++i) {
        int len = 0;
        QCOMPARE(enc.encode(picture.data(), out.data(), &len, 0), 0);
        QVERIFY(len > 0);
        std::vector<AVFrame *> pics;
        // Exactly one picture must come out of each packet. This also guards the next line, since
        // front() on an empty vector is undefined.
        QCOMPARE(dec.decodeFrame(header, headerLen, i == 0, out, len, &pics), 1);
        onPicture(i, pics.front());
    }
}

// Eight blocks of flat colour, four across and two down, filling the picture.
const uint8_t kBlockColours[8][3] = {
    // red, green, blue
    {230, 30, 30},  {30, 200, 40},  {40, 40, 220},  {240, 220, 30},
    {40, 210, 220}, {210, 40, 200}, {250, 140, 20}, {128, 128, 128},
};

std::vector<uint8_t> makeColourBlocks(int w, int h)
{
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // At 1920x1080, pixel (1000, 600) is in row 1200 / 1080 = 1 and column 4000 / 1920 =
            // 2, so it takes entry 1 * 4 + 2 = 6, the orange one.
            const uint8_t *c = kBlockColours[(y * 2 / h) * 4 + x * 4 / w];
            uint8_t *p = f.data() + (size_t(y) * w + x) * 4;
            // The table is red first and the pixels blue first, so the outer two swap places.
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    }
    return f;
}

// Mean of a plane over the middle half of a block (block coordinates in fractions of the picture).
double blockMean(const AVFrame *f, int plane, int block)
{
    // In 4:2:0 the chroma planes have half the width and height of the luma plane.
    const int shift = plane ? 1 : 0;
    const int w = f->width >> shift, h = f->height >> shift;
    const int bx = block % 4, by = block / 4;
    // Blocks are a quarter of the width, and the middle half of one runs from 1/16 to 3/16 past
    // its left edge. At width 1920, block 1 covers 480 to 960 and is measured from 600 to 840.
    // Staying off the edges keeps out pixels where scaling or chroma subsampling mixes
    // neighbouring colours.
    const int x0 = (4 * bx + 1) * w / 16, x1 = (4 * bx + 3) * w / 16;
    const int y0 = (4 * by + 1) * h / 8, y1 = (4 * by + 3) * h / 8;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += f->data[plane][size_t(y) * f->linesize[plane] + x];
    return sum / (double(x1 - x0) * (y1 - y0));
}

}  // namespace

// Tests FFEncoder from its bare context settings up to decoded pictures. Functions ending in _data
// supply the rows that the function of the same name is run with, once per row.
class TestFFEncoder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void contextSettings_data();
    void contextSettings();
    void threadCount_data();
    void threadCount();
    void roundTrip_data();
    void roundTrip();
    void slicesWithBothStartCodes_data();
    void slicesWithBothStartCodes();
    void initFailures_data();
    void initFailures();
    void closeAndReinit();
    void thinLinesStaySharp();
    void colourBlocksKeepTheirColour_data();
    void colourBlocksKeepTheirColour();
};

void TestFFEncoder::cleanup()
{
    // The forced processor count is global to the process. QtTest calls this after each row,
    // failed ones included, so a forced count never leaks into the next; 0 returns to real
    // detection.
    av_cpu_force_count(0);
}

void TestFFEncoder::contextSettings_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("highQuality");
    QTest::addColumn<int>("fps");
    QTest::addColumn<qint64>("bitRate");
    QTest::addColumn<int>("rate");  // the frame rate actually used
    QTest::addColumn<qint64>("maxRate");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<float>("qcompress");

    // Without high quality the maximum rate is 0.7 and the buffer 0.5 of the bit rate: 5242880
    // gives 3670016 and 2621440. This row and the 1080p one share a bit rate although their areas
    // differ.
    QTest::newRow("1280x1024 over the area limit, fps 30 capped")
        << 1280 << 1024 << 0 << 30 << qint64(5242880) << 20 << qint64(3670016) << 2621440 << 0.5f;
    // High quality raises both limits to the full bit rate, here 921600 pixels * 5.5 = 5068800. A
    // rate below 20 is kept as it is.
    QTest::newRow("1280x720 high quality, fps 15")
        << 1280 << 720 << 1 << 15 << qint64(5068800) << 15 << qint64(5068800) << 5068800 << 1.0f;
    // 1049088 pixels * 5.5 = 5769984, and 0.7 of that is 4038988.8, of which the fraction must be
    // cut off and not rounded.
    QTest::newRow("1366x768 truncates the limits")
        << 1366 << 768 << 0 << 20 << qint64(5769984) << 20 << qint64(4038988) << 2884992 << 0.5f;
    QTest::newRow("1080p") << 1920 << 1080 << 0 << 25 << qint64(5242880) << 20 << qint64(3670016) << 2621440 << 0.5f;
}

void TestFFEncoder::contextSettings()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, highQuality);
    QFETCH(int, fps);
    QFETCH(qint64, bitRate);
    QFETCH(int, rate);
    QFETCH(qint64, maxRate);
    QFETCH(int, bufferSize);
    QFETCH(float, qcompress);

    QCOMPARE(qint64(FFEncoder::bitRateFor(srcW, srcH)), bitRate);
    // A context without a codec is enough, as only the settings are read and no encoder is opened.
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    FFEncoder::configureContext(ctx, srcW, srcH, srcW & ~1, srcH & ~1, highQuality, fps);
    QCOMPARE(qint64(ctx->bit_rate), bitRate);
    QCOMPARE(ctx->time_base.num, 1);
    QCOMPARE(ctx->time_base.den, rate);
    QCOMPARE(ctx->framerate.num, rate);
    QCOMPARE(ctx->framerate.den, 1);
    // 43200 seconds are 12 hours, or 864000 frames at 20 frames a second; roundTrip relies on this
    // when it expects no second IDR picture.
    QCOMPARE(ctx->gop_size, rate * 43200);
    QCOMPARE(ctx->keyint_min, rate);
    QCOMPARE(qint64(ctx->rc_max_rate), maxRate);
    QCOMPARE(ctx->rc_buffer_size, bufferSize);
    QCOMPARE(ctx->qcompress, qcompress);
    QCOMPARE(ctx->qblur, 0.5f);
    // B pictures need later frames before they can be coded, which would break the rule of one
    // packet per frame.
    QCOMPARE(ctx->max_b_frames, 0);
    QCOMPARE(ctx->refs, 1);
    QCOMPARE(int(ctx->pix_fmt), int(AV_PIX_FMT_YUV420P));
    // Slice threads split a single picture; frame threads would work on several at once and delay
    // the output.
    QCOMPARE(ctx->thread_type, FF_THREAD_SLICE);
    QCOMPARE(ctx->thread_count, av_cpu_count());
    QVERIFY(ctx->flags & AV_CODEC_FLAG_LOW_DELAY);
    // This flag moves the parameter sets out of the packets and into the context's extradata, the
    // arrangement roundTrip checks from outside.
    QVERIFY(ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    QVERIFY(ctx->flags2 & AV_CODEC_FLAG2_FAST);
    avcodec_free_context(&ctx);
}

void TestFFEncoder::threadCount_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cpus");
    // Four sizes share 8 processors and 1080p is repeated with 64, 2 and 1, so a limit tied to
    // either figure would show up.
    QTest::newRow("640x360 on 8") << 640 << 360 << 8;
    QTest::newRow("960x540 on 8") << 960 << 540 << 8;
    QTest::newRow("1280x720 on 8") << 1280 << 720 << 8;
    QTest::newRow("1080p on 8") << 1920 << 1080 << 8;
    QTest::newRow("1080p on 64") << 1920 << 1080 << 64;
    QTest::newRow("1080p on 2") << 1920 << 1080 << 2;
    QTest::newRow("1080p on 1") << 1920 << 1080 << 1;
    QTest::newRow("2160p on 16") << 3840 << 2160 << 16;
}

// One slice thread per processor, whatever the picture's size.
void TestFFEncoder::threadCount()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cpus);
    // Must come before configureContext, which takes the count at the time it is called.
    av_cpu_force_count(cpus);
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    FFEncoder::configureContext(ctx, width, height, width, height, 0, 20);
    QCOMPARE(ctx->thread_count, cpus);
    QCOMPARE(ctx->thread_type, FF_THREAD_SLICE);
    avcodec_free_context(&ctx);
}

void TestFFEncoder::roundTrip_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("boxW");
    QTest::addColumn<int>("boxH");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
    QTest::newRow("720p unscaled") << 1280 << 720 << 1920 << 1080 << 1280 << 720;
    QTest::newRow("1080p in a 1080p box") << 1920 << 1080 << 1920 << 1080 << 1920 << 1080;
    // The height decides: 1080 / 1200 = 0.9, and 1920 * 0.9 = 1728.
    QTest::newRow("1920x1200 to 1728x1080") << 1920 << 1200 << 1920 << 1080 << 1728 << 1080;
    // The box turns with the picture: a portrait source is fitted into 1080x1920, so 1080 / 1200 =
    // 0.9 gives 1080x1728. An unturned box would give a far smaller picture.
    QTest::newRow("portrait 1200x1920") << 1200 << 1920 << 1920 << 1080 << 1080 << 1728;
    QTest::newRow("1366x768 into 1280x720") << 1366 << 768 << 1280 << 720 << 1280 << 720;
    // 4:2:0 needs even sizes, and they are rounded up, so the result is one pixel larger than the
    // source each way.
    QTest::newRow("odd size made even") << 1365 << 767 << 1920 << 1080 << 1366 << 768;
}

void TestFFEncoder::roundTrip()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, boxW);
    QFETCH(int, boxH);
    QFETCH(int, dstW);
    QFETCH(int, dstH);

    FFEncoder enc;
    QCOMPARE(enc.init(srcW, srcH, 0, 20, boxW, boxH), 0);
    QCOMPARE(enc.getDstWidth(), dstW);
    QCOMPARE(enc.getDstHeight(), dstH);
    QCOMPARE(enc.getSrcWidth(), srcW);
    QCOMPARE(enc.getSrcHeight(), srcH);

    uint8_t header[4096];
    int headerLen = 0;
    QCOMPARE(enc.getHeader(header, &headerLen), 0);
    bool wellFormed = false;
    const std::vector<Nal> headerNals = splitAnnexB(header, headerLen, &wellFormed);
    QVERIFY(wellFormed);
    // Exactly these two kinds and nothing else; any other unit in the header fails as well.
    QCOMPARE(typesOf(headerNals), (std::set<int>{7, 8}));

    Decoder dec;
    QVERIFY(dec.opened);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    const int frames = 8;
    int decoded = 0;
    double worstPsnr = 99;
    for (int i = 0; i < frames; ++i) {
        const std::vector<uint8_t> src = makeFrame(srcW, srcH, i);
        int len = 0;
        QCOMPARE(enc.encode(src.data(), out.data(), &len, 0), 0);
        QVERIFY2(len > 0, "zero latency: every frame gives a packet at once");
        QVERIFY(len <= IScreenEncoder::kOutputBufferSize);

        const std::vector<Nal> nals = splitAnnexB(out.data(), len, &wellFormed);
        QVERIFY(wellFormed);
        const std::set<int> types = typesOf(nals);
        QVERIFY2(!types.count(7) && !types.count(8), "parameter sets travel only in the header");
        if (i == 0)
            QVERIFY2(types.count(5), "the first frame is an IDR picture");
        else
            QVERIFY2(!types.count(5), "no further IDR pictures in a 12-hour GOP");

        std::vector<AVFrame *> pics;
        QCOMPARE(dec.decodeFrame(header, headerLen, i == 0, out, len, &pics), 1);
        AVFrame *pic = pics.front();
        QCOMPARE(pic->width, dstW);
        QCOMPARE(pic->height, dstH);
        QVERIFY(pic->pict_type != AV_PICTURE_TYPE_B);
        if (i == 0) {
            QVERIFY(pic->key_frame);
            QCOMPARE(int(pic->pict_type), int(AV_PICTURE_TYPE_I));
        }
        // Keeps the worst of all frames, so a single bad picture cannot hide behind a good
        // average.
        worstPsnr = std::min(worstPsnr, lumaPsnr(pic, src, srcW, srcH));
        ++decoded;
        for (AVFrame *p : pics)
            av_frame_free(&p);
    }
    QCOMPARE(decoded, frames);
    // The decoder's reorder depth: above 0 it would expect pictures out of order and could hold
    // them back.
    QCOMPARE(dec.ctx->has_b_frames, 0);
    qInfo("%dx%d: worst luma PSNR %.1f dB", dstW, dstH, worstPsnr);
    // 35 dB is a root mean square error of about 4.5 levels out of 255.
    QVERIFY2(worstPsnr > 35.0, qPrintable(QString("luma PSNR %1 dB").arg(worstPsnr)));
    QCOMPARE(enc.close(), 0);
}

void TestFFEncoder::slicesWithBothStartCodes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cpus");
    QTest::newRow("1080p on 4") << 1920 << 1080 << 4;
    QTest::newRow("720p on 6") << 1280 << 720 << 6;
    QTest::newRow("640x360 on 4") << 640 << 360 << 4;
}

// One slice per thread and one thread per processor: as many slices in every frame as the
// machine has processors, whatever the picture's size.
void TestFFEncoder::slicesWithBothStartCodes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cpus);
    // Has to be in force before init, because the number of slices follows from the threads the
    // encoder is opened with.
    av_cpu_force_count(cpus);
    FFEncoder enc;
    QCOMPARE(enc.init(width, height, 0, 20, 1920, 1080), 0);
    uint8_t header[4096];
    int headerLen = 0;
    enc.getHeader(header, &headerLen);
    Decoder dec;
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> src = makeFrame(width, height, i);
        int len = 0;
        QCOMPARE(enc.encode(src.data(), out.data(), &len, 0), 0);
        bool wellFormed = false;
        std::vector<Nal> nals = splitAnnexB(out.data(), len, &wellFormed);
        QVERIFY(wellFormed);
        int slices = 0;
        std::set<int> startCodes;
        for (const Nal &n : nals) {
            // Only slices of pictures count; other units a packet may carry must not raise the
            // number.
            if (n.type == 1 || n.type == 5) {
                ++slices;
                startCodes.insert(n.startCodeLength);
            }
        }
        QCOMPARE(slices, cpus);
        // Both lengths must occur within each frame. A reader that looked only for the four-byte
        // code would run several slices together.
        QCOMPARE(startCodes, (std::set<int>{3, 4}));
        std::vector<AVFrame *> pics;
        QCOMPARE(dec.decodeFrame(header, headerLen, i == 0, out, len, &pics), 1);
        for (AVFrame *p : pics)
            av_frame_free(&p);
    }
}

void TestFFEncoder::initFailures_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fps");
    // Each row breaks init in a different way: no such encoder, a picture without pixels, and a
    // frame rate of zero.
    QTest::newRow("encoder missing") << QByteArray("libx264-not-here") << 640 << 480 << 20;
    QTest::newRow("empty picture") << QByteArray("libx264") << 0 << 0 << 20;
    QTest::newRow("no frame rate") << QByteArray("libx264") << 640 << 480 << 0;
}

void TestFFEncoder::initFailures()
{
    QFETCH(QByteArray, codec);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fps);
    FFEncoder enc(codec);
    QVERIFY(enc.init(width, height, 0, fps, 1920, 1080) != 0);
    // What the pipeline may still call after a failed init does nothing harmful.
    uint8_t header[64];
    int headerLen = 0;
    QCOMPARE(enc.getHeader(header, &headerLen), 0);
    QCOMPARE(headerLen, 0);
    std::vector<uint8_t> src(640 * 480 * 4), out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    // Success with a length of 0 means there is nothing to send, so callers must look at the
    // length and not only at the result.
    QCOMPARE(enc.encode(src.data(), out.data(), &len, 0), 0);
    QCOMPARE(len, 0);
    QCOMPARE(enc.close(), 0);
}

void TestFFEncoder::closeAndReinit()
{
    FFEncoder enc;
    QCOMPARE(enc.close(), 0);  // before init
    QCOMPARE(enc.init(640, 480, 0, 20, 1920, 1080), 0);
    QCOMPARE(enc.close(), 0);
    // Closing twice in a row must be as harmless as closing once.
    QCOMPARE(enc.close(), 0);
    int headerLen = 0;
    uint8_t header[4096];
    QCOMPARE(enc.getHeader(header, &headerLen), 0);
    // close also drops the header, so a stale one cannot be sent ahead of a later stream.
    QCOMPARE(headerLen, 0);

    // A new size is a new init on the same object; the stream starts over with an IDR picture.
    QCOMPARE(enc.init(320, 240, 0, 20, 1920, 1080), 0);
    QCOMPARE(enc.getHeader(header, &headerLen), 0);
    QVERIFY(headerLen > 0);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    const std::vector<uint8_t> src = makeFrame(320, 240, 0);
    int len = 0;
    QCOMPARE(enc.encode(src.data(), out.data(), &len, 0), 0);
    bool wellFormed = false;
    QVERIFY(typesOf(splitAnnexB(out.data(), len, &wellFormed)).count(5));
    // A fresh decoder knows nothing of the first stream, so it shows that the new header and
    // packet suffice by themselves.
    Decoder dec;
    std::vector<AVFrame *> pics;
    QCOMPARE(dec.decodeFrame(header, headerLen, true, out, len, &pics), 1);
    QCOMPARE(pics.front()->width, 320);
    for (AVFrame *p : pics)
        av_frame_free(&p);
    // Deleted without close: the destructor frees what init made (LeakSanitizer checks).
}

// A still picture of 1-pixel lines at its own size: after a few frames the stream must carry
// the lines, not a smear of them. A conversion that is not exact at 1:1 (a fast approximate
// scaler) stays near 23 dB whatever the encoder does; an exact one passes 45 dB.
void TestFFEncoder::thinLinesStaySharp()
{
    const int w = 1920, h = 1080;
    FFEncoder enc;
    QCOMPARE(enc.init(w, h, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> src = makeLines(w, h);
    double first = 0, last = 0;
    const int frames = 10;
    // The callback owns every picture and frees it, but measures only the first and the last.
    encodeStill(enc, src, frames, [&](int i, AVFrame *pic) {
        if (i == 0 || i == frames - 1) {
            QCOMPARE(pic->width, w);
            QCOMPARE(pic->height, h);
            (i == 0 ? first : last) = exactLumaPsnr(pic, src, w, h);
        }
        av_frame_free(&pic);
    });
    // The checks in encodeStill and in the callback return only from there, so without this test
    // the figures below could be judged after a broken run.
    if (QTest::currentTestFailed())
        return;
    qInfo("1-pixel lines: luma PSNR %.1f dB on the first frame, %.1f dB on frame %d", first, last, frames);
    QVERIFY2(first > 30.0, qPrintable(QString("first frame %1 dB").arg(first)));
    // The limit lies between the 23 dB of an approximate conversion and the 45 dB of an exact one;
    // 40 dB is a root mean square error of about 2.6 levels.
    QVERIFY2(last > 40.0, qPrintable(QString("frame %1: %2 dB").arg(frames).arg(last)));
    QCOMPARE(enc.close(), 0);
}

void TestFFEncoder::colourBlocksKeepTheirColour_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("boxW");
    QTest::addColumn<int>("boxH");
    QTest::newRow("1080p at its own size") << 1920 << 1080 << 1920 << 1080;
    QTest::newRow("1920x1200 scaled to 1728x1080") << 1920 << 1200 << 1920 << 1080;
    QTest::newRow("1366x768 scaled to 1280x720") << 1366 << 768 << 1280 << 720;
}

// Every block decodes to its own colour in the BT.601 limited-range matrix the stream is
// meant to carry: a swap of the chroma planes, another matrix, full range or chroma landing in
// the wrong place each put some block several steps off.
void TestFFEncoder::colourBlocksKeepTheirColour()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, boxW);
    QFETCH(int, boxH);
    FFEncoder enc;
    QCOMPARE(enc.init(srcW, srcH, 0, 20, boxW, boxH), 0);
    AVFrame *last = nullptr;
    encodeStill(enc, makeColourBlocks(srcW, srcH), 4, [&](int, AVFrame *pic) {
        // Frees the picture before and keeps the new one, so after the loop only the fourth is
        // left. On the first call last is null, which av_frame_free accepts.
        av_frame_free(&last);
        last = pic;
    });
    // Must come before last is used: if a check failed on the first frame it is still null.
    if (QTest::currentTestFailed()) {
        av_frame_free(&last);
        return;
    }
    QCOMPARE(last->width, enc.getDstWidth());
    QCOMPARE(last->height, enc.getDstHeight());
    QCOMPARE(int(last->format), int(AV_PIX_FMT_YUV420P));
    double worst = 0;
    for (int b = 0; b < 8; ++b) {
        const double r = kBlockColours[b][0], g = kBlockColours[b][1], bl = kBlockColours[b][2];
        // Luma, then blue and red difference. Red {230, 30, 30} gives about 93.1, 98.4 and 215.8,
        // so swapped chroma planes would be off by over 100. Grey {128, 128, 128} gives 128 in
        // both chroma planes because their factors add up to zero.
        const double want[3] = {16.0 + (65.481 * r + 128.553 * g + 24.966 * bl) / 255.0,
                                128.0 + (-37.797 * r - 74.203 * g + 112.0 * bl) / 255.0,
                                128.0 + (112.0 * r - 93.786 * g - 18.214 * bl) / 255.0};
        for (int plane = 0; plane < 3; ++plane) {
            const double got = blockMean(last, plane, b);
            worst = std::max(worst, std::abs(got - want[plane]));
            // Three levels leave room for rounding and the encoder's losses on flat colour. The
            // message names the plane by its letter in YUV.
            QVERIFY2(std::abs(got - want[plane]) <= 3.0, qPrintable(QString("block %1 plane %2: %3, want %4")
                                                                        .arg(b)
                                                                        .arg("YUV"[plane])
                                                                        .arg(got, 0, 'f', 1)
                                                                        .arg(want[plane], 0, 'f', 1)));
        }
    }
    qInfo("%dx%d: block means at most %.2f off", last->width, last->height, worst);
    av_frame_free(&last);
    QCOMPARE(enc.close(), 0);
}

// Supplies main() with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFFEncoder)
#include "tst_ffencoder.moc"
