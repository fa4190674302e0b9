/*
 * Reads the screen, the pointer and window geometry from an X server through Xlib. X errors reach
 * one process-wide handler, which keeps the first error of a watched connection in that
 * connection's slot; callers send requests, wait for a reply and then take the error to learn
 * whether they worked. The pointer watch and the plain capture each own a connection, while the
 * free functions that are passed none borrow a shared one and lock it around their requests.
 * Screen pixels go straight into the caller's buffer once an earlier image has shown that the
 * server's layout matches.
 */
#include "platform/capture.h"
#include "platform/linux/capture_errors.h"
#include "platform/x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace capture {

namespace detail {
namespace {
std::mutex g_errorMutex;
// One slot per watched connection, guarded by g_errorMutex: 0 means no error since the last take.
std::map<Display *, int> g_errors;
XErrorHandler g_previous = nullptr;

// Runs inside whichever Xlib call reads the error from the connection. Returning 0 for a watched
// connection lets the process go on; errors of other connections pass to the handler installed
// earlier.
int onXError(Display *dpy, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_errorMutex);
        auto it = g_errors.find(dpy);
        if (it != g_errors.end()) {
            // Codes 3 then 9 leave 3 in the slot until it is taken.
            if (it->second == 0)
                it->second = event->error_code;
            return 0;
        }
        // Copied out so that the call below runs without the mutex: a handler that came back into
        // these functions would deadlock, and Xlib's default one exits the process.
        previous = g_previous;
    }
    return previous ? previous(dpy, event) : 0;
}
}  // namespace

void watchDisplay(Display *dpy)
{
    // A second installation would get onXError back as the previous handler, and it would then
    // call itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler previous = XSetErrorHandler(onXError);
        std::lock_guard<std::mutex> lock(g_errorMutex);
        g_previous = previous;
    });
    std::lock_guard<std::mutex> lock(g_errorMutex);
    // Watching a connection again is allowed, but drops an error not yet taken.
    g_errors[dpy] = 0;
}

// Must come before the connection is closed: a later one may get the same address, and its errors
// would be swallowed by the stale slot.
void unwatchDisplay(Display *dpy)
{
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_errors.erase(dpy);
}

// Returns the stored code and clears it; an unwatched connection gives 0. It does not wait, so the
// error of a request that has no reply is seen only after an XSync or another round trip.
int takeError(Display *dpy)
{
    std::lock_guard<std::mutex> lock(g_errorMutex);
    auto it = g_errors.find(dpy);
    if (it == g_errors.end())
        return 0;
    const int code = it->second;
    it->second = 0;
    return code;
}

// Returns the extension's major opcode, which its events carry, or -1 on failure. The connection
// must already be watched, or an error goes to the earlier handler instead of the slot.
int selectRawMotion(Display *dpy, unsigned long root)
{
    // XInput's process-wide record is made on a connection's first call: not from two threads at
    // once, nor while another connection that used it closes.
    x11::ExtensionSetup setup;
    int opcode = 0, eventBase = 0, errorBase = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &eventBase, &errorBase))
        return -1;
    // These go in as the version wanted and come back as the version the server grants.
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2)
        return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(dpy, Window(root), &mask, 1);
    // Selecting events has no reply, so this round trip is what brings its error in before the
    // slot is checked.
    XSync(dpy, False);
    return takeError(dpy) ? -1 : opcode;
}

// Gives the window's area in root coordinates, border excluded. The result is written only on
// success.
bool windowRootRect(Display *dpy, unsigned long window, QRect *out)
{
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (!XGetWindowAttributes(dpy, Window(window), &attributes) || takeError(dpy))
        return false;
    int x = 0, y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, often a window manager's frame, so
    // the window's own origin is translated to the root instead.
    if (!XTranslateCoordinates(dpy, Window(window), DefaultRootWindow(dpy), 0, 0, &x, &y, &child) || takeError(dpy))
        return false;
    *out = QRect(x, y, attributes.width, attributes.height);
    return true;
}
}  // namespace detail

