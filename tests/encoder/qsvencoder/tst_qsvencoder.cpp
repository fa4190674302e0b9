// The hardware encoder's rules against a scripted Media SDK runtime, and the real runtime on
// this machine (which answers "not available" without a render node).
#include "tests/support/logcapture.h"
#include "encoder/core/encodersize.h"
#include "encoder/core/libmfxruntime.h"
#include "encoder/core/qsvencoder.h"
#include "encoder/core/qsvencoderimpl.h"
#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"

#include <QMutex>
#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace QsLogging;

namespace {

using CollectingDestination = LogCapture;

// One scripted answer to an asynchronous call. Status and sync point are set apart from each other
// because a warning may come with a frame (sync point given) or without one (null), and the
// encoder has to tell the two cases apart.
struct Step
{
    mfxStatus status = MFX_ERR_NONE;
    bool syncPoint = true;
};

// What the scripted runtime was asked and how it answers.
struct FakeState
{
    mfxStatus openStatus = MFX_ERR_NONE;
    // The union's first member lists the minor number before the major one, so this is version
    // 1.35.
    mfxVersion version{{35, 1}};
    bool rejectRgb4 = false;
    bool rejectNv12 = false;
    mfxU16 encSuggested = 2;
    mfxU16 vppInSuggested = 2;
    mfxU16 vppOutSuggested = 3;
    // Handed to the encoder by encodeGetVideoParam(); it has to leave room for payloadOffset plus
    // the payload, or the fake answers that the buffer is too small.
    mfxU16 bufferSizeInKB = 64;
    std::vector<uint8_t> sps{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F};
    std::vector<uint8_t> pps{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    std::vector<uint8_t> payload{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21};
    // Not zero by default, so an encoder that copied from the start of the bitstream instead of
    // from DataOffset would return the wrong bytes.
    mfxU32 payloadOffset = 5;  // where in the bitstream the runtime puts its output
    // Steps are taken from the front, one for each call; once the queue is empty every further
    // call gets encodeDefault. The VPP pair below works the same way.
    std::deque<Step> encodeScript;
    Step encodeDefault;
    std::deque<Step> vppScript;
    Step vppDefault;
    mfxStatus syncStatus = MFX_ERR_NONE;

    int opens = 0, closes = 0, encodeCloses = 0, vppCloses = 0, vppInits = 0, sleeps = 0;
    int encodeCalls = 0, vppCalls = 0;
    std::vector<mfxU32> queriedFourCC;
    mfxVideoParam encInit{};
    mfxVideoParam vppInit{};
    mfxU32 vppExtSize = 0, vppExtId = 0, vppNumAlg = 0;
    std::vector<mfxU32> vppAlgs;
    mfxU32 spsExtSize = 0;
    mfxU32 lastSyncWait = 0;
    // These point at surfaces owned by the caller of the runtime, so a test may read through them
    // only while its encoder is still open.
    mfxFrameSurface1 *lastEncodeSurface = nullptr;
    mfxFrameSurface1 *lastVppIn = nullptr;
    mfxFrameSurface1 *lastVppOut = nullptr;
    std::vector<uint8_t> encodedPixels;  // the first rows of the surface handed to the encoder
};

// Answers the encoder from the shared FakeState and records what it was asked. The state lives
// outside the runtime, so a test can change answers between calls and still read the counters
// after the encoder has destroyed its runtime.
class FakeRuntime : public MfxRuntime
{
public:
    explicit FakeRuntime(std::shared_ptr<FakeState> s) : st(std::move(s)) {}

