/*
 * Runs one H.264 session on surfaces in system memory: initEncoder builds it, encodeFrame pushes a
 * BGRA picture through it and release tears it down. A picture is copied into a free surface,
 * which the encoder either reads directly as RGB4 or receives as NV12 after the video processor
 * has converted it; the packet then goes from m_bitstream to the caller. The constructor only
 * tests that a session opens and records what initEncoder needs for a real one. Surfaces, sync
 * points and the bitstream are shared by these calls without a lock, so calls must not overlap.
 */
#include "qsvencoderimpl.h"

#include "encodersize.h"
#include "iscreenencoder.h"
#include "foundation/qslog/qslog.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The status printer the session code has always had: one text per status, on standard output.
void printStatus(mfxStatus sts, const char *file, int line)
{
    switch (sts) {
    case MFX_ERR_MEMORY_ALLOC:
        std::printf("\n Could not allocate memory. %s %d\n", file, line);
        break;
    case MFX_ERR_NOT_FOUND:
        std::printf("\n Specified object not found. %s %d\n", file, line);
        break;
    case MFX_ERR_DEVICE_FAILED:
        std::printf("\n Device operation failure. %s %d\n", file, line);
        break;
    default:
        std::printf("\nError code %d,\t%s\t%d\n\n", static_cast<int>(sts), file, line);
        break;
    }
    // Flushed at once so the message is not left in the buffer if the process dies soon after.
    std::fflush(stdout);
}

// The comma operator yields the status after printing it, so the macro can stand in a return
// statement. Its argument is evaluated twice, so pass a plain value and not a call.
#define QSV_FAIL(sts) (printStatus((sts), __FILE__, __LINE__), (sts))

// The SDK stores the pitch as two 16-bit halves. A width of 1920 at 4 bytes per pixel is 7680 and
// fits the low half; a width of 16384 gives 65536, stored as high 1 and low 0.
void setPitch(mfxFrameData &data, mfxU32 pitch)
{
    data.PitchHigh = static_cast<mfxU16>(pitch >> 16);
    data.PitchLow = static_cast<mfxU16>(pitch & 0xFFFF);
}

mfxU32 pitchOf(const mfxFrameData &data)
{
    return (static_cast<mfxU32>(data.PitchHigh) << 16) | data.PitchLow;
}

}  // namespace

QSVEncoderImpl::QSVEncoderImpl(std::unique_ptr<MfxRuntime> runtime) : m_runtime(std::move(runtime))
{
    // Version 1.0 is the least the session must offer; queryVersion then reads what the runtime
    // really implements.
    mfxVersion requested{};
    requested.Major = 1;
    requested.Minor = 0;
    mfxStatus sts = m_runtime->open(kImplementation, &requested);
    if (sts == MFX_ERR_NONE) {
        mfxVersion version{};
        m_runtime->queryVersion(&version);
        m_runtime->close();
        // Set only after a session has opened: initEncoder refuses to start while m_impl is 0.
        m_impl = kImplementation;
        m_version = version;
        m_usable = true;
        QLOG_DEBUG() << "dx1: " << version.Major << "." << version.Minor;
        // This runtime opens sessions that then fail to encode.
        if (version.Major == 1 && version.Minor == 25)
            m_usable = false;
    } else {
        m_runtime->close();
    }
}

QSVEncoderImpl::~QSVEncoderImpl()
{
    release();
}