// Turns premultiplied colours into straight ones; dst needs room for count pixels.
void unpremultiplyArgb(const unsigned long *src, size_t count, uint32_t *dst)
{
    for (size_t i = 0; i < count; ++i) {
        // Each 32-bit pixel arrives in an unsigned long, 8 bytes wide on 64-bit Linux, so only the
        // low half counts.
        const uint32_t p = uint32_t(src[i] & 0xFFFFFFFFul);
        const uint32_t a = p >> 24;
        if (a == 0) {
            dst[i] = 0;
            continue;
        }
        if (a == 255) {
            dst[i] = p;
            continue;
        }
        uint32_t out = a << 24;
        for (int shift = 0; shift <= 16; shift += 8) {
            uint32_t c = (p >> shift) & 0xFF;
            // Adding a / 2 rounds to the nearest value: alpha 128 with colour 64 gives (16320 +
            // 64) / 128 = 128. A colour above its alpha overshoots, as 200 gives 398, and is
            // clamped so that it cannot spill into the next channel.
            c = (c * 255 + a / 2) / a;
            out |= (c > 255 ? 255 : c) << shift;
        }
        dst[i] = out;
    }
}

namespace {
// Fills position, hotspot, serial and straight-alpha pixels from one reply. On failure the output
// is left untouched. On the shared connection the caller holds the display lock.
bool readCursor(Display *dpy, CursorImage *out)
{
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(dpy, &eventBase, &errorBase))
        return false;
    XFixesCursorImage *image = XFixesGetCursorImage(dpy);
    if (!image)
        return false;
    out->x = image->x;
    out->y = image->y;
    out->width = image->width;
    out->height = image->height;
    out->xhot = image->xhot;
    out->yhot = image->yhot;
    out->serial = image->cursor_serial;
    const size_t count = size_t(image->width) * size_t(image->height);
    out->pixels.resize(count);
    if (count)
        unpremultiplyArgb(image->pixels, count, out->pixels.data());
    // The pixels lie in the same block as the image, so this must follow the conversion and frees
    // both.
    XFree(image);
    return true;
}
}  // namespace

bool currentCursorImage(CursorImage *out)
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return false;
    XLockDisplay(dpy);
    const bool ok = readCursor(dpy, out);
    XUnlockDisplay(dpy);
    return ok;
}

// The outputs are written only on success; a pointer on another screen of the display also gives
// false.
bool pointerPosition(int *x, int *y)
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return false;
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XLockDisplay(dpy);
    const Bool ok = XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    XUnlockDisplay(dpy);
    if (!ok)
        return false;
    *x = rx;
    *y = ry;
    return true;
}

// ---- pointer watch ----------------------------------------------------------------------

struct PointerWatch::Impl
{
    Display *dpy = nullptr;
    Window root = 0;
    int fixesEventBase = 0;
    // Starts true so that the first read fetches a shape without waiting for an event.
    bool shapeDirty = true;
    bool failed = false;
    CursorImage last;  // the pointer as last read, pixels included

    // Takes the shape-change events that have arrived, without waiting for any.
    void drainEvents()
    {
        while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            // The server assigns the extension's event numbers from a base, hence the sum.
            if (event.type == fixesEventBase + XFixesCursorNotify)
                shapeDirty = true;
        }
    }
};

PointerWatch::PointerWatch() : m_d(new Impl)
{
}

PointerWatch::~PointerWatch()
{
    if (m_d->dpy) {
        detail::unwatchDisplay(m_d->dpy);
        x11::closeDisplay(m_d->dpy);
    }
}

// Repeated calls return the first outcome without doing the work again.
bool PointerWatch::open()
{
    if (m_d->dpy || m_d->failed)
        return !m_d->failed;
    m_d->dpy = x11::openDisplay();
    if (!m_d->dpy) {
        m_d->failed = true;  // not tried again at every read
        return false;
    }
    detail::watchDisplay(m_d->dpy);
    m_d->root = DefaultRootWindow(m_d->dpy);
    int errorBase = 0, major = 0, minor = 0;
    {
        x11::ExtensionSetup setup;
        if (!XFixesQueryExtension(m_d->dpy, &m_d->fixesEventBase, &errorBase)) {
            m_d->failed = true;
            return false;
        }
        XFixesQueryVersion(m_d->dpy, &major, &minor);
    }
    XFixesSelectCursorInput(m_d->dpy, m_d->root, XFixesDisplayCursorNotifyMask);
    XSync(m_d->dpy, False);
    if (detail::takeError(m_d->dpy)) {
        m_d->failed = true;
        return false;
    }
    return true;
}