    mfxStatus open(mfxIMPL, mfxVersion *) override
    {
        ++st->opens;
        return st->openStatus;
    }
    mfxStatus queryVersion(mfxVersion *v) override
    {
        *v = st->version;
        return MFX_ERR_NONE;
    }
    void close() override { ++st->closes; }
    mfxStatus encodeQuery(mfxVideoParam *in, mfxVideoParam *) override
    {
        const mfxU32 fourcc = in->mfx.FrameInfo.FourCC;
        st->queriedFourCC.push_back(fourcc);
        // The format is recorded before it is refused, so queriedFourCC shows the failed attempts
        // too, in the order they were made.
        if ((fourcc == MFX_FOURCC_RGB4 && st->rejectRgb4) || (fourcc == MFX_FOURCC_NV12 && st->rejectNv12))
            return MFX_ERR_UNSUPPORTED;
        return MFX_ERR_NONE;
    }
    mfxStatus encodeQueryIOSurf(mfxVideoParam *, mfxFrameAllocRequest *r) override
    {
        r->NumFrameSuggested = r->NumFrameMin = st->encSuggested;
        return MFX_ERR_NONE;
    }
    mfxStatus encodeInit(mfxVideoParam *par) override
    {
        st->encInit = *par;
        return MFX_ERR_NONE;
    }
    // Insists on exactly one attached SPS/PPS buffer. On entry its size fields give the room
    // available, on return the bytes used. The rest of the answer comes from encodeInit(), which
    // therefore has to run first.
    mfxStatus encodeGetVideoParam(mfxVideoParam *par) override
    {
        if (par->NumExtParam != 1 || par->ExtParam[0]->BufferId != MFX_EXTBUFF_CODING_OPTION_SPSPPS)
            return MFX_ERR_UNSUPPORTED;
        st->spsExtSize = par->ExtParam[0]->BufferSz;
        auto *x = reinterpret_cast<mfxExtCodingOptionSPSPPS *>(par->ExtParam[0]);
        if (x->SPSBufSize < st->sps.size() || x->PPSBufSize < st->pps.size())
            return MFX_ERR_NOT_ENOUGH_BUFFER;
        std::memcpy(x->SPSBuffer, st->sps.data(), st->sps.size());
        std::memcpy(x->PPSBuffer, st->pps.data(), st->pps.size());
        x->SPSBufSize = static_cast<mfxU16>(st->sps.size());
        x->PPSBufSize = static_cast<mfxU16>(st->pps.size());
        par->mfx = st->encInit.mfx;
        par->mfx.BufferSizeInKB = st->bufferSizeInKB;
        return MFX_ERR_NONE;
    }
    mfxStatus encodeFrameAsync(mfxEncodeCtrl *, mfxFrameSurface1 *s, mfxBitstream *bs, mfxSyncPoint *syncp) override
    {
        ++st->encodeCalls;
        // Recorded before the step is chosen, so refused and busy calls leave their surface here
        // too.
        st->lastEncodeSurface = s;
        Step step = st->encodeDefault;
        if (!st->encodeScript.empty()) {
            step = st->encodeScript.front();
            st->encodeScript.pop_front();
        }
        *syncp = step.syncPoint ? reinterpret_cast<mfxSyncPoint>(&st) : nullptr;
        // Errors are negative and warnings positive, so a warning that comes with a sync point
        // still produces output, while a busy answer without one leaves the bitstream untouched.
        if (step.status >= MFX_ERR_NONE && step.syncPoint) {
            // The row pitch is split over two 16-bit fields; the upper half matters from 65536
            // bytes a row.
            const mfxU32 pitch = (mfxU32(s->Data.PitchHigh) << 16) | s->Data.PitchLow;
            const mfxU32 rows = s->Info.CropH < 2 ? s->Info.CropH : 2;
            st->encodedPixels.clear();
            // Only RGB4 surfaces have their pixels kept, two rows at most. That is enough to show
            // whether the second row starts at the pitch.
            if (s->Info.FourCC == MFX_FOURCC_RGB4)
                st->encodedPixels.assign(s->Data.B, s->Data.B + pitch * rows);
            if (bs->MaxLength < st->payloadOffset + st->payload.size())
                return MFX_ERR_NOT_ENOUGH_BUFFER;
            bs->DataOffset = st->payloadOffset;
            std::memcpy(bs->Data + bs->DataOffset, st->payload.data(), st->payload.size());
            bs->DataLength = static_cast<mfxU32>(st->payload.size());
        }
        return step.status;
    }
    mfxStatus encodeClose() override
    {
        ++st->encodeCloses;
        return MFX_ERR_NONE;
    }
    mfxStatus vppQueryIOSurf(mfxVideoParam *, mfxFrameAllocRequest r[2]) override
    {
        r[0].NumFrameSuggested = st->vppInSuggested;
        r[1].NumFrameSuggested = st->vppOutSuggested;
        return MFX_ERR_NONE;
    }
    mfxStatus vppInit(mfxVideoParam *par) override
    {
        ++st->vppInits;
        st->vppInit = *par;
        if (par->NumExtParam == 1) {
            st->vppExtId = par->ExtParam[0]->BufferId;
            st->vppExtSize = par->ExtParam[0]->BufferSz;
            auto *x = reinterpret_cast<mfxExtVPPDoNotUse *>(par->ExtParam[0]);
            st->vppNumAlg = x->NumAlg;
            // The list is copied now because the caller's buffer need not outlive this call.
            st->vppAlgs.assign(x->AlgList, x->AlgList + x->NumAlg);
        }
        // The saved copy would otherwise keep a pointer to the caller's parameter array, which may
        // be gone when the test looks at it.
        st->vppInit.ExtParam = nullptr;
        return MFX_ERR_NONE;
    }
    // Converts no pixels: the output surface stays as it was, so VPP tests check which surfaces
    // are passed on and not the converted picture.
    mfxStatus vppRunFrameAsync(mfxFrameSurface1 *in, mfxFrameSurface1 *out, mfxExtVppAuxData *,
                               mfxSyncPoint *syncp) override
    {
        ++st->vppCalls;
        st->lastVppIn = in;
        st->lastVppOut = out;
        Step step = st->vppDefault;
        if (!st->vppScript.empty()) {
            step = st->vppScript.front();
            st->vppScript.pop_front();
        }
        *syncp = step.syncPoint ? reinterpret_cast<mfxSyncPoint>(&st) : nullptr;
        return step.status;
    }
    mfxStatus vppClose() override
    {
        ++st->vppCloses;
        return MFX_ERR_NONE;
    }
    // Records the wait asked for and answers at once, so a scripted timeout costs no time.
    mfxStatus syncOperation(mfxSyncPoint, mfxU32 waitMs) override
    {
        st->lastSyncWait = waitMs;
        return st->syncStatus;
    }
    // Only counted, which lets the tests run through every busy retry without waiting.
    void sleepMs(unsigned) override { ++st->sleeps; }

    std::shared_ptr<FakeState> st;
};

// The factory holds the state by shared pointer and gives the same one to each runtime it makes.
// Counters thus add up over the availability probe's session and over all encoders of a test,
// which is why several tests compare opens with closes instead of expecting a fixed number.
std::shared_ptr<FakeState> installFake()
{
    auto state = std::make_shared<FakeState>();
    setMfxRuntimeFactory([state] { return std::make_unique<FakeRuntime>(state); });
    return state;
}

// Makes a picture of four bytes a pixel whose rows can be told apart. With i * 7 alone the bytes
// repeat every 256, and a 2560 wide row is 10240 bytes, a multiple of that, so all its rows would
// be equal. The quotient shifts them: row 0 starts with 0, row 1 with 10240 / 4093 = 2.
std::vector<uint8_t> testFrame(int w, int h)
{
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 7 + i / 4093);
    return f;
}

}  // namespace

// Qt Test runs the private slots in the order declared here, each one once for every row of its
// _data slot. Tests share the log capture and the process-wide runtime factory, and cleanup() puts
// both back after each run.
class TestQsvEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void outputSize_data();
    void outputSize();
    void bitRate_data();
    void bitRate();
    void encoderParameters_data();
    void encoderParameters();
    void rejectedRgb4SwitchesToNv12AtTheSameSize();
    void rejectedNv12FailsInit();
    void probe_data();
    void probe();
    void header();
    void encodeCopiesRowsAndOutput();
    void vppPathEncodesTheVppOutput();
    void oversizedFrameIsDropped();
    void noFreeSurface_data();
    void noFreeSurface();
    void busyDeviceIsRetried();
    void busyForeverGivesUp();
    void encodeOutcomes_data();
    void encodeOutcomes();
    void closeReleasesEverything();
    void renderNodeChoice();
    void realRuntimeOnANodeThatIsNoGpu();
    void realRuntimeWithoutRenderNode();
    void realHardwareRoundTrip();