void QSVEncoderImpl::fillEncoderParams(mfxVideoParam &par, const QSVEncoderParams &params)
{
    // Fields left at zero tell the SDK to choose its own default.
    std::memset(&par, 0, sizeof par);
    // One frame in flight at a time keeps the delay low, and encodeSurface waits for each frame's
    // own packet.
    par.AsyncDepth = 1;
    par.mfx.CodecId = MFX_CODEC_AVC;
    par.mfx.TargetUsage = params.targetUsage;
    // A distance of 1 means no B-frames, so packets come out in the order the pictures went in.
    par.mfx.GopRefDist = 1;
    par.mfx.GopOptFlag = MFX_GOP_STRICT;
    par.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    par.mfx.TargetKbps = params.targetKbps;
    par.mfx.NumSlice = 1;
    par.mfx.NumRefFrame = 1;

    mfxFrameInfo &fi = par.mfx.FrameInfo;
    fi.FourCC = params.fourCC;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.CropX = 0;
    fi.CropY = 0;
    fi.FrameRateExtN = params.frameRateN;
    fi.FrameRateExtD = params.frameRateD;
    if (params.fourCC == MFX_FOURCC_NV12) {
        // 4:2:0 needs an even crop, and the crop is the picture itself: a crop out to the
        // 64-aligned width would send the surface's unwritten padding as a stripe.
        fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
        // A 1365x767 picture gets a crop of 1366x768 and a surface of 1408x768. The crop is
        // rounded first because the surface size is derived from it.
        fi.CropW = static_cast<mfxU16>(encodersize::roundUpEven(params.dstWidth));
        fi.CropH = static_cast<mfxU16>(encodersize::roundUpEven(params.dstHeight));
        fi.Width = static_cast<mfxU16>(encodersize::alignUp(fi.CropW, 64));
        fi.Height = static_cast<mfxU16>(encodersize::alignUp(fi.CropH, 16));
    } else {
        fi.ChromaFormat = MFX_CHROMAFORMAT_YUV444;
        fi.CropW = params.dstWidth;
        fi.CropH = params.dstHeight;
        // RGB has no subsampled chroma, so the crop keeps the exact picture size and only the
        // surface grows: a width of 1366 becomes 1376.
        fi.Width = static_cast<mfxU16>(encodersize::alignUp(params.dstWidth, 16));
        fi.Height = static_cast<mfxU16>(encodersize::alignUp(params.dstHeight, 16));
    }
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
}

void QSVEncoderImpl::fillVppParams(mfxVideoParam &par, const QSVEncoderParams &params)
{
    std::memset(&par, 0, sizeof par);
    par.AsyncDepth = 1;
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;

    mfxFrameInfo &in = par.vpp.In;
    in.FourCC = MFX_FOURCC_RGB4;
    in.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    in.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    in.CropX = 0;
    in.CropY = 0;
    in.CropW = params.srcWidth;
    in.CropH = params.srcHeight;
    in.Width = static_cast<mfxU16>(encodersize::alignUp(params.srcWidth, 64));
    in.Height = static_cast<mfxU16>(encodersize::alignUp(params.srcHeight, 16));
    // Input and output carry the same nominal rate, so the video processor does no frame rate
    // conversion. The encoder's own rate still comes from params.
    in.FrameRateExtN = 60;
    in.FrameRateExtD = 1;

    mfxVideoParam enc;
    QSVEncoderParams nv12 = params;
    // The output description is taken from the encoder's own rules with NV12 forced, so the
    // surface the video processor writes has the layout the encoder reads.
    nv12.fourCC = MFX_FOURCC_NV12;
    fillEncoderParams(enc, nv12);
    mfxFrameInfo &out = par.vpp.Out;
    out = enc.mfx.FrameInfo;
    out.FrameRateExtN = 60;
    out.FrameRateExtD = 1;
}

// Locked is non-zero while the SDK still uses a surface. Nothing is reserved here, so the index
// must be used before the next search. When all are busy the result is negative, which callers
// test with < 0.
int QSVEncoderImpl::findFreeSurface(const std::vector<mfxFrameSurface1> &surfaces)
{
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (surfaces[i].Data.Locked == 0)
            return static_cast<int>(i);
    }
    return MFX_ERR_NOT_FOUND;
}

