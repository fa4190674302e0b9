/*
 * Declares a named RandR monitor on the root window, checks with the server that it took, and
 * copies that part of the screen into a caller's buffer. declare() and removeLeftover() open the X
 * connection on demand; remove(), capturable() and capture() use the one already open. The
 * rectangle the server reports in declare() is what capture() later reads. Once the I/O exit
 * handler has set m_lost, these methods return early instead of sending requests.
 */
#include "xmonitor.h"

#include "platform/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>

namespace {
const char *const kMonitorName = platform::kVirtualMonitorName;

// Xlib's default handler ends the process on a protocol error. Returning lets the code go on, so a
// refused request shows in the result instead: declare() lists the monitors again, and capture()
// gets a null image.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

// The server closed the connection (its session ended). Xlib would end the process here; the
// exit handler notes the loss instead, so the stand-in ends through its own clean-up.
int reportLostConnection(Display *)
{
    std::fputs("vmon-standin: the X server closed the connection\n", stderr);
    return 0;
}
}  // namespace

XMonitor::XMonitor() = default;

XMonitor::~XMonitor()
{
    remove();
    // After a loss Xlib only frees the connection's memory here.
    if (m_display)
        XCloseDisplay(m_display);
}

bool XMonitor::open()
{
    if (m_lost)
        return false;
    if (!m_display) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        XSetIOErrorHandler(reportLostConnection);
        XSetIOErrorExitHandler(
            m_display, [](Display *, void *self) { static_cast<XMonitor *>(self)->m_lost = true; }, this);
    }
    return true;
}

int XMonitor::connection() const
{
    return m_display && !m_lost ? ConnectionNumber(m_display) : -1;
}

bool XMonitor::readConnection()
{
    // Nothing is asked of the server between calls, so whatever comes is dropped; a closed
    // connection shows here as Xlib's I/O error (see open()).
    while (m_display && !m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
    return !m_lost;
}

bool XMonitor::declare(int width, int height, bool placed, int x, int y)
{
    // A repeated call keeps the existing monitor and ignores the new size and position; call
    // remove() first to change them.
    if (m_declared)
        return true;
    if (!open())
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(m_display, &eventBase, &errorBase) || !XRRQueryVersion(m_display, &major, &minor)
        || major < 1 || (major == 1 && minor < 5))
        return false;
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(m_display);

    // The layout without a monitor of ours left over from an earlier run.
    QVector<platform::MonitorInfo> layout;
    int count = 0;
    if (XRRMonitorInfo *infos = XRRGetMonitors(m_display, root, True, &count)) {
        for (int i = 0; i < count; ++i) {
            char *name = XGetAtomName(m_display, infos[i].name);
            const bool ours = name && std::strcmp(name, kMonitorName) == 0;
            if (name)
                XFree(name);
            if (!ours)
                layout.push_back(platform::MonitorInfo{
                    QString(), QRect(infos[i].x, infos[i].y, infos[i].width, infos[i].height), infos[i].primary != 0});
        }
        XRRFreeMonitors(infos);
    }
    XWindowAttributes attrs{};
    XGetWindowAttributes(m_display, root, &attrs);
    const QRect primary = platform::choosePrimaryRect(layout, QRect(0, 0, attrs.width, attrs.height));

    XRRMonitorInfo *monitor = XRRAllocateMonitor(m_display, 0);
    if (!monitor)
        return false;
    monitor->name = XInternAtom(m_display, kMonitorName, False);
    monitor->primary = False;
    monitor->automatic = False;
    // QRect::right() is x + width - 1, hence the + 1: a primary at x 0 and 1920 wide has right()
    // 1919, so the monitor starts at 1920.
    monitor->x = placed ? x : primary.right() + 1;
    monitor->y = placed ? y : primary.top();
    monitor->width = width;
    monitor->height = height;
    // About 96 dpi.
    monitor->mwidth = width * 254 / 960;
    // Integer division drops the fraction: a height of 1080 gives 285 mm, and a width of 1920
    // gives 508 mm.
    monitor->mheight = height * 254 / 960;
    XRRSetMonitor(m_display, root, monitor);
    XRRFreeMonitors(monitor);
    // Waits until the server has handled the request, so an error has reached the handler before
    // the list is read back.
    XSync(m_display, False);

    // Declared only when the server lists it now.
    bool listed = false;
    if (XRRMonitorInfo *infos = XRRGetMonitors(m_display, root, True, &count)) {
        for (int i = 0; i < count && !listed; ++i) {
            char *name = XGetAtomName(m_display, infos[i].name);
            listed = name && std::strcmp(name, kMonitorName) == 0;
            // Keeps the server's geometry, not the requested one, since capture() reads by it.
            if (listed)
                m_rect = QRect(infos[i].x, infos[i].y, infos[i].width, infos[i].height);
            if (name)
                XFree(name);
        }
        XRRFreeMonitors(infos);
    }
    m_declared = listed;
    return listed;
}

void XMonitor::remove()
{
    // With nothing to delete or no connection to send on, the state is still reset, so declared()
    // and rect() stop reporting the monitor.
    if (!m_declared || !m_display || m_lost) {
        m_declared = false;
        m_rect = QRect();
        return;
    }
    XRRDeleteMonitor(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, kMonitorName, False));
    XSync(m_display, False);
    m_declared = false;
    m_rect = QRect();
}

void XMonitor::removeLeftover()
{
    if (m_declared || !open())
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(m_display, &eventBase, &errorBase) || !XRRQueryVersion(m_display, &major, &minor)
        || major < 1 || (major == 1 && minor < 5))
        return;
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(m_display);
    const Atom name = XInternAtom(m_display, kMonitorName, False);
    int count = 0;
    bool present = false;
    // False lists inactive monitors too, unlike the query in declare(). Atoms can be compared
    // directly, as one server gives equal names the same atom.
    if (XRRMonitorInfo *infos = XRRGetMonitors(m_display, root, False, &count)) {
        for (int i = 0; i < count; ++i)
            present = present || infos[i].name == name;
        XRRFreeMonitors(infos);
    }
    if (present) {
        XRRDeleteMonitor(m_display, root, name);
        XSync(m_display, False);
    }
}

bool XMonitor::capturable() const
{
    if (!m_declared || !m_display || m_lost)
        return false;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(m_display, DefaultRootWindow(m_display), &attrs))
        return false;
    // XGetImage fails when the rectangle reaches outside the root window. On a 1920x1080 screen a
    // monitor at x 1920 is therefore not capturable; on a 3840x1080 screen a 1920x1080 monitor
    // there just fits.
    return attrs.depth >= 24 && QRect(0, 0, attrs.width, attrs.height).contains(m_rect);
}

bool XMonitor::capture(uint8_t *dst, size_t pitch)
{
    if (!capturable())
        return false;
    XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), m_rect.x(), m_rect.y(), unsigned(m_rect.width()),
                              unsigned(m_rect.height()), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const bool ok = image->bits_per_pixel == 32 && image->width == m_rect.width() && image->height == m_rect.height();
    if (ok) {
        // Rows are copied one by one because the image's stride may differ from pitch. The
        // caller's buffer needs pitch * (height - 1) + rowBytes bytes, with pitch at least
        // rowBytes: 7680 for a width of 1920.
        const size_t rowBytes = size_t(m_rect.width()) * 4;
        for (int y = 0; y < m_rect.height(); ++y)
            std::memcpy(dst + size_t(y) * pitch, image->data + size_t(y) * size_t(image->bytes_per_line), rowBytes);
    }
    XDestroyImage(image);
    return ok;
}
