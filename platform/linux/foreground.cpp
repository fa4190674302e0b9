/*
 * Finds the window the user is working in, with its frame, process id and executable name. A probe
 * keeps its own X connection and two interned atoms for its lifetime, and query() goes from the
 * active-window property, or else the input focus, up the window tree to a window that names a
 * process. Without a display, query() returns a default result, which isOpen() lets callers tell
 * in advance.
 */
#include "platform/foreground.h"

#include "capture_errors.h"
#include "platform/x11.h"

#include <QFile>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// One 32-bit-format property item, or false.
bool cardinalProperty(Display *dpy, Window w, Atom property, Atom type, unsigned long *value)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int rc =
        XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actualType, &actualFormat, &items, &after, &data);
    bool ok = false;
    // XGetWindowProperty also returns Success for a missing property or another type, so type,
    // format and count are checked as well. Xlib hands 32-bit items over as unsigned long, 8 bytes
    // each on 64-bit systems, hence the cast.
    if (rc == Success && data && actualType == type && actualFormat == 32 && items >= 1) {
        *value = reinterpret_cast<unsigned long *>(data)[0];
        ok = true;
    }
    if (data)
        XFree(data);
    return ok;
}

}  // namespace

struct ForegroundProbe::Private
{
    Display *dpy = nullptr;
    Atom activeWindow = None;
    Atom wmPid = None;
};

ForegroundProbe::ForegroundProbe() : m_d(new Private)
{
    m_d->dpy = x11::openDisplay();
    if (m_d->dpy) {
        capture::detail::watchDisplay(m_d->dpy);
        m_d->activeWindow = XInternAtom(m_d->dpy, "_NET_ACTIVE_WINDOW", False);
        m_d->wmPid = XInternAtom(m_d->dpy, "_NET_WM_PID", False);
    }
}

ForegroundProbe::~ForegroundProbe()
{
    if (m_d->dpy) {
        capture::detail::unwatchDisplay(m_d->dpy);
        XCloseDisplay(m_d->dpy);
    }
}

bool ForegroundProbe::isOpen() const
{
    return m_d->dpy != nullptr;
}

ForegroundWindow ForegroundProbe::query()
{
    ForegroundWindow out;
    Display *dpy = m_d->dpy;
    if (!dpy)
        return out;
    capture::detail::takeError(dpy);
    const Window root = DefaultRootWindow(dpy);

    unsigned long value = 0;
    Window window = None;
    if (cardinalProperty(dpy, root, m_d->activeWindow, XA_WINDOW, &value))
        window = Window(value);
    // Reached when the property is absent or holds None. PointerRoot is a focus mode and not a
    // window, so it counts as none.
    if (window == None) {
        int revert = 0;
        XGetInputFocus(dpy, &window, &revert);
        if (window == PointerRoot)
            window = None;
    }
    if (window == None || window == root)
        return out;

    // The focus may sit on a child of the program's window: climb to the one that names a process.
    qint64 pid = -1;
    // When no ancestor below the root carries a process id, window stays the starting one and pid
    // stays -1; the result is still reported, without an executable.
    for (Window w = window; w != None && w != root;) {
        if (cardinalProperty(dpy, w, m_d->wmPid, XA_CARDINAL, &value)) {
            pid = qint64(value);
            window = w;
            break;
        }
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }

    QRect frame;
    // Fails for instance if the window has vanished since; out is still untouched then, so no
    // half-filled result gets out.
    if (!capture::detail::windowRootRect(dpy, window, &frame))
        return out;
    out.found = true;
    out.window = window;
    out.frame = frame;
    out.pid = pid;
    if (pid > 0)
        out.executable = processExecutableName(pid);
    return out;
}

QString processExecutableName(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.isEmpty())
        return QString();
    // A program replaced on disk while it runs.
    const QLatin1String deleted(" (deleted)");
    // The kernel appends this to the link target: /usr/bin/tool (deleted) becomes tool.
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

}  // namespace platform