mfxStatus QSVEncoderImpl::allocateSurfaces(std::vector<mfxFrameSurface1> &surfaces,
                                           std::vector<std::vector<uint8_t>> &buffers, int count,
                                           const mfxFrameInfo &info)
{
    try {
        // A negative count is treated as zero. Both vectors get their full size before any pointer
        // is taken, and each pointer stays valid until its buffer is cleared or reassigned.
        surfaces.assign(count > 0 ? count : 0, mfxFrameSurface1{});
        buffers.assign(surfaces.size(), {});
        for (size_t i = 0; i < surfaces.size(); ++i) {
            mfxFrameSurface1 &s = surfaces[i];
            s.Info = info;
            std::vector<uint8_t> &buf = buffers[i];
            if (info.FourCC == MFX_FOURCC_NV12) {
                const mfxU32 pitch = info.Width;
                // A full-size luma plane is followed by a half-height plane of interleaved U and
                // V. For 1920x1088 that is 2088960 + 1044480 = 3133440 bytes, with UV starting at
                // 2088960.
                buf.assign(static_cast<size_t>(pitch) * info.Height * 3 / 2, 0);
                s.Data.Y = buf.data();
                s.Data.UV = buf.data() + static_cast<size_t>(pitch) * info.Height;
                s.Data.V = s.Data.UV + 1;
                setPitch(s.Data, pitch);
            } else {
                const mfxU32 pitch = static_cast<mfxU32>(info.Width) * 4;
                buf.assign(static_cast<size_t>(pitch) * info.Height, 0);
                // The channels lie in B, G, R, A order from the start of the buffer. copyPixels
                // relies on this when it copies whole BGRA rows to Data.B.
                s.Data.B = buf.data();
                s.Data.G = buf.data() + 1;
                s.Data.R = buf.data() + 2;
                s.Data.A = buf.data() + 3;
                setPitch(s.Data, pitch);
            }
        }
    } catch (const std::bad_alloc &) {
        // Both are emptied so that no surface is left describing a buffer that was never
        // allocated.
        surfaces.clear();
        buffers.clear();
        return QSV_FAIL(MFX_ERR_MEMORY_ALLOC);
    }
    return MFX_ERR_NONE;
}