// Needs a successful open(). The position is given on each successful read, but the pixels only
// when shapeChanged is set; otherwise out->pixels is not touched and the caller keeps its earlier
// copy.
bool PointerWatch::read(CursorImage *out, bool *shapeChanged)
{
    *shapeChanged = false;
    if (!m_d->dpy || m_d->failed)
        return false;
    m_d->drainEvents();
    if (m_d->shapeDirty) {
        // The shape with the position, in one request. Asked for before the read: a change
        // during it brings another read.
        m_d->shapeDirty = false;
        if (!readCursor(m_d->dpy, &m_d->last)) {
            // The event that announced the change is already consumed, so the flag is what makes
            // the next read try again.
            m_d->shapeDirty = true;
            detail::takeError(m_d->dpy);
            return false;
        }
        *out = m_d->last;
        *shapeChanged = true;
        return true;
    }
    // Asked at every read: a pointer that a program warps raises no event of its own.
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // On another screen of the display the pointer keeps its last place here.
    if (XQueryPointer(m_d->dpy, m_d->root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) {
        m_d->last.x = rx;
        m_d->last.y = ry;
    }
    if (detail::takeError(m_d->dpy))
        return false;
    out->x = m_d->last.x;
    out->y = m_d->last.y;
    out->width = m_d->last.width;
    out->height = m_d->last.height;
    out->xhot = m_d->last.xhot;
    out->yhot = m_d->last.yhot;
    out->serial = m_d->last.serial;
    return true;
}

unsigned long PointerWatch::requestsSent() const
{
    // Serials start at 1 and NextRequest is the one not yet used, so a next serial of 8 means 7
    // requests so far.
    return m_d->dpy ? NextRequest(m_d->dpy) - 1 : 0;
}

unsigned long rootWindow()
{
    Display *dpy = x11::sharedDisplay();
    return dpy ? DefaultRootWindow(dpy) : 0;
}

// Gives the size without the border, or an invalid size for window 0, a missing connection or a
// failed query.
QSize windowClientSize(unsigned long window)
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy || !window)
        return QSize();
    detail::watchDisplay(dpy);  // a window that is gone must not end the process
    XLockDisplay(dpy);
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    const Status ok = XGetWindowAttributes(dpy, Window(window), &attributes);
    XUnlockDisplay(dpy);
    // Empties the slot, so that this window's error is not blamed on a later request.
    detail::takeError(dpy);
    return ok ? QSize(attributes.width, attributes.height) : QSize();
}

// ---- plain capture ----------------------------------------------------------------------

struct PlainCapture::Impl
{
    Display *dpy = nullptr;
    Window root = 0;
    // Learnt from the first image: the server's pixels are already 32-bit BGRA in tight rows, so
    // later images are read without Xlib's per-call allocation.
    bool direct = false;
    std::vector<char> scratch;  // a clipped area's rows before they are placed
};

PlainCapture::PlainCapture() : m_d(new Impl)
{
    m_d->dpy = x11::openDisplay();
    if (m_d->dpy) {
        detail::watchDisplay(m_d->dpy);
        m_d->root = DefaultRootWindow(m_d->dpy);
    }
}

PlainCapture::~PlainCapture()
{
    if (m_d->dpy) {
        detail::unwatchDisplay(m_d->dpy);
        XCloseDisplay(m_d->dpy);
    }
}

bool PlainCapture::isOpen() const
{
    return m_d->dpy != nullptr;
}

// Asks the server on each call, so a change of screen size is picked up by the next grab.
QRect PlainCapture::rootRect() const
{
    if (!m_d->dpy)
        return QRect();
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_d->dpy, m_d->root, &rootReturn, &x, &y, &w, &h, &border, &depth))
        return QRect();
    return QRect(0, 0, int(w), int(h));
}

