/*
 * Opens a Media SDK session on a VA-API display and forwards encoder, video processor and sync
 * calls to it. open builds a chain of DRM descriptor, VA display and session, each resting on the
 * one before; close takes it down in reverse, and a failure partway through open undoes what was
 * built so far. Most forwarders pass m_session on as it is, so open must have succeeded before
 * they are called.
 */
#include "libmfxruntime.h"

#include "platform/clock.h"
#include "foundation/qslog/qslog.h"

#include <va/va.h>
#include <va/va_drm.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

LibMfxRuntime::LibMfxRuntime(std::string driDir) : m_driDir(std::move(driDir))
{
}

LibMfxRuntime::~LibMfxRuntime()
{
    close();
}

// A directory that cannot be opened gives the same empty result as one without render nodes.
std::string LibMfxRuntime::firstRenderNode(const std::string &dir)
{
    std::vector<std::string> nodes;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::strncmp(e->d_name, "renderD", 7) == 0)
                nodes.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    if (nodes.empty())
        return {};
    // renderD128 before renderD129: same length, so name order is number order.
    std::sort(nodes.begin(), nodes.end(), [](const std::string &a, const std::string &b) {
        // Shorter names sort first, so renderD99 comes before renderD128, which plain string order
        // would reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes.front();
}

mfxStatus LibMfxRuntime::open(mfxIMPL impl, mfxVersion *version)
{
    // Reopening starts from nothing; otherwise the earlier descriptor, display and session would
    // leak.
    close();

    const std::string node = firstRenderNode(m_driDir);
    if (node.empty()) {
        QLOG_DEBUG() << "no render node for the hardware encoder";
        return MFX_ERR_UNSUPPORTED;
    }
    m_drmFd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (m_drmFd < 0) {
        QLOG_DEBUG() << "cannot open" << node.c_str() << std::strerror(errno);
        return MFX_ERR_DEVICE_FAILED;
    }
    VADisplay display = vaGetDisplayDRM(m_drmFd);
    int major = 0, minor = 0;
    if (!display || vaInitialize(display, &major, &minor) != VA_STATUS_SUCCESS) {
        QLOG_DEBUG() << "no VA-API driver on" << node.c_str();
        // The display is not in m_vaDisplay yet, so closeDevice would miss it and it has to be
        // terminated here.
        if (display)
            vaTerminate(display);
        closeDevice();
        return MFX_ERR_DEVICE_FAILED;
    }
    m_vaDisplay = display;

    mfxStatus sts = MFXInit(impl, version, &m_session);
    if (sts != MFX_ERR_NONE) {
        // Whatever a failed MFXInit left in the handle must not reach MFXClose later.
        m_session = nullptr;
        closeDevice();
        return sts;
    }
    sts = MFXVideoCORE_SetHandle(m_session, MFX_HANDLE_VA_DISPLAY, m_vaDisplay);
    if (sts != MFX_ERR_NONE) {
        // From here on a session exists, so the full close is needed rather than closeDevice
        // alone.
        close();
        return sts;
    }
    return MFX_ERR_NONE;
}

mfxStatus LibMfxRuntime::queryVersion(mfxVersion *version)
{
    return m_session ? MFXQueryVersion(m_session, version) : MFX_ERR_NOT_INITIALIZED;
}

// The session uses the display and the display uses the descriptor, so they go in that order. Each
// handle is reset once released, which makes a second call do nothing.
void LibMfxRuntime::close()
{
    if (m_session) {
        MFXClose(m_session);
        m_session = nullptr;
    }
    closeDevice();
}

void LibMfxRuntime::closeDevice()
{
    if (m_vaDisplay) {
        vaTerminate(static_cast<VADisplay>(m_vaDisplay));
        m_vaDisplay = nullptr;
    }
    // Zero is a valid descriptor, so -1 marks "none".
    if (m_drmFd >= 0) {
        ::close(m_drmFd);
        m_drmFd = -1;
    }
}

mfxStatus LibMfxRuntime::encodeQuery(mfxVideoParam *in, mfxVideoParam *out)
{
    return MFXVideoENCODE_Query(m_session, in, out);
}

mfxStatus LibMfxRuntime::encodeQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest *request)
{
    return MFXVideoENCODE_QueryIOSurf(m_session, par, request);
}

mfxStatus LibMfxRuntime::encodeInit(mfxVideoParam *par)
{
    return MFXVideoENCODE_Init(m_session, par);
}

mfxStatus LibMfxRuntime::encodeGetVideoParam(mfxVideoParam *par)
{
    return MFXVideoENCODE_GetVideoParam(m_session, par);
}

mfxStatus LibMfxRuntime::encodeFrameAsync(mfxEncodeCtrl *ctrl, mfxFrameSurface1 *surface, mfxBitstream *bs,
                                          mfxSyncPoint *syncp)
{
    return MFXVideoENCODE_EncodeFrameAsync(m_session, ctrl, surface, bs, syncp);
}

mfxStatus LibMfxRuntime::encodeClose()
{
    // Without a session this answers with a status instead of passing a null handle to the
    // library.
    return m_session ? MFXVideoENCODE_Close(m_session) : MFX_ERR_NOT_INITIALIZED;
}

mfxStatus LibMfxRuntime::vppQueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest request[2])
{
    return MFXVideoVPP_QueryIOSurf(m_session, par, request);
}

mfxStatus LibMfxRuntime::vppInit(mfxVideoParam *par)
{
    return MFXVideoVPP_Init(m_session, par);
}

mfxStatus LibMfxRuntime::vppRunFrameAsync(mfxFrameSurface1 *in, mfxFrameSurface1 *out, mfxExtVppAuxData *aux,
                                          mfxSyncPoint *syncp)
{
    return MFXVideoVPP_RunFrameVPPAsync(m_session, in, out, aux, syncp);
}

mfxStatus LibMfxRuntime::vppClose()
{
    return m_session ? MFXVideoVPP_Close(m_session) : MFX_ERR_NOT_INITIALIZED;
}

mfxStatus LibMfxRuntime::syncOperation(mfxSyncPoint syncp, mfxU32 waitMs)
{
    return MFXVideoCORE_SyncOperation(m_session, syncp, waitMs);
}

void LibMfxRuntime::sleepMs(unsigned ms)
{
    platform::sleepMs(ms);
}
