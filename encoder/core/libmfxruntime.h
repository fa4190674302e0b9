#pragma once

#include "mfxruntime.h"

#include <string>

// The Media SDK over VA-API: the session runs on the first DRM render node, whose VA display is
// handed to it (a Linux session cannot work without one). Surfaces live in system memory, so no
// frame allocator is set.
class LibMfxRuntime : public MfxRuntime
{
public:
    // driDir is where the render nodes are looked for.
    explicit LibMfxRuntime(std::string driDir = "/dev/dri");
    ~LibMfxRuntime() override;

    // The first /dev/dri/renderD* node in name order, or empty when there is none.
    static std::string firstRenderNode(const std::string &dir = "/dev/dri");

    mfxStatus open(mfxIMPL impl, mfxVersion *version) override;
    mfxStatus queryVersion(mfxVersion *version) override;
    void close() override;

    mfxStatus encodeQuery(mfxVideoParam *in, mfxVideoParam *out) override;
    mfxStatus encodeQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest *request) override;
    mfxStatus encodeInit(mfxVideoParam *par) override;
    mfxStatus encodeGetVideoParam(mfxVideoParam *par) override;
    mfxStatus encodeFrameAsync(mfxEncodeCtrl *ctrl, mfxFrameSurface1 *surface, mfxBitstream *bs,
                               mfxSyncPoint *syncp) override;
    mfxStatus encodeClose() override;

    mfxStatus vppQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest request[2]) override;
    mfxStatus vppInit(mfxVideoParam *par) override;
    mfxStatus vppRunFrameAsync(mfxFrameSurface1 *in, mfxFrameSurface1 *out, mfxExtVppAuxData *aux,
                               mfxSyncPoint *syncp) override;
    mfxStatus vppClose() override;

    mfxStatus syncOperation(mfxSyncPoint syncp, mfxU32 waitMs) override;
    void sleepMs(unsigned ms) override;

private:
    LibMfxRuntime(const LibMfxRuntime &) = delete;
    LibMfxRuntime &operator=(const LibMfxRuntime &) = delete;

    void closeDevice();

    mfxSession m_session = nullptr;
    std::string m_driDir;
    int m_drmFd = -1;
    void *m_vaDisplay = nullptr;
};