private:
    CollectingDestination *m_log = nullptr;
};

void TestQsvEncoder::initTestCase()
{
    m_log = installLogCapture();
}

void TestQsvEncoder::cleanup()
{
    // Drops the fake and the test's hold on its state. realRuntimeWithoutRenderNode() and
    // realHardwareRoundTrip() install no factory of their own and would otherwise meet the fake of
    // an earlier test.
    setMfxRuntimeFactory({});
    // Lines logged by one test must not satisfy or upset the log checks of the next.
    m_log->take();
}

void TestQsvEncoder::outputSize_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("boxW");
    QTest::addColumn<int>("boxH");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
    QTest::newRow("equal areas are not scaled") << 1920 << 1080 << 1920 << 1080 << 1920 << 1080;
    QTest::newRow("smaller is not scaled") << 1280 << 720 << 1920 << 1080 << 1280 << 720;
    // The height limits here: 2560 x 1080 / 1600 = 1728.
    QTest::newRow("2560x1600") << 2560 << 1600 << 1920 << 1080 << 1728 << 1080;
    // Exact arithmetic gives 1920 x 1080 / 1200 = 1728; the row pins the 1727 that truncation
    // leaves, and encoderParameters_data() counts on the same width.
    QTest::newRow("1920x1200 truncates") << 1920 << 1200 << 1920 << 1080 << 1727 << 1080;
    // The width limits here: 768 x 1280 / 1366 is about 719.7, cut to 719.
    QTest::newRow("1366x768 into 1280x720") << 1366 << 768 << 1280 << 720 << 1280 << 719;
    QTest::newRow("portrait fits the box") << 1080 << 1920 << 1920 << 1080 << 1080 << 1920;
    // For a portrait source the box is used as 1080 x 1920, so the width limits and the height
    // comes out as 1727.
    QTest::newRow("portrait turns the box") << 1200 << 1920 << 1920 << 1080 << 1080 << 1727;
    // Both areas are 2073600, so the picture stays as it is although it is wider than the box:
    // area decides whether to scale, not the single sides.
    QTest::newRow("wider than box, same area") << 2560 << 810 << 1920 << 1080 << 2560 << 810;
    QTest::newRow("3840x2160") << 3840 << 2160 << 1920 << 1080 << 1920 << 1080;
    QTest::newRow("empty box keeps the source") << 800 << 600 << 0 << 0 << 800 << 600;
    // A receiver's box is taken as it is: areas compared in 64 bits, never scaled up.
    QTest::newRow("largest box keeps the source") << 3840 << 2160 << 0x7FFFFFFF << 0x7FFFFFFF << 3840 << 2160;
    // The box's area of 500000 is below the source's 2073600, so it scales; height 5 gives 1920 x
    // 5 / 1080 = 8.9, cut to 8.
    QTest::newRow("box far wider than high") << 1920 << 1080 << 100000 << 5 << 8 << 5;
}

void TestQsvEncoder::outputSize()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, boxW);
    QFETCH(int, boxH);
    QFETCH(int, dstW);
    QFETCH(int, dstH);
    const encodersize::Size s = encodersize::scaledOutputSize(srcW, srcH, boxW, boxH);
    QCOMPARE(s.width, dstW);
    QCOMPARE(s.height, dstH);
}

void TestQsvEncoder::bitRate_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("bitRate");
    // At 5.5 bits a pixel this size would come to 11404800; the row expects the flat 5 x 1024 x
    // 1024 of large pictures instead.
    QTest::newRow("1080p25") << 1920 << 1080 << 1920 << 1080 << 25 << 5242880;
    // 1280 x 720 x 5.5 = 5068800. One frame a second more, in the next row, moves the factor to
    // 8.5 and the rate to 7833600, so these two rows fix the boundary at 30.
    QTest::newRow("720p30 stays low") << 1280 << 720 << 1280 << 720 << 30 << 5068800;
    QTest::newRow("720p31 goes high") << 1280 << 720 << 1280 << 720 << 31 << 7833600;
    QTest::newRow("1080p31") << 1920 << 1080 << 1920 << 1080 << 31 << 10485760;
    // Only 20 frames a second, yet the high flat rate applies because of the output size.
    QTest::newRow("big output goes high") << 2560 << 1600 << 2560 << 1600 << 20 << 10485760;
    // By pixels this would be 1280 x 1024 x 5.5 = 7208960; the flat rate expected here is lower,
    // so passing the area limit can reduce the rate.
    QTest::newRow("1280x1024 over the area limit") << 1280 << 1024 << 1280 << 1024 << 20 << 5242880;
}

void TestQsvEncoder::bitRate()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, dstW);
    QFETCH(int, dstH);
    QFETCH(int, fps);
    QFETCH(int, bitRate);
    QCOMPARE(QSVEncoder::targetBitRate(srcW, srcH, dstW, dstH, fps), bitRate);
}