namespace {
int maskShift(unsigned long mask)
{
    int shift = 0;
    // The test for zero ends the loop for an empty mask, which has no set bit to find.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int maskWidth(unsigned long mask)
{
    mask >>= maskShift(mask);
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// Scales one colour field to 8 bits. Mask 0xF800 has shift 11 and width 5, so a field of 31
// becomes 255 and 16 becomes 16 * 255 / 31 = 131; a 10-bit 1023 is shifted right by 2 to 255.
uint32_t channel(unsigned long pixel, unsigned long mask)
{
    const int bits = maskWidth(mask);
    if (bits == 0)
        return 0;
    const uint32_t v = uint32_t((pixel & mask) >> maskShift(mask));
    return bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1u << bits) - 1);
}
}  // namespace

// Copies an area of the root into dst, which holds area.width() * area.height() pixels in tight
// rows. Pixels off the screen are not written, and an area wholly outside still returns true, so
// the caller fills the buffer beforehand.
bool PlainCapture::grab(const QRect &area, uint32_t *dst)
{
    if (!m_d->dpy || area.isEmpty())
        return false;
    const QRect clipped = area & rootRect();
    if (clipped.isEmpty())
        return true;
    // An error left by an earlier call would otherwise be taken for a failure of this grab.
    detail::takeError(m_d->dpy);
    // An area starting at x = -10 is clipped to 0, so offX is 10 and each row starts ten pixels
    // into the destination.
    const int offX = clipped.x() - area.x();
    const int offY = clipped.y() - area.y();
    if (m_d->direct) {
        const size_t rowBytes = size_t(clipped.width()) * 4;
        const size_t bytes = rowBytes * size_t(clipped.height());
        if (clipped == area) {
            if (detail::getImageInto(m_d->dpy, m_d->root, clipped.x(), clipped.y(), clipped.width(), clipped.height(),
                                     reinterpret_cast<char *>(dst), bytes))
                return true;
        } else {
            m_d->scratch.resize(bytes);
            if (detail::getImageInto(m_d->dpy, m_d->root, clipped.x(), clipped.y(), clipped.width(), clipped.height(),
                                     m_d->scratch.data(), bytes)) {
                for (int y = 0; y < clipped.height(); ++y)
                    std::memcpy(dst + size_t(offY + y) * size_t(area.width()) + offX,
                                m_d->scratch.data() + size_t(y) * rowBytes, rowBytes);
                return true;
            }
        }
        // An X error, or the server changed its format: the general path below decides.
        if (detail::takeError(m_d->dpy))
            return false;
        m_d->direct = false;
    }
    XImage *image = XGetImage(m_d->dpy, m_d->root, clipped.x(), clipped.y(), unsigned(clipped.width()),
                              unsigned(clipped.height()), AllPlanes, ZPixmap);
    if (!image) {
        detail::takeError(m_d->dpy);
        return false;
    }
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000
                        && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    // Padded rows can still be copied one at a time below, but could not be read in one block, so
    // the fast path also needs tight rows.
    m_d->direct = direct && image->bytes_per_line == clipped.width() * 4;
    for (int y = 0; y < clipped.height(); ++y) {
        uint32_t *row = dst + size_t(offY + y) * size_t(area.width()) + offX;
        if (direct) {
            std::memcpy(row, image->data + size_t(y) * size_t(image->bytes_per_line), size_t(clipped.width()) * 4);
            continue;
        }
        for (int x = 0; x < clipped.width(); ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8)
                     | channel(p, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

// Reads the root's pixels at the window's place, so other windows lying over it appear in the
// picture.
QImage PlainCapture::grabWindow(unsigned long window)
{
    if (!m_d->dpy || !window)
        return QImage();
    detail::takeError(m_d->dpy);
    QRect rect;
    if (!detail::windowRootRect(m_d->dpy, window, &rect) || rect.isEmpty())
        return QImage();
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(0xFF000000u);  // what lies off the screen stays black
    // RGB32 uses four bytes a pixel and so has no row padding, which matches the tight rows that
    // grab() writes.
    if (!grab(rect, reinterpret_cast<uint32_t *>(image.bits())))
        return QImage();
    return image;
}

}  // namespace capture
}  // namespace platform
