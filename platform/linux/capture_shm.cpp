#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/linux/capture_errors.h"
#include "platform/x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <map>

namespace platform {
namespace capture {

namespace {
// How often the pointer position is asked while waiting, when the server cannot tell us that an
// input device moved it.
const int kPointerPollMs = 10;
// With the devices' raw motion reported, a move by hand or by injected input wakes the wait at
// once; only a program warping the pointer sends no such event, and is caught by this slower poll.
const int kPointerWarpPollMs = 100;

// One shared image per slot. Where the server offers shared pixmaps the segment is also a pixmap,
// and a grab has the server copy into it only what changed since the slot's last grab (the
// damage collected since then plus what the caller marked); elsewhere each grab reads the whole
// area with XShmGetImage.
struct ShmSlot
{
    XImage *image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;
    Pixmap pixmap = 0;
    XserverRegion pending = 0;  // root coordinates: to copy at the next grab
    bool whole = true;          // the next grab copies the whole area
    QRect area;                 // what the slot holds, in root coordinates
};
}  // namespace

struct FastCapture::Impl
{
    Display *dpy = nullptr;
    Window root = 0;
    Visual *visual = nullptr;
    int depth = 0;
    QRect rootRect;
    Damage damage = 0;
    int damageEventBase = 0;
    int fixesEventBase = 0;
    int randrEventBase = -1;
    int inputOpcode = -1;     // XInput 2 with raw motion on the root; -1 without
    bool motionSeen = false;  // an input device moved since the pointer was last asked for
    unsigned long layoutSerial = 0;
    bool pending = true;  // the first wait hands out the screen as it is
    bool shapeDirty = true;
    bool failed = false;
    int pointerX = -1, pointerY = -1;
    CursorImage cursor;
    bool haveCursor = false;
    std::map<int, ShmSlot> shmSlots;
    bool sharedPixmaps = false;
    GC copyGc = nullptr;
    XserverRegion collected = 0;  // scratch: the damage taken from the server
    XserverRegion marked = 0;     // scratch: an area a caller marked