void TestQsvEncoder::encoderParameters_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("boxW");
    QTest::addColumn<int>("boxH");
    QTest::addColumn<int>("fps");
    QTest::addColumn<bool>("vpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cropW");
    QTest::addColumn<int>("cropH");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("dstW");  // what the getters report
    QTest::addColumn<int>("dstH");

    // Without VPP the surface sides go up to the next multiple of 16 (1080 to 1088) while the crop
    // keeps the picture's size. The rate in kbps is the bit rate divided by 1000 and cut: 5242880
    // gives 5242.
    QTest::newRow("1080p25 direct RGB4") << 1920 << 1080 << 1920 << 1080 << 25 << false << 1920 << 1088 << 1920 << 1080
                                         << 5242 << 1920 << 1080;
    // 1365 becomes 1376 and 767 becomes 768, and the odd crop is kept. The rate is 1365 x 767 x
    // 5.5 / 1000 = 5758.
    QTest::newRow("odd size direct RGB4")
        << 1365 << 767 << 1920 << 1080 << 20 << false << 1376 << 768 << 1365 << 767 << 5758 << 1365 << 767;
    QTest::newRow("720p31 direct") << 1280 << 720 << 1920 << 1080 << 31 << false << 1280 << 720 << 1280 << 720 << 7833
                                   << 1280 << 720;
    // 1280 x 719: the crop is made even and stays at the output width.
    QTest::newRow("1366x768 scaled through VPP")
        << 1366 << 768 << 1280 << 720 << 25 << true << 1280 << 720 << 1280 << 720 << 5769 << 1280 << 719;
    // The getters go on reporting 1727, while the crop is made even at 1728, which is already 27 x
    // 64.
    QTest::newRow("1920x1200 scaled, width padded to 64")
        << 1920 << 1200 << 1920 << 1080 << 20 << true << 1728 << 1088 << 1728 << 1080 << 5242 << 1727 << 1080;
}

void TestQsvEncoder::encoderParameters()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, boxW);
    QFETCH(int, boxH);
    QFETCH(int, fps);
    QFETCH(bool, vpp);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cropW);
    QFETCH(int, cropH);
    QFETCH(int, kbps);
    QFETCH(int, dstW);
    QFETCH(int, dstH);

    auto st = installFake();
    QSVEncoder enc;
    QCOMPARE(enc.init(srcW, srcH, 0, fps, boxW, boxH), 0);
    QCOMPARE(enc.getDstWidth(), dstW);
    QCOMPARE(enc.getDstHeight(), dstH);
    QCOMPARE(enc.getSrcWidth(), srcW);

    // From here on the checks read what the encoder passed to encodeInit(), not what the fake
    // answered.
    const mfxVideoParam &p = st->encInit;
    const mfxFrameInfo &fi = p.mfx.FrameInfo;
    QCOMPARE(int(p.AsyncDepth), 1);
    QCOMPARE(p.mfx.CodecId, mfxU32(MFX_CODEC_AVC));
    QCOMPARE(int(p.mfx.TargetUsage), 7);
    QCOMPARE(int(p.mfx.GopRefDist), 1);
    QCOMPARE(int(p.mfx.GopOptFlag), int(MFX_GOP_STRICT));
    QCOMPARE(int(p.mfx.RateControlMethod), int(MFX_RATECONTROL_VBR));
    QCOMPARE(int(p.mfx.TargetKbps), kbps);
    QCOMPARE(int(p.mfx.NumSlice), 1);
    QCOMPARE(int(p.mfx.NumRefFrame), 1);
    QCOMPARE(int(p.IOPattern), int(MFX_IOPATTERN_IN_SYSTEM_MEMORY));
    QCOMPARE(fi.FourCC, mfxU32(vpp ? MFX_FOURCC_NV12 : MFX_FOURCC_RGB4));
    QCOMPARE(int(fi.ChromaFormat), vpp ? 1 : 3);
    QCOMPARE(int(fi.PicStruct), 1);
    QCOMPARE(int(fi.Width), width);
    QCOMPARE(int(fi.Height), height);
    QCOMPARE(int(fi.CropX), 0);
    QCOMPARE(int(fi.CropY), 0);
    QCOMPARE(int(fi.CropW), cropW);
    QCOMPARE(int(fi.CropH), cropH);
    QCOMPARE(int(fi.FrameRateExtN), fps);
    QCOMPARE(int(fi.FrameRateExtD), 1);
    // The runtime learns the kind and length of an attached buffer from its header alone, so the
    // size has to be that of the whole structure.
    QCOMPARE(st->spsExtSize, mfxU32(sizeof(mfxExtCodingOptionSPSPPS)));

    QCOMPARE(st->vppInits, vpp ? 1 : 0);
    if (vpp) {
        const mfxVideoParam &v = st->vppInit;
        QCOMPARE(int(v.IOPattern), int(MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY));
        QCOMPARE(v.vpp.In.FourCC, mfxU32(MFX_FOURCC_RGB4));
        QCOMPARE(int(v.vpp.In.CropW), srcW);
        QCOMPARE(int(v.vpp.In.CropH), srcH);
        QCOMPARE(int(v.vpp.In.Width), encodersize::alignUp(srcW, 64));
        QCOMPARE(int(v.vpp.In.Height), encodersize::alignUp(srcH, 16));
        // The input side's rate is expected to be 60 in both VPP rows, whose own rates are 25 and
        // 20; only the encoder gets the caller's rate.
        QCOMPARE(int(v.vpp.In.FrameRateExtN), 60);
        QCOMPARE(v.vpp.Out.FourCC, mfxU32(MFX_FOURCC_NV12));
        QCOMPARE(int(v.vpp.Out.CropW), cropW);
        QCOMPARE(int(v.vpp.Out.CropH), cropH);
        QCOMPARE(int(v.vpp.Out.Width), width);
        QCOMPARE(int(v.vpp.Out.Height), height);
        QCOMPARE(st->vppExtId, mfxU32(MFX_EXTBUFF_VPP_DONOTUSE));
        QCOMPARE(st->vppExtSize, mfxU32(sizeof(mfxExtVPPDoNotUse)));
        const std::vector<mfxU32> algs{MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS, MFX_EXTBUFF_VPP_DETAIL,
                                       MFX_EXTBUFF_VPP_PROCAMP};
        // Compares order as well as content; the list names the filters the VPP is told to leave
        // out.
        QCOMPARE(st->vppAlgs, algs);
    }
    const QStringList log = m_log->take();
    QVERIFY2(!log.filter(" Init encoder result: ").isEmpty(), qPrintable(log.join('\n')));
    // A picture scaled through the VPP uses NV12 from the start; the message belongs to the
    // fallback after a refused RGB4 only.
    QVERIFY(log.filter(" switch to nv12").isEmpty());
    QCOMPARE(enc.close(), 0);
}

