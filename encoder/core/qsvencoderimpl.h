#pragma once

#include "mfxruntime.h"

#include <cstdint>
#include <memory>
#include <vector>

// What QSVEncoder hands the session for one encoder.
struct QSVEncoderParams
{
    mfxU16 dstWidth = 0;
    mfxU16 dstHeight = 0;
    mfxU16 srcWidth = 0;
    mfxU16 srcHeight = 0;
    mfxU16 targetKbps = 0;
    mfxU16 frameRateN = 0;
    mfxU16 frameRateD = 1;
    mfxU16 targetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    mfxU32 fourCC = MFX_FOURCC_RGB4;
    uint8_t *header = nullptr;  // 1024 bytes
    int *headerLen = nullptr;
};

// The Media SDK session behind QSVEncoder: encoder, optional VPP for colour conversion and
// scaling, the system-memory surfaces of both and the output bitstream. Constructing it runs the
// session test that decides whether hardware encoding is usable at all.
class QSVEncoderImpl
{
public:
    // The implementation asked for: any hardware adapter, through VA-API.
    static constexpr mfxIMPL kImplementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI;
    // Bounds that keep a lost device from stalling the pipeline's thread: the wait for one
    // frame, and the tries while the device answers busy (each after a 1 ms back-off).
    static constexpr mfxU32 kSyncWaitMs = 2000;
    static constexpr int kMaxBusyTries = 2000;
    // SPS and PPS each get this much room when read back from the session.
    static constexpr int kParamSetRoom = 100;

    explicit QSVEncoderImpl(std::unique_ptr<MfxRuntime> runtime = makeMfxRuntime());
    ~QSVEncoderImpl();

    bool isUsable() const { return m_usable; }
    mfxIMPL implementation() const { return m_impl; }
    mfxVersion version() const { return m_version; }
    bool usesVpp() const { return m_usesVpp; }

    mfxStatus initEncoder(QSVEncoderParams &params, int *directInput);
    mfxStatus encodeFrame(const uint8_t *bgra, uint8_t *out, int *outLen);
    void release();

    // The encoder's parameters for the given set (nothing else is touched).
    static void fillEncoderParams(mfxVideoParam &par, const QSVEncoderParams &params);
    // The VPP's parameters: RGB4 at the source size in, NV12 at the encoder's frame out.
    static void fillVppParams(mfxVideoParam &par, const QSVEncoderParams &params);
    // Index of the first surface the runtime does not hold, or MFX_ERR_NOT_FOUND.
    static int findFreeSurface(const std::vector<mfxFrameSurface1> &surfaces);

private:
    QSVEncoderImpl(const QSVEncoderImpl &) = delete;
    QSVEncoderImpl &operator=(const QSVEncoderImpl &) = delete;

    mfxStatus allocateSurfaces(std::vector<mfxFrameSurface1> &surfaces, std::vector<std::vector<uint8_t>> &buffers,
                               int count, const mfxFrameInfo &info);
    static void copyPixels(const uint8_t *bgra, mfxFrameSurface1 &surface);
    mfxStatus encodeSurface(mfxFrameSurface1 *surface, uint8_t *out, int *outLen);

    std::unique_ptr<MfxRuntime> m_runtime;
    mfxIMPL m_impl = 0;
    mfxVersion m_version{};
    bool m_usable = false;
    bool m_sessionOpen = false;
    bool m_encoderMade = false;

    mfxVideoParam m_encParams{};
    std::vector<mfxFrameSurface1> m_encSurfaces;
    std::vector<std::vector<uint8_t>> m_encBuffers;
    uint8_t m_paramSets[2 * kParamSetRoom] = {};
    mfxVideoParam m_readBack{};
    mfxU16 m_spsLen = 0;
    mfxU16 m_ppsLen = 0;

    mfxBitstream m_bitstream{};
    std::vector<uint8_t> m_bitstreamData;
    mfxSyncPoint m_encSync = nullptr;
    mfxSyncPoint m_vppSync = nullptr;

    mfxVideoParam m_vppParams{};
    bool m_vppMade = false;
    std::vector<mfxFrameSurface1> m_vppInSurfaces;
    std::vector<std::vector<uint8_t>> m_vppInBuffers;
    mfxExtVPPDoNotUse m_doNotUse{};
    mfxU32 m_doNotUseAlgs[4] = {};
    mfxExtBuffer *m_vppExt[1] = {};
    bool m_usesVpp = false;
};