    void releaseSlot(ShmSlot &slot);
    void collectDamage();
    bool copyChanged(ShmSlot &slot);
    bool makeSlot(ShmSlot &slot, int width, int height);
    void drainEvents(bool readSocket = true);
    bool pointerMoved();
};

void FastCapture::Impl::releaseSlot(ShmSlot &slot)
{
    if (slot.pending) {
        XFixesDestroyRegion(dpy, slot.pending);
        slot.pending = 0;
    }
    if (slot.pixmap) {
        XFreePixmap(dpy, slot.pixmap);
        slot.pixmap = 0;
    }
    slot.whole = true;
    slot.area = QRect();
    if (slot.attached) {
        XShmDetach(dpy, &slot.info);
        XSync(dpy, False);
        slot.attached = false;
    }
    if (slot.info.shmaddr && slot.info.shmaddr != reinterpret_cast<char *>(-1))
        shmdt(slot.info.shmaddr);
    slot.info = XShmSegmentInfo{};
    if (slot.image) {
        slot.image->data = nullptr;  // the segment is not Xlib's to free
        XDestroyImage(slot.image);
        slot.image = nullptr;
    }
}

bool FastCapture::Impl::makeSlot(ShmSlot &slot, int width, int height)
{
    releaseSlot(slot);
    slot.image =
        XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &slot.info, unsigned(width), unsigned(height));
    if (!slot.image)
        return false;
    const size_t bytes = size_t(slot.image->bytes_per_line) * size_t(height);
    slot.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (slot.info.shmid < 0) {
        releaseSlot(slot);
        return false;
    }
    slot.info.shmaddr = static_cast<char *>(shmat(slot.info.shmid, nullptr, 0));
    if (slot.info.shmaddr == reinterpret_cast<char *>(-1)) {
        shmctl(slot.info.shmid, IPC_RMID, nullptr);
        slot.info.shmaddr = nullptr;
        releaseSlot(slot);
        return false;
    }
    slot.image->data = slot.info.shmaddr;
    slot.info.readOnly = False;
    detail::takeError(dpy);
    XShmAttach(dpy, &slot.info);
    XSync(dpy, False);
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(slot.info.shmid, IPC_RMID, nullptr);
    if (detail::takeError(dpy)) {
        releaseSlot(slot);
        return false;
    }
    slot.attached = true;
    if (slot.image->bits_per_pixel != 32)
        return false;
    if (sharedPixmaps) {
        slot.pixmap = XShmCreatePixmap(dpy, root, slot.info.shmaddr, &slot.info, unsigned(width), unsigned(height),
                                       unsigned(depth));
        slot.pending = XFixesCreateRegion(dpy, nullptr, 0);
        XSync(dpy, False);
        if (detail::takeError(dpy)) {
            // Shared pixmaps refused after all: new slots read whole areas from now on. Slots
            // that have their pixmap keep it and keep taking in damage (collectDamage()).
            if (slot.pending)
                XFixesDestroyRegion(dpy, slot.pending);
            if (slot.pixmap)
                XFreePixmap(dpy, slot.pixmap);
            XSync(dpy, False);
            slot.pending = 0;
            slot.pixmap = 0;
            sharedPixmaps = false;
            detail::takeError(dpy);
        }
    }
    slot.whole = true;
    return true;
}

// Moves the damage seen so far into every slot's pending area (nothing to read now: the regions
// stay on the server) and clears it, so that a later change brings a new notification.
void FastCapture::Impl::collectDamage()
{
    // Shared pixmaps may have been refused for a later slot while earlier ones still use theirs:
    // damage is collected as long as the capture started with them.
    if (!collected) {
        XDamageSubtract(dpy, damage, None, None);
        return;
    }
    XDamageSubtract(dpy, damage, None, collected);
    for (auto &entry : shmSlots) {
        ShmSlot &slot = entry.second;
        if (slot.pending && !slot.whole)
            XFixesUnionRegion(dpy, slot.pending, slot.pending, collected);
    }
}

// The server copies the slot's pending area (or all of it) from the screen into the slot's
// pixmap; the answer to the sync that follows says the copy is in the segment.
bool FastCapture::Impl::copyChanged(ShmSlot &slot)
{
    const QRect &a = slot.area;
    if (slot.whole)
        XSetClipMask(dpy, copyGc, None);
    else
        XFixesSetGCClipRegion(dpy, copyGc, -a.x(), -a.y(), slot.pending);
    XCopyArea(dpy, root, slot.pixmap, copyGc, a.x(), a.y(), unsigned(a.width()), unsigned(a.height()), 0, 0);
    XFixesSetRegion(dpy, slot.pending, nullptr, 0);
    // The answer to the pointer query comes after the copy is done: it is the sync, and the
    // position it brings is where the pointer is painted.
    pointerMoved();
    if (detail::takeError(dpy)) {
        slot.whole = true;
        return false;
    }
    slot.whole = false;
    return true;
}

// Handles the events waiting for us; without readSocket only those Xlib has already read (no
// system call).
void FastCapture::Impl::drainEvents(bool readSocket)
{
    while ((readSocket ? XPending(dpy) : XEventsQueued(dpy, QueuedAlready)) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == damageEventBase + XDamageNotify) {
            pending = true;
        } else if (event.type == fixesEventBase + XFixesCursorNotify) {
            shapeDirty = true;
            pending = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == root) {
            ++layoutSerial;
            if (event.xconfigure.width != rootRect.width() || event.xconfigure.height != rootRect.height())
                failed = true;
        } else if (randrEventBase >= 0
                   && (event.type == randrEventBase + RRScreenChangeNotify
                       || event.type == randrEventBase + RRNotify)) {
            ++layoutSerial;
        } else if (event.type == GenericEvent && event.xcookie.extension == inputOpcode
                   && event.xcookie.evtype == XI_RawMotion) {
            motionSeen = true;
        }
    }
    if (detail::takeError(dpy))
        failed = true;
}

bool FastCapture::Impl::pointerMoved()
{
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    if (rx == pointerX && ry == pointerY)
        return false;
    pointerX = rx;
    pointerY = ry;
    return true;
}

FastCapture::FastCapture() : m_d(new Impl)
{
}

FastCapture::~FastCapture()
{
    if (m_d->dpy) {
        for (auto &entry : m_d->shmSlots)
            m_d->releaseSlot(entry.second);
        if (m_d->collected)
            XFixesDestroyRegion(m_d->dpy, m_d->collected);
        if (m_d->marked)
            XFixesDestroyRegion(m_d->dpy, m_d->marked);
        if (m_d->copyGc)
            XFreeGC(m_d->dpy, m_d->copyGc);
        if (m_d->damage)
            XDamageDestroy(m_d->dpy, m_d->damage);
        XSync(m_d->dpy, False);
        detail::unwatchDisplay(m_d->dpy);
        x11::closeDisplay(m_d->dpy);
    }
}