// When the encoder refuses RGB4, the VPP is brought in purely to convert the format. Input and
// output crops therefore both stay 1280 x 720, and a frame has to pass through the VPP before it
// is encoded.
void TestQsvEncoder::rejectedRgb4SwitchesToNv12AtTheSameSize()
{
    auto st = installFake();
    st->rejectRgb4 = true;
    QSVEncoder enc;
    QCOMPARE(enc.init(1280, 720, 0, 20, 1920, 1080), 0);
    // RGB4 is asked for first, and NV12 only after its refusal.
    QCOMPARE(st->queriedFourCC, (std::vector<mfxU32>{MFX_FOURCC_RGB4, MFX_FOURCC_NV12}));
    QCOMPARE(st->vppInits, 1);
    QCOMPARE(int(st->vppInit.vpp.In.CropW), 1280);
    QCOMPARE(int(st->vppInit.vpp.Out.CropW), 1280);
    QCOMPARE(int(st->vppInit.vpp.Out.CropH), 720);
    QCOMPARE(st->encInit.mfx.FrameInfo.FourCC, mfxU32(MFX_FOURCC_NV12));
    QVERIFY(!m_log->take().filter(" switch to nv12").isEmpty());

    const std::vector<uint8_t> frame = testFrame(1280, 720);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(st->vppCalls, 1);
    QCOMPARE(len, int(st->payload.size()));
}

void TestQsvEncoder::rejectedNv12FailsInit()
{
    auto st = installFake();
    st->rejectRgb4 = true;
    st->rejectNv12 = true;
    QSVEncoder enc;
    // With both formats refused, init() hands the runtime's own error code back to the caller.
    QCOMPARE(enc.init(1280, 720, 0, 20, 1920, 1080), int(MFX_ERR_UNSUPPORTED));
    QVERIFY(!m_log->take().filter(" Init encoder failed.").isEmpty());
    // Closing an encoder whose init failed is allowed and succeeds.
    QCOMPARE(enc.close(), 0);
    QCOMPARE(st->opens, st->closes);  // the probe's session and the encoder's are both closed
}

void TestQsvEncoder::probe_data()
{
    QTest::addColumn<int>("openStatus");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("answer");
    QTest::newRow("session opens") << int(MFX_ERR_NONE) << 1 << 35 << 1;
    QTest::newRow("no hardware") << int(MFX_ERR_UNSUPPORTED) << 0 << 0 << 0;
    // Together with the next row this fixes 1.26 as the lowest version accepted, even though the
    // session itself opens.
    QTest::newRow("1.25 is never used") << int(MFX_ERR_NONE) << 1 << 25 << 0;
    QTest::newRow("1.26 is") << int(MFX_ERR_NONE) << 1 << 26 << 1;
}

// The rows expect different answers from a question that is asked once and then remembered, so
// they pass only if installing another factory makes isHardwareEncoderAvailable() forget its last
// answer.
void TestQsvEncoder::probe()
{
    QFETCH(int, openStatus);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, answer);
    auto st = installFake();
    st->openStatus = mfxStatus(openStatus);
    st->version.Major = mfxU16(major);
    st->version.Minor = mfxU16(minor);
    QCOMPARE(isHardwareEncoderAvailable(), answer);
    QCOMPARE(st->opens, 1);
    // A session that failed to open is closed as well, as the "no hardware" row shows.
    QCOMPARE(st->closes, 1);
    // Asked once per run.
    QCOMPARE(isHardwareEncoderAvailable(), answer);
    // Still one open: the second answer came from memory and not from a new session.
    QCOMPARE(st->opens, 1);
    const QStringList log = m_log->take();
    if (openStatus == MFX_ERR_NONE)
        QVERIFY2(!log.filter(QRegularExpression("dx1: .*" + QString::number(major) + ".*" + QString::number(minor)))
                      .isEmpty(),
                 qPrintable(log.join('\n')));
}

void TestQsvEncoder::header()
{
    auto st = installFake();
    QSVEncoder enc;
    QCOMPARE(enc.init(640, 480, 0, 20, 1920, 1080), 0);
    uint8_t buf[256] = {};
    int len = 0;
    QCOMPARE(enc.getHeader(buf, &len), 0);
    // The header is the SPS followed directly by the PPS, 8 + 8 bytes here, each with its start
    // code.
    std::vector<uint8_t> expected = st->sps;
    expected.insert(expected.end(), st->pps.begin(), st->pps.end());
    QCOMPARE(std::vector<uint8_t>(buf, buf + len), expected);
    QCOMPARE(enc.getHeader(nullptr, &len), 0);  // a missing buffer is ignored
    enc.close();
    // Zeroed first, so the check below would notice if getHeader() still handed out the closed
    // encoder's header.
    len = 0;
    QCOMPARE(enc.getHeader(buf, &len), 0);
    QCOMPARE(len, 0);
}

void TestQsvEncoder::encodeCopiesRowsAndOutput()
{
    auto st = installFake();
    QSVEncoder enc;
    const int w = 100, h = 20;  // the surface is 112 wide: rows must land at the pitch
    QCOMPARE(enc.init(w, h, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(w, h);
    // The filler 0xEE does not occur in the payload, so bytes left uncopied would show in the
    // comparison.
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize, 0xEE);
    int len = 0;
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 1), 0);
    QCOMPARE(len, int(st->payload.size()));
    QCOMPARE(std::vector<uint8_t>(out.begin(), out.begin() + len), st->payload);
    QCOMPARE(st->lastSyncWait, QSVEncoderImpl::kSyncWaitMs);

    const mfxFrameSurface1 *s = st->lastEncodeSurface;
    QVERIFY(s);
    const size_t pitch = s->Data.PitchLow;
    // A source row is 400 bytes and a surface row 448. Copying the frame as one block would put
    // the second row 48 bytes too early.
    QCOMPARE(pitch, size_t(112 * 4));
    QCOMPARE(st->encodedPixels.size(), 2 * pitch);
    for (int row = 0; row < 2; ++row)
        QVERIFY(std::memcmp(st->encodedPixels.data() + row * pitch, frame.data() + row * w * 4, w * 4) == 0);

    // The bitstream is emptied after each frame, so the next one does not repeat it.
    len = 0;
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(len, int(st->payload.size()));
}