// Replaces any earlier session. A failure may return with the session half built; the flags set
// along the way tell release what to undo. params is updated in place when the input format has to
// change.
mfxStatus QSVEncoderImpl::initEncoder(QSVEncoderParams &params, int *directInput)
{
    release();
    if (m_impl == 0)
        return QSV_FAIL(MFX_ERR_UNSUPPORTED);  // the session test found no hardware

    // A copy goes to open, so m_version keeps the tested value whatever open writes back.
    mfxVersion version = m_version;
    mfxStatus sts = m_runtime->open(m_impl, &version);
    if (sts != MFX_ERR_NONE) {
        m_runtime->close();
        return QSV_FAIL(sts);
    }
    m_sessionOpen = true;
    // Set ahead of encodeInit, so release also closes the encoder when a later step fails.
    m_encoderMade = true;

    fillEncoderParams(m_encParams, params);
    // The same structure is input and output, so the SDK's corrections land in m_encParams.
    sts = m_runtime->encodeQuery(&m_encParams, &m_encParams);
    // An incompatible-parameter warning is accepted because the values have been corrected. Other
    // warnings, as well as errors, lead to the NV12 attempt, where only a negative status ends the
    // setup.
    if (sts != MFX_ERR_NONE && sts != MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) {
        QLOG_DEBUG() << " switch to nv12";
        params.fourCC = MFX_FOURCC_NV12;
        fillEncoderParams(m_encParams, params);
        sts = m_runtime->encodeQuery(&m_encParams, &m_encParams);
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);
    }

    if (directInput)
        *directInput = 1;
    // Decided after the query, so a picture that needs no scaling still takes the video processor
    // path when RGB4 input was refused.
    m_usesVpp = params.fourCC == MFX_FOURCC_NV12;

    if (m_usesVpp) {
        fillVppParams(m_vppParams, params);
        // Turns off the listed filters, which would cost time or alter the picture. The buffer,
        // its list and the pointer array are members because m_vppParams keeps pointing to them
        // after this function returns.
        m_doNotUse = mfxExtVPPDoNotUse{};
        m_doNotUse.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
        m_doNotUse.Header.BufferSz = sizeof(mfxExtVPPDoNotUse);
        m_doNotUseAlgs[0] = MFX_EXTBUFF_VPP_DENOISE;
        m_doNotUseAlgs[1] = MFX_EXTBUFF_VPP_SCENE_ANALYSIS;
        m_doNotUseAlgs[2] = MFX_EXTBUFF_VPP_DETAIL;
        m_doNotUseAlgs[3] = MFX_EXTBUFF_VPP_PROCAMP;
        m_doNotUse.NumAlg = 4;
        m_doNotUse.AlgList = m_doNotUseAlgs;
        m_vppExt[0] = &m_doNotUse.Header;
        m_vppParams.ExtParam = m_vppExt;
        m_vppParams.NumExtParam = 1;

        m_vppMade = true;
        sts = m_runtime->vppInit(&m_vppParams);
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);

        mfxFrameAllocRequest encRequest{};
        mfxFrameAllocRequest vppRequest[2] = {};
        sts = m_runtime->encodeQueryIOSurf(&m_encParams, &encRequest);
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);
        sts = m_runtime->vppQueryIOSurf(&m_vppParams, vppRequest);
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);
        encRequest.Type |= MFX_MEMTYPE_FROM_VPPOUT;
        // These surfaces are both video processor output and encoder input, so the pool must cover
        // both needs: suggestions of 3 and 1 make 4.
        encRequest.NumFrameSuggested =
            static_cast<mfxU16>(encRequest.NumFrameSuggested + vppRequest[1].NumFrameSuggested);

        sts = allocateSurfaces(m_vppInSurfaces, m_vppInBuffers, vppRequest[0].NumFrameSuggested, m_vppParams.vpp.In);
        if (sts != MFX_ERR_NONE)
            return sts;
        sts = allocateSurfaces(m_encSurfaces, m_encBuffers, encRequest.NumFrameSuggested, m_vppParams.vpp.Out);
        if (sts != MFX_ERR_NONE)
            return sts;
    } else {
        mfxFrameAllocRequest encRequest{};
        sts = m_runtime->encodeQueryIOSurf(&m_encParams, &encRequest);
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);
        // Adds room for the frames in flight, so that a surface can be free for the next picture
        // while the encoder holds others.
        encRequest.NumFrameSuggested = static_cast<mfxU16>(encRequest.NumFrameSuggested + m_encParams.AsyncDepth);
        sts = allocateSurfaces(m_encSurfaces, m_encBuffers, encRequest.NumFrameSuggested, m_encParams.mfx.FrameInfo);
        if (sts != MFX_ERR_NONE)
            return sts;
    }

    sts = m_runtime->encodeInit(&m_encParams);
    if (sts < MFX_ERR_NONE)
        return QSV_FAIL(sts);

    mfxExtCodingOptionSPSPPS spspps{};
    spspps.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
    spspps.Header.BufferSz = sizeof(mfxExtCodingOptionSPSPPS);
    // The two parameter sets get separate halves of m_paramSets. On input the sizes give the room;
    // encodeGetVideoParam replaces them with the real lengths.
    spspps.SPSBuffer = m_paramSets;
    spspps.SPSBufSize = kParamSetRoom;
    spspps.PPSBuffer = m_paramSets + kParamSetRoom;
    spspps.PPSBufSize = kParamSetRoom;
    mfxExtBuffer *readExt[1] = {&spspps.Header};
    std::memset(&m_readBack, 0, sizeof m_readBack);
    m_readBack.ExtParam = readExt;
    m_readBack.NumExtParam = 1;
    sts = m_runtime->encodeGetVideoParam(&m_readBack);
    // readExt and spspps are locals, so the member must drop its pointer to them before they go
    // out of scope.
    m_readBack.ExtParam = nullptr;
    m_readBack.NumExtParam = 0;
    if (sts < MFX_ERR_NONE)
        return QSV_FAIL(sts);
    // A length beyond the room counts as zero, and then no header is handed out.
    m_spsLen = spspps.SPSBufSize <= kParamSetRoom ? spspps.SPSBufSize : 0;
    m_ppsLen = spspps.PPSBufSize <= kParamSetRoom ? spspps.PPSBufSize : 0;
    // The header is written only when both sets are present, with the PPS directly after the SPS:
    // lengths of 30 and 8 give a header of 38 bytes.
    if (m_spsLen && m_ppsLen && params.header && params.headerLen) {
        std::memcpy(params.header, m_paramSets, m_spsLen);
        std::memcpy(params.header + m_spsLen, m_paramSets + kParamSetRoom, m_ppsLen);
        *params.headerLen = m_spsLen + m_ppsLen;
    }

    // The SDK reads a multiplier of 0 as 1 and counts the buffer in units of 1000 bytes, so
    // BufferSizeInKB 1250 with multiplier 0 gives 1250000 bytes.
    const mfxU32 multiplier = m_readBack.mfx.BRCParamMultiplier ? m_readBack.mfx.BRCParamMultiplier : 1;
    const size_t capacity = static_cast<size_t>(m_readBack.mfx.BufferSizeInKB) * multiplier * 1000;
    try {
        m_bitstreamData.assign(capacity, 0);
    } catch (const std::bad_alloc &) {
        return QSV_FAIL(MFX_ERR_MEMORY_ALLOC);
    }
    std::memset(&m_bitstream, 0, sizeof m_bitstream);
    // Filled in last: encodeFrame refuses to run while Data is null, so a setup that failed
    // earlier cannot be used.
    m_bitstream.Data = m_bitstreamData.data();
    m_bitstream.MaxLength = static_cast<mfxU32>(capacity);
    return MFX_ERR_NONE;
}