bool FastCapture::open()
{
    if (m_d->dpy)
        return !m_d->failed;
    m_d->dpy = x11::openDisplay();
    if (!m_d->dpy)
        return false;
    detail::watchDisplay(m_d->dpy);
    m_d->root = DefaultRootWindow(m_d->dpy);
    const int screen = DefaultScreen(m_d->dpy);
    m_d->visual = DefaultVisual(m_d->dpy, screen);
    m_d->depth = DefaultDepth(m_d->dpy, screen);

    // Every extension this connection uses is set up here, under the process-wide lock (their
    // libraries' records of the connections are not safe from two threads).
    x11::ExtensionSetup setup;
    int major = 0, minor = 0, errorBase = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(m_d->dpy, &major, &minor, &pixmaps)
        || !XDamageQueryExtension(m_d->dpy, &m_d->damageEventBase, &errorBase)
        || !XFixesQueryExtension(m_d->dpy, &m_d->fixesEventBase, &errorBase)) {
        m_d->failed = true;
        return false;
    }
    XDamageQueryVersion(m_d->dpy, &major, &minor);
    XFixesQueryVersion(m_d->dpy, &major, &minor);
    if (m_d->visual->red_mask != 0xFF0000 || m_d->visual->green_mask != 0xFF00 || m_d->visual->blue_mask != 0xFF
        || ImageByteOrder(m_d->dpy) != LSBFirst) {
        m_d->failed = true;
        return false;
    }

    XWindowAttributes attributes;
    XGetWindowAttributes(m_d->dpy, m_d->root, &attributes);
    m_d->rootRect = QRect(0, 0, attributes.width, attributes.height);
    XSelectInput(m_d->dpy, m_d->root, StructureNotifyMask);
    m_d->damage = XDamageCreate(m_d->dpy, m_d->root, XDamageReportNonEmpty);
    XFixesSelectCursorInput(m_d->dpy, m_d->root, XFixesDisplayCursorNotifyMask);
    int randrErrorBase = 0;
    if (XRRQueryExtension(m_d->dpy, &m_d->randrEventBase, &randrErrorBase))
        XRRSelectInput(m_d->dpy, m_d->root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        m_d->randrEventBase = -1;
    // Windows above the root are part of the picture; a copy makes no exposure events.
    XGCValues values;
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    m_d->copyGc = XCreateGC(m_d->dpy, m_d->root, GCSubwindowMode | GCGraphicsExposures, &values);
    // Without raw motion the wait polls the pointer as before.
    m_d->inputOpcode = detail::selectRawMotion(m_d->dpy, m_d->root);
    m_d->sharedPixmaps = pixmaps && XShmPixmapFormat(m_d->dpy) == ZPixmap;
    if (m_d->sharedPixmaps) {
        m_d->collected = XFixesCreateRegion(m_d->dpy, nullptr, 0);
        m_d->marked = XFixesCreateRegion(m_d->dpy, nullptr, 0);
    }
    XSync(m_d->dpy, False);
    if (detail::takeError(m_d->dpy)) {
        m_d->failed = true;
        return false;
    }
    m_d->pointerMoved();
    return true;
}

bool fastCaptureAvailable()
{
    FastCapture probe;
    return probe.open();
}

QRect FastCapture::rootRect() const
{
    return m_d->rootRect;
}

FastCapture::WaitResult FastCapture::waitForChange(int timeoutMs)
{
    if (!m_d->dpy || m_d->failed)
        return WaitResult::Failed;
    const uint64_t deadline = monotonicMs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    const int pollMs = m_d->inputOpcode >= 0 ? kPointerWarpPollMs : kPointerPollMs;
    uint64_t nextPoll = 0;  // asked once at the start of every wait
    for (;;) {
        m_d->drainEvents();
        if (m_d->failed)
            return WaitResult::Failed;
        // With a change already there the pointer is asked for after the read (grab()).
        if (!m_d->pending && (m_d->motionSeen || monotonicMs() >= nextPoll)) {
            m_d->motionSeen = false;
            nextPoll = monotonicMs() + uint64_t(pollMs);
            if (m_d->pointerMoved())
                m_d->pending = true;
        }
        if (m_d->pending) {
            // Acknowledged before the picture is read, so a change made while reading it
            // brings the next frame (the request goes out with the grab's, or the next wait's).
            m_d->collectDamage();
            m_d->pending = false;
            return WaitResult::Changed;
        }
        const uint64_t now = monotonicMs();
        if (now >= deadline)
            return WaitResult::TimedOut;
        // Asking for the pointer reads the socket: an event that came in with its answer is
        // already in Xlib's queue, where the poll below would not see it.
        if (XEventsQueued(m_d->dpy, QueuedAlready) > 0)
            continue;
        const int slice = int(qMin<uint64_t>(deadline - now, nextPoll > now ? nextPoll - now : 0));
        pollfd fd{ConnectionNumber(m_d->dpy), POLLIN, 0};
        poll(&fd, 1, slice);
    }
}

