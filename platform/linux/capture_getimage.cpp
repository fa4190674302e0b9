#include "platform/linux/capture_errors.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>

namespace platform {
namespace capture {
namespace detail {

// XGetImage's request and reply, read into the caller's memory instead of a fresh allocation
// per call: an 8 MB allocation per frame comes back from the kernel as fresh pages, and faulting
// them in costs more than the read itself.
bool getImageInto(Display *dpy, unsigned long drawable, int x, int y, int width, int height, char *out,
                  unsigned long bytes)
{
    LockDisplay(dpy);
    xGetImageReq *req;
    GetReq(GetImage, req);
    req->drawable = drawable;
    req->x = static_cast<INT16>(x);
    req->y = static_cast<INT16>(y);
    req->width = static_cast<CARD16>(width);
    req->height = static_cast<CARD16>(height);
    req->planeMask = 0xFFFFFFFFu;  // all planes
    req->format = ZPixmap;
    xGetImageReply rep;
    if (!_XReply(dpy, reinterpret_cast<xReply *>(&rep), 0, xFalse)) {
        UnlockDisplay(dpy);
        SyncHandle();
        return false;
    }
    const unsigned long size = static_cast<unsigned long>(rep.length) << 2;
    if (size != bytes) {
        _XEatDataWords(dpy, rep.length);
        UnlockDisplay(dpy);
        SyncHandle();
        return false;
    }
    _XReadPad(dpy, out, static_cast<long>(size));
    UnlockDisplay(dpy);
    SyncHandle();
    return true;
}

}  // namespace detail
}  // namespace capture
}  // namespace platform