// Source rows are packed tightly while surface rows are a pitch apart. For an RGB4 surface 1376
// wide with a crop of 1366, each row copies 5464 bytes and moves on by 5504 in the surface. bgra
// must hold crop width * crop height * 4 bytes.
void QSVEncoderImpl::copyPixels(const uint8_t *bgra, mfxFrameSurface1 &surface)
{
    const mfxFrameInfo &fi = surface.Info;
    const int rows = fi.CropH ? fi.CropH : fi.Height;
    const size_t rowBytes = static_cast<size_t>(fi.CropW ? fi.CropW : fi.Width) * 4;
    const mfxU32 pitch = pitchOf(surface.Data);
    uint8_t *dst = surface.Data.B;
    for (int row = 0; row < rows; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * pitch, bgra + row * rowBytes, rowBytes);
}

// *outLen is written only when a packet comes out, so success with *outLen untouched means there
// is nothing to send.
mfxStatus QSVEncoderImpl::encodeFrame(const uint8_t *bgra, uint8_t *out, int *outLen)
{
    if (!m_sessionOpen || m_bitstream.Data == nullptr)
        return MFX_ERR_NOT_INITIALIZED;
    if (!bgra || !out || !outLen)
        return MFX_ERR_NULL_PTR;

    if (m_usesVpp) {
        const int in = findFreeSurface(m_vppInSurfaces);
        if (in < 0)
            return QSV_FAIL(MFX_ERR_MEMORY_ALLOC);
        copyPixels(bgra, m_vppInSurfaces[in]);
        const int enc = findFreeSurface(m_encSurfaces);
        if (enc < 0)
            return QSV_FAIL(MFX_ERR_MEMORY_ALLOC);

        mfxStatus sts;
        int tries = 0;
        for (;;) {
            m_vppSync = nullptr;
            sts = m_runtime->vppRunFrameAsync(&m_vppInSurfaces[in], &m_encSurfaces[enc], nullptr, &m_vppSync);
            if (sts != MFX_WRN_DEVICE_BUSY)
                break;
            // Busy answers are retried after a 1 ms pause up to kMaxBusyTries, so a stuck device
            // ends in an error and not an endless loop.
            if (++tries >= kMaxBusyTries)
                return QSV_FAIL(MFX_ERR_DEVICE_FAILED);
            m_runtime->sleepMs(1);
        }
        // The video processor wants more input before it can deliver, so there is no picture to
        // encode this time.
        if (sts == MFX_ERR_MORE_DATA)
            return MFX_ERR_NONE;
        if (sts < MFX_ERR_NONE)
            return QSV_FAIL(sts);
        // m_vppSync is not waited for: within one session the SDK makes the encoder wait for the
        // surface, so syncing on the encoder's result covers both stages.
        return encodeSurface(&m_encSurfaces[enc], out, outLen);
    }

    const int enc = findFreeSurface(m_encSurfaces);
    if (enc < 0)
        return QSV_FAIL(MFX_ERR_MEMORY_ALLOC);
    copyPixels(bgra, m_encSurfaces[enc]);
    return encodeSurface(&m_encSurfaces[enc], out, outLen);
}

