#pragma once

#include <mfxvideo.h>

#include <functional>
#include <memory>

// One Media SDK session with its encoder and video processor, as the hardware encoder uses them.
// The real one talks to libmfx over VA-API; tests put a scripted one in its place so that the
// parameter rules, the surface search and the retry loops can be checked without a GPU.
class MfxRuntime
{
public:
    virtual ~MfxRuntime() = default;

    // Opens a session on the implementation and hands it the device it runs on.
    virtual mfxStatus open(mfxIMPL impl, mfxVersion *version) = 0;
    virtual mfxStatus queryVersion(mfxVersion *version) = 0;
    // Closes the session and lets the device go; harmless when nothing is open.
    virtual void close() = 0;

    virtual mfxStatus encodeQuery(mfxVideoParam *in, mfxVideoParam *out) = 0;
    virtual mfxStatus encodeQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest *request) = 0;
    virtual mfxStatus encodeInit(mfxVideoParam *par) = 0;
    virtual mfxStatus encodeGetVideoParam(mfxVideoParam *par) = 0;
    virtual mfxStatus encodeFrameAsync(mfxEncodeCtrl *ctrl, mfxFrameSurface1 *surface, mfxBitstream *bs,
                                       mfxSyncPoint *syncp) = 0;
    virtual mfxStatus encodeClose() = 0;

    // request[0] is the input side, request[1] the output side.
    virtual mfxStatus vppQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest request[2]) = 0;
    virtual mfxStatus vppInit(mfxVideoParam *par) = 0;
    virtual mfxStatus vppRunFrameAsync(mfxFrameSurface1 *in, mfxFrameSurface1 *out, mfxExtVppAuxData *aux,
                                       mfxSyncPoint *syncp) = 0;
    virtual mfxStatus vppClose() = 0;

    virtual mfxStatus syncOperation(mfxSyncPoint syncp, mfxU32 waitMs) = 0;

    // The back-off between tries while the device is busy.
    virtual void sleepMs(unsigned ms) = 0;
};

using MfxRuntimeFactory = std::function<std::unique_ptr<MfxRuntime>()>;

// A runtime from the current factory (libmfx unless one was set).
std::unique_ptr<MfxRuntime> makeMfxRuntime();

// Replaces the factory; an empty one restores libmfx. The hardware probe's cached answer belongs
// to the runtime it came from, so it is forgotten here.
void setMfxRuntimeFactory(MfxRuntimeFactory factory);