bool FastCapture::grab(int slot, const QRect &area, uint32_t **pixels, int *pitchPx, QRect *grabbed)
{
    if (!m_d->dpy || m_d->failed)
        return false;
    const QRect clipped = area & m_d->rootRect;
    *grabbed = clipped;
    if (clipped.isEmpty())
        return false;
    ShmSlot &s = m_d->shmSlots[slot];
    if (!s.image || s.image->width != clipped.width() || s.image->height != clipped.height()) {
        if (!m_d->makeSlot(s, clipped.width(), clipped.height())) {
            m_d->releaseSlot(s);
            return false;
        }
    }
    if (s.area != clipped) {
        s.area = clipped;
        s.whole = true;
    }
    if (s.pixmap) {
        // Whatever changed since the wait belongs to this picture too.
        m_d->collectDamage();
        if (!m_d->copyChanged(s))
            return false;
    } else {
        if (!XShmGetImage(m_d->dpy, m_d->root, s.image, clipped.x(), clipped.y(), AllPlanes)) {
            detail::takeError(m_d->dpy);
            return false;
        }
        m_d->pointerMoved();
    }
    *pixels = reinterpret_cast<uint32_t *>(s.image->data);
    *pitchPx = s.image->bytes_per_line / 4;
    return true;
}

void FastCapture::markChanged(int slot, const QRect &area)
{
    if (!m_d->dpy || m_d->failed)
        return;
    auto it = m_d->shmSlots.find(slot);
    if (it == m_d->shmSlots.end() || !it->second.pixmap || it->second.whole)
        return;
    const QRect r = area & it->second.area;
    if (r.isEmpty())
        return;
    XRectangle rect{short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                    static_cast<unsigned short>(r.height())};
    XFixesSetRegion(m_d->dpy, m_d->marked, &rect, 1);
    XFixesUnionRegion(m_d->dpy, it->second.pending, it->second.pending, m_d->marked);
}

unsigned long FastCapture::layoutSerial()
{
    // Events come in with every answer; what is still on the socket is seen at the next wait.
    if (m_d->dpy && !m_d->failed)
        m_d->drainEvents(false);
    return m_d->layoutSerial;
}

bool FastCapture::cursor(CursorImage *out, bool *shapeChanged)
{
    *shapeChanged = false;
    if (!m_d->dpy || m_d->failed)
        return false;
    if (m_d->shapeDirty || !m_d->haveCursor) {
        XFixesCursorImage *image = XFixesGetCursorImage(m_d->dpy);
        if (!image)
            return false;
        CursorImage &c = m_d->cursor;
        c.width = image->width;
        c.height = image->height;
        c.xhot = image->xhot;
        c.yhot = image->yhot;
        c.serial = image->cursor_serial;
        c.x = image->x;
        c.y = image->y;
        const size_t count = size_t(image->width) * size_t(image->height);
        c.pixels.resize(count);
        if (count)
            unpremultiplyArgb(image->pixels, count, c.pixels.data());
        XFree(image);
        m_d->pointerX = c.x;
        m_d->pointerY = c.y;
        m_d->shapeDirty = false;
        m_d->haveCursor = true;
        *shapeChanged = true;
    } else {
        m_d->cursor.x = m_d->pointerX;
        m_d->cursor.y = m_d->pointerY;
    }
    *out = m_d->cursor;
    return true;
}

unsigned long FastCapture::requestsSent() const
{
    return m_d->dpy ? NextRequest(m_d->dpy) - 1 : 0;
}

}  // namespace capture
}  // namespace platform
