#include "platform/screen.h"
#include "platform/x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <map>
#include <mutex>

namespace platform {

namespace {
std::mutex g_fakeMutex;
bool g_fakeSet = false;
QVector<MonitorInfo> g_fake;

// An atom's name never changes on a connection: asked once (the grabbers read the monitor
// layout for every frame).
QString atomName(Display *dpy, Atom atom)
{
    static std::mutex cacheMutex;
    static std::map<std::pair<Display *, Atom>, QString> cache;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache.find({dpy, atom});
        if (it != cache.end())
            return it->second;
    }
    QString name;
    if (char *text = XGetAtomName(dpy, atom)) {
        name = QString::fromUtf8(text);
        XFree(text);
    }
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache[{dpy, atom}] = name;
    return name;
}

QVector<MonitorInfo> queryMonitors(Display *dpy)
{
    QVector<MonitorInfo> out;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) || major < 1
        || (major == 1 && minor < 5))
        return out;
    int count = 0;
    XRRMonitorInfo *infos = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    if (!infos)
        return out;
    for (int i = 0; i < count; ++i) {
        MonitorInfo m;
        m.name = atomName(dpy, infos[i].name);
        m.rect = QRect(infos[i].x, infos[i].y, infos[i].width, infos[i].height);
        m.primary = infos[i].primary != 0;
        out.push_back(m);
    }
    XRRFreeMonitors(infos);
    return out;
}
}  // namespace

QVector<MonitorInfo> monitors()
{
    {
        std::lock_guard<std::mutex> lock(g_fakeMutex);
        if (g_fakeSet)
            return g_fake;
    }
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return {};
    XLockDisplay(dpy);
    QVector<MonitorInfo> out = queryMonitors(dpy);
    XUnlockDisplay(dpy);
    return out;
}

void setFakeMonitorLayout(const QVector<MonitorInfo> &layout)
{
    std::lock_guard<std::mutex> lock(g_fakeMutex);
    g_fake = layout;
    g_fakeSet = true;
}

bool fakeMonitorLayoutSet()
{
    std::lock_guard<std::mutex> lock(g_fakeMutex);
    return g_fakeSet;
}

void clearFakeMonitorLayout()
{
    std::lock_guard<std::mutex> lock(g_fakeMutex);
    g_fake.clear();
    g_fakeSet = false;
}

QRect choosePrimaryRect(const QVector<MonitorInfo> &layout, const QRect &root)
{
    for (const MonitorInfo &m : layout)
        if (m.primary && m.rect.isValid())
            return m.rect;
    // Without a flagged primary: the monitor at the origin, else the first one, never the
    // virtual monitor while a real one is there (a server may list it first).
    const QLatin1String virtualName(kVirtualMonitorName);
    for (const MonitorInfo &m : layout)
        if (m.rect.isValid() && m.rect.topLeft() == QPoint(0, 0) && m.name != virtualName)
            return m.rect;
    for (const MonitorInfo &m : layout)
        if (m.rect.isValid() && m.name != virtualName)
            return m.rect;
    for (const MonitorInfo &m : layout)
        if (m.rect.isValid())
            return m.rect;
    return root;
}

int primaryIndex(const QVector<MonitorInfo> &layout)
{
    // A server need not flag any monitor as primary, and may list the virtual monitor first:
    // the capture takes the same monitor as the rest of the program, or the extended screen
    // and the primary one would trade places.
    if (layout.isEmpty())
        return -1;
    const QRect chosen = choosePrimaryRect(layout, QRect());
    int sameRect = -1;
    for (int i = 0; i < layout.size(); ++i) {
        if (layout[i].rect != chosen)
            continue;
        if (layout[i].primary || layout[i].name != QLatin1String(kVirtualMonitorName))
            return i;
        if (sameRect < 0)
            sameRect = i;
    }
    return sameRect >= 0 ? sameRect : 0;
}

QRect virtualScreenRect()
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return QRect();
    // Asked of the server each time: the root grows and shrinks with the monitors.
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XLockDisplay(dpy);
    const Status ok = XGetGeometry(dpy, DefaultRootWindow(dpy), &rootReturn, &x, &y, &width, &height, &border, &depth);
    XUnlockDisplay(dpy);
    return ok ? QRect(0, 0, int(width), int(height)) : QRect();
}

QRect primaryMonitorRect()
{
    // The root window is asked for only when no monitor is listed: the grabbers and the pointer
    // channel call this on every pass.
    const QRect listed = choosePrimaryRect(monitors(), QRect());
    return listed.isValid() ? listed : virtualScreenRect();
}

QSize primaryScreenSize()
{
    return primaryMonitorRect().size();
}

}  // namespace platform