void TestQsvEncoder::vppPathEncodesTheVppOutput()
{
    auto st = installFake();
    QSVEncoder enc;
    QCOMPARE(enc.init(2560, 1600, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(2560, 1600);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(st->vppCalls, 1);
    QVERIFY(st->lastVppIn && st->lastVppOut);
    // The encoder has to be given the very surface the VPP wrote to, not a copy or the RGB4 input.
    QCOMPARE(st->lastEncodeSurface, st->lastVppOut);
    QCOMPARE(st->lastVppIn->Info.FourCC, mfxU32(MFX_FOURCC_RGB4));
    QCOMPARE(st->lastVppOut->Info.FourCC, mfxU32(MFX_FOURCC_NV12));
    // The last source row reached the VPP's input surface.
    const mfxFrameSurface1 *in = st->lastVppIn;
    // Row 1599 is the last of 1600; a copy that stopped at the output height of 1080 would fail
    // here.
    QVERIFY(std::memcmp(in->Data.B + size_t(1599) * in->Data.PitchLow, frame.data() + size_t(1599) * 2560 * 4, 2560 * 4)
            == 0);
    QCOMPARE(len, int(st->payload.size()));
}

void TestQsvEncoder::oversizedFrameIsDropped()
{
    auto st = installFake();
    // Makes the bitstream buffer large enough for the oversized payload. The fake would otherwise
    // refuse it with an error, and the test would never reach the encoder's own check against the
    // caller's buffer.
    st->bufferSizeInKB = 3000;
    st->payloadOffset = 0;
    const std::vector<uint8_t> normal = st->payload;
    // One byte more than the caller's buffer holds, the smallest size that must be dropped.
    st->payload.assign(IScreenEncoder::kOutputBufferSize + 1, 0x5A);
    QSVEncoder enc;
    QCOMPARE(enc.init(320, 240, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(320, 240);
    // Exactly the caller's buffer: an overrun would show under the sanitizers.
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    // A dropped frame is a success with length 0, not an error.
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(len, 0);
    st->payload = normal;
    // The next frame of normal size has to come out whole, so the drop leaves nothing behind in
    // the bitstream.
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(len, int(normal.size()));
}

void TestQsvEncoder::noFreeSurface_data()
{
    QTest::addColumn<bool>("vpp");
    QTest::addColumn<bool>("lockVppInput");
    QTest::newRow("direct, encoder surfaces held") << false << false;
    QTest::newRow("vpp, input surfaces held") << true << true;
    QTest::newRow("vpp, encoder surfaces held") << true << false;
}

// Drives QSVEncoderImpl directly, marking one more surface as held after each frame, until no free
// one is left and encodeFrame() has to answer MFX_ERR_MEMORY_ALLOC.
void TestQsvEncoder::noFreeSurface()
{
    QFETCH(bool, vpp);
    QFETCH(bool, lockVppInput);
    auto st = installFake();
    QSVEncoderImpl impl;
    QSVEncoderParams p;
    p.srcWidth = 64;
    p.srcHeight = 64;
    // Halving the size together with NV12 brings in the VPP; equal sizes with RGB4 go straight to
    // the encoder.
    p.dstWidth = vpp ? 32 : 64;
    p.dstHeight = vpp ? 32 : 64;
    p.targetKbps = 1000;
    p.frameRateN = 20;
    p.fourCC = vpp ? MFX_FOURCC_NV12 : MFX_FOURCC_RGB4;
    int direct = 0;
    QCOMPARE(impl.initEncoder(p, &direct), MFX_ERR_NONE);
    QCOMPARE(direct, 1);
    QCOMPARE(impl.usesVpp(), vpp);

    // Hold every surface of the chosen kind by encoding frames the runtime keeps.
    auto hold = [&](mfxFrameSurface1 *s) {
        // Media SDK counts a surface's users in Locked, and a surface with a nonzero count must
        // not be reused. The fake never touches the field, so the test sets it in the runtime's
        // place.
        if (s)
            s->Data.Locked = 1;
    };
    const std::vector<uint8_t> frame = testFrame(64, 64);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    // The limit only ends the test if surfaces are reused while held; a correct pool runs out
    // sooner.
    for (int i = 0; i < 20; ++i) {
        // Counts calls to the first stage of the path: the VPP if there is one, else the encoder.
        const int before = vpp ? st->vppCalls : st->encodeCalls;
        const mfxStatus sts = impl.encodeFrame(frame.data(), out.data(), &len);
        // With the VPP's output surfaces held, the count of VPP calls must not rise either. Both
        // surfaces therefore have to be found before the VPP is started.
        if (sts == MFX_ERR_MEMORY_ALLOC) {
            // Nothing was handed to the runtime for that frame.
            QCOMPARE(vpp ? st->vppCalls : st->encodeCalls, before);
            return;
        }
        QCOMPARE(sts, MFX_ERR_NONE);
        hold(vpp ? (lockVppInput ? st->lastVppIn : st->lastVppOut) : st->lastEncodeSurface);
    }
    QFAIL("encoding went on with every surface held");
}

void TestQsvEncoder::busyDeviceIsRetried()
{
    auto st = installFake();
    // Four calls for one frame: two busy answers that are slept on, one "in execution" that is
    // retried without sleeping, and a last warning whose sync point makes it a result.
    st->encodeScript = {{MFX_WRN_DEVICE_BUSY, false},
                        {MFX_WRN_DEVICE_BUSY, false},
                        {MFX_WRN_IN_EXECUTION, false},
                        {MFX_WRN_DEVICE_BUSY, true}};
    QSVEncoder enc;
    QCOMPARE(enc.init(320, 240, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(320, 240);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
    QCOMPARE(st->encodeCalls, 4);
    QCOMPARE(st->sleeps, 2);                 // the back-off is for a busy device only
    QCOMPARE(len, int(st->payload.size()));  // a warning with a sync point is a frame

    // The encoder's script is used up by now, so its calls succeed by default and only the VPP is
    // busy, twice, before the third call passes.
    st->vppScript = {{MFX_WRN_DEVICE_BUSY, false}, {MFX_WRN_DEVICE_BUSY, false}};
    QSVEncoder scaled;
    QCOMPARE(scaled.init(2560, 1600, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> big = testFrame(2560, 1600);
    // Both encoders write to the same state, so the sleeps of the first part have to be cleared.
    st->sleeps = 0;
    len = 0;
    QCOMPARE(scaled.encode(big.data(), out.data(), &len, 0), 0);
    QCOMPARE(st->vppCalls, 3);
    QCOMPARE(st->sleeps, 2);
    QCOMPARE(len, int(st->payload.size()));
}

void TestQsvEncoder::busyForeverGivesUp()
{
    auto st = installFake();
    // Set as the default and not as a script, because a script would run out and let a later try
    // succeed.
    st->encodeDefault = {MFX_WRN_DEVICE_BUSY, false};
    QSVEncoder enc;
    QCOMPARE(enc.init(320, 240, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(320, 240);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    QVERIFY(enc.encode(frame.data(), out.data(), &len, 0) < 0);
    QCOMPARE(st->encodeCalls, QSVEncoderImpl::kMaxBusyTries);
    QCOMPARE(len, 0);

    // The encoder answers normally again, so the failure below can only come from the VPP's
    // retries.
    st->encodeDefault = {MFX_ERR_NONE, true};
    st->vppDefault = {MFX_WRN_DEVICE_BUSY, false};
    QSVEncoder scaled;
    QCOMPARE(scaled.init(2560, 1600, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> big = testFrame(2560, 1600);
    QVERIFY(scaled.encode(big.data(), out.data(), &len, 0) < 0);
    // The first encoder ran without a VPP, so this count starts at zero.
    QCOMPARE(st->vppCalls, QSVEncoderImpl::kMaxBusyTries);
    QCOMPARE(len, 0);
}

void TestQsvEncoder::encodeOutcomes_data()
{
    QTest::addColumn<bool>("vpp");
    QTest::addColumn<int>("vppStatus");
    QTest::addColumn<int>("encodeStatus");
    QTest::addColumn<int>("syncStatus");
    QTest::addColumn<bool>("failure");
    QTest::addColumn<bool>("output");
    QTest::newRow("frame") << false << 0 << 0 << 0 << false << true;
    // MFX_ERR_MORE_DATA is negative like the errors, yet it only means that no picture is ready;
    // it must not be reported as a failure.
    QTest::newRow("encoder wants more data") << false << 0 << int(MFX_ERR_MORE_DATA) << 0 << false << false;
    QTest::newRow("device lost") << false << 0 << int(MFX_ERR_DEVICE_LOST) << 0 << true << false;
    QTest::newRow("bitstream too small") << false << 0 << int(MFX_ERR_NOT_ENOUGH_BUFFER) << 0 << true << false;
    QTest::newRow("sync fails") << false << 0 << 0 << int(MFX_ERR_GPU_HANG) << true << false;
    // The reverse case: the status is a positive warning, but a picture whose wait ran out is not
    // finished and has to count as a failure.
    QTest::newRow("sync times out") << false << 0 << 0 << int(MFX_WRN_IN_EXECUTION) << true << false;
    QTest::newRow("vpp wants more data") << true << int(MFX_ERR_MORE_DATA) << 0 << 0 << false << false;
    QTest::newRow("vpp fails") << true << int(MFX_ERR_DEVICE_FAILED) << 0 << 0 << true << false;
    QTest::newRow("vpp warning passes") << true << int(MFX_WRN_VIDEO_PARAM_CHANGED) << 0 << 0 << false << true;
}

void TestQsvEncoder::encodeOutcomes()
{
    QFETCH(bool, vpp);
    QFETCH(int, vppStatus);
    QFETCH(int, encodeStatus);
    QFETCH(int, syncStatus);
    QFETCH(bool, failure);
    QFETCH(bool, output);
    auto st = installFake();
    // A sync point goes with success and warnings only; negative statuses come without one.
    st->vppDefault = {mfxStatus(vppStatus), vppStatus >= 0};
    st->encodeDefault = {mfxStatus(encodeStatus), encodeStatus >= 0};
    st->syncStatus = mfxStatus(syncStatus);
    // 1920 x 1200 is larger than the box and goes through the VPP; 640 x 480 is encoded directly.
    const int w = vpp ? 1920 : 640, h = vpp ? 1200 : 480;
    QSVEncoder enc;
    QCOMPARE(enc.init(w, h, 0, 20, 1920, 1080), 0);
    const std::vector<uint8_t> frame = testFrame(w, h);
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int len = 0;
    const int ret = enc.encode(frame.data(), out.data(), &len, 0);
    if (failure)
        QVERIFY2(ret < 0, qPrintable(QString::number(ret)));
    else
        QCOMPARE(ret, 0);
    QCOMPARE(len > 0, output);
}

void TestQsvEncoder::closeReleasesEverything()
{
    auto st = installFake();
    {
        QSVEncoder enc;
        QCOMPARE(enc.init(2560, 1600, 0, 20, 1920, 1080), 0);
        QCOMPARE(enc.close(), 0);
        QCOMPARE(st->encodeCloses, 1);
        QCOMPARE(st->vppCloses, 1);
        // Equality covers every session opened on the way, including one opened by an availability
        // probe.
        QCOMPARE(st->opens, st->closes);
        const std::vector<uint8_t> frame = testFrame(2560, 1600);
        std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
        int len = 0;
        // After close() an encode has to fail cleanly and leave the length at 0.
        QVERIFY(enc.encode(frame.data(), out.data(), &len, 0) < 0);
        QCOMPARE(len, 0);
        QCOMPARE(enc.close(), 0);
    }
    // The second close() and the destructor must not close the runtime's encoder again.
    QCOMPARE(st->encodeCloses, 1);
    {
        // Deleted without close: the session still goes.
        QSVEncoder enc;
        QCOMPARE(enc.init(640, 480, 0, 20, 1920, 1080), 0);
    }
    QCOMPARE(st->opens, st->closes);
    // One close from each block, the second of them made by the destructor.
    QCOMPARE(st->encodeCloses, 2);
}

void TestQsvEncoder::renderNodeChoice()
{
    QTemporaryDir dir;
    const auto touch = [&](const char *name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    const std::string path = dir.path().toStdString();
    QCOMPARE(LibMfxRuntime::firstRenderNode(path), std::string());
    touch("card0");
    QCOMPARE(LibMfxRuntime::firstRenderNode(path), std::string());
    // Sorted as text, renderD1000 would come before renderD128. The expected answer therefore
    // requires comparing the numbers, and the nodes are created with the lowest one last.
    touch("renderD1000");
    touch("renderD129");
    touch("renderD128");
    QCOMPARE(LibMfxRuntime::firstRenderNode(path), path + "/renderD128");
    // A directory that does not exist gives an empty string, just like one without render nodes.
    QCOMPARE(LibMfxRuntime::firstRenderNode(path + "/missing"), std::string());
}

void TestQsvEncoder::realRuntimeOnANodeThatIsNoGpu()
{
    // libva and libmfx for real, on a node that is a plain file: refused cleanly, nothing held.
    QTemporaryDir dir;
    QFile node(dir.filePath("renderD128"));
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    LibMfxRuntime runtime(dir.path().toStdString());
    // Minor number first again: this asks for version 1.0 or later.
    mfxVersion version{{0, 1}};
    QVERIFY(runtime.open(QSVEncoderImpl::kImplementation, &version) < 0);
    mfxVersion got{};
    // Without an open session the query has to report an error.
    QVERIFY(runtime.queryVersion(&got) < 0);
    // Closing after a failed open, and closing twice, both have to be harmless.
    runtime.close();
    runtime.close();

    // The path is copied into the factory, which stays installed until cleanup(), after the
    // temporary directory object is gone.
    setMfxRuntimeFactory([path = dir.path().toStdString()] { return std::make_unique<LibMfxRuntime>(path); });
    QCOMPARE(isHardwareEncoderAvailable(), 0);
}

void TestQsvEncoder::realRuntimeWithoutRenderNode()
{
    if (!LibMfxRuntime::firstRenderNode().empty())
        QSKIP("this machine has a render node; the hardware test covers it");
    QCOMPARE(isHardwareEncoderAvailable(), 0);
    QSVEncoder enc;
    // Here init() meets the real runtime, so only failure is required and no particular code.
    QVERIFY(enc.init(1280, 720, 0, 20, 1920, 1080) != 0);
    QCOMPARE(enc.close(), 0);
    QCOMPARE(LibMfxRuntime::firstRenderNode(QDir::tempPath().toStdString()), std::string());
}

void TestQsvEncoder::realHardwareRoundTrip()
{
    if (LibMfxRuntime::firstRenderNode().empty())
        QSKIP("no /dev/dri render node: hardware encoding is not tested on this machine");
    // A render node alone is not enough: its driver may offer no Media SDK session, and the test
    // then skips instead of failing.
    if (!isHardwareEncoderAvailable())
        QSKIP("the render node has no Media SDK runtime: hardware encoding is not tested");

    const int w = 1280, h = 720;
    QSVEncoder enc;
    QCOMPARE(enc.init(w, h, 0, 20, 1920, 1080), 0);
    uint8_t header[1024];
    int headerLen = 0;
    enc.getHeader(header, &headerLen);
    QVERIFY(headerLen > 8);

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    QVERIFY(avcodec_open2(dec, codec, nullptr) == 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *pic = av_frame_alloc();
    std::vector<uint8_t> out(IScreenEncoder::kOutputBufferSize);
    int decoded = 0;
    for (int i = 0; i < 10; ++i) {
        // All four bytes of a pixel are equal, giving a horizontal ramp that moves by 8 levels
        // with each picture: column 10 has value 10 in the first picture and 26 in the third.
        // Values wrap at 256.
        std::vector<uint8_t> frame(size_t(w) * h * 4);
        for (size_t p = 0; p < frame.size(); ++p)
            frame[p] = uint8_t((p / 4) % w + i * 8);
        int len = 0;
        QCOMPARE(enc.encode(frame.data(), out.data(), &len, 0), 0);
        // The encoder may take a frame without giving output yet; there is then nothing to send to
        // the decoder.
        if (len == 0)
            continue;
        std::vector<uint8_t> data;
        // The decoder needs SPS and PPS before it can decode, so the header goes in front of each
        // packet until the first picture has come out.
        if (decoded == 0)
            data.assign(header, header + headerLen);
        data.insert(data.end(), out.begin(), out.begin() + len);
        // The packet gets its own buffer because FFmpeg reads past the end of the data and needs
        // the padding av_new_packet() adds, which a plain vector lacks.
        av_new_packet(pkt, int(data.size()));
        std::memcpy(pkt->data, data.data(), data.size());
        QCOMPARE(avcodec_send_packet(dec, pkt), 0);
        av_packet_unref(pkt);
        // One packet may release several pictures or none, so the decoder is emptied after each
        // send.
        while (avcodec_receive_frame(dec, pic) == 0) {
            QCOMPARE(pic->width, w);
            QCOMPARE(pic->height, h);
            ++decoded;
        }
    }
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    enc.close();
    // The decoder is not flushed at the end and may still hold pictures, so the test asks for at
    // least one and not for ten.
    QVERIFY(decoded > 0);
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestQsvEncoder)
#include "tst_qsvencoder.moc"