mfxStatus QSVEncoderImpl::encodeSurface(mfxFrameSurface1 *surface, uint8_t *out, int *outLen)
{
    mfxStatus sts;
    int tries = 0;
    for (;;) {
        // Cleared on each try, because the test below takes a non-null sync point as proof that
        // this call accepted the frame.
        m_encSync = nullptr;
        sts = m_runtime->encodeFrameAsync(nullptr, surface, &m_bitstream, &m_encSync);
        // A warning that comes with a sync point still means the frame was accepted, so it counts
        // as success.
        if (sts > MFX_ERR_NONE && m_encSync) {
            sts = MFX_ERR_NONE;
            break;
        }
        if (sts <= MFX_ERR_NONE)
            break;
        // Only warnings without a sync point get here. Each counts as a try, but only a busy
        // device is given a pause.
        if (++tries >= kMaxBusyTries)
            return QSV_FAIL(MFX_ERR_DEVICE_FAILED);
        if (sts == MFX_WRN_DEVICE_BUSY)
            m_runtime->sleepMs(1);
    }
    // The encoder keeps the frame for later: nothing to send this time, and nothing wrong.
    if (sts == MFX_ERR_MORE_DATA)
        return MFX_ERR_NONE;
    // Anything else is the device failing; the pipeline switches to software on a negative
    // answer, where reporting "no output" would freeze the picture for good.
    if (sts != MFX_ERR_NONE)
        return QSV_FAIL(sts);

    // The packet in m_bitstream is complete only after this wait succeeds. MFX_WRN_IN_EXECUTION is
    // positive, so the test for negative values would let it through and it needs its own check.
    sts = m_runtime->syncOperation(m_encSync, kSyncWaitMs);
    if (sts == MFX_WRN_IN_EXECUTION)
        return QSV_FAIL(MFX_ERR_DEVICE_FAILED);  // the frame did not finish within the wait
    if (sts < MFX_ERR_NONE)
        return QSV_FAIL(sts);

    if (m_bitstream.DataLength > 0) {
        const mfxU32 len = m_bitstream.DataLength;
        // The packet must fit the caller's buffer and lie inside m_bitstreamData. One that does
        // not is dropped with a message, leaving *outLen unwritten.
        if (len > static_cast<mfxU32>(IScreenEncoder::kOutputBufferSize)
            || static_cast<size_t>(m_bitstream.DataOffset) + len > m_bitstreamData.size()) {
            std::printf("Frame too large for buffer (size: %d needed: %d)\n", IScreenEncoder::kOutputBufferSize,
                        static_cast<int>(len));
            std::fflush(stdout);
        } else {
            std::memcpy(out, m_bitstream.Data + m_bitstream.DataOffset, len);
            *outLen = static_cast<int>(len);
        }
        // The encoder appends behind the data already there, so without this reset the next packet
        // would follow the old one and the buffer would fill up.
        m_bitstream.DataLength = 0;
        m_bitstream.DataOffset = 0;
    }
    return MFX_ERR_NONE;
}

// The encoder and video processor close before the surfaces are freed, since they may still hold
// them, and the session closes last. The flags make repeated calls harmless, and m_impl and
// m_version survive so that initEncoder can run again.
void QSVEncoderImpl::release()
{
    if (m_encoderMade) {
        m_runtime->encodeClose();
        m_encoderMade = false;
    }
    if (m_vppMade) {
        m_runtime->vppClose();
        m_vppMade = false;
    }
    m_usesVpp = false;
    m_vppInSurfaces.clear();
    m_vppInBuffers.clear();
    m_encSurfaces.clear();
    m_encBuffers.clear();
    m_bitstreamData.clear();
    m_bitstreamData.shrink_to_fit();
    // This also nulls Data, which makes encodeFrame answer MFX_ERR_NOT_INITIALIZED until the next
    // successful setup.
    std::memset(&m_bitstream, 0, sizeof m_bitstream);
    m_spsLen = m_ppsLen = 0;
    if (m_sessionOpen) {
        m_runtime->close();
        m_sessionOpen = false;
    }
}
