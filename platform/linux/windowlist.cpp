/*
 * Reads application windows from the X server into plain records: title, class, process id, states
 * and icons. The three functions that need the server each hold one Session, so the shared display
 * stays locked while the helpers run; the helpers take no lock of their own. clientWindows
 * supplies the ids and readRecord fills one record for each, skipping ids the server no longer
 * knows. Icon data is read whole first, then parseIconProperty, which needs no display, finds
 * where each picture lies.
 */
#include "platform/windowlist.h"

#include "platform/x11.h"
#include "capture_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace platform {
namespace windowlist {

namespace {

// Every call below runs with the shared display locked and its errors watched: a window may go
// away between two requests, which must not end the process.
class Session
{
public:
    Session() : m_dpy(x11::sharedDisplay())
    {
        if (!m_dpy)
            return;
        capture::detail::watchDisplay(m_dpy);
        XLockDisplay(m_dpy);
    }
    ~Session()
    {
        if (!m_dpy)
            return;
        XUnlockDisplay(m_dpy);
        capture::detail::takeError(m_dpy);
    }
    Display *display() const { return m_dpy; }

private:
    // Null when there is no X display; users of a Session test display() before their first
    // request.
    Display *const m_dpy;
};

// Creates the atom when the server does not know the name yet, so a lookup with it just finds no
// property.
Atom atom(Display *dpy, const char *name)
{
    return XInternAtom(dpy, name, False);
}

// A property as an array of 32-bit items (Xlib hands them over as longs). False when absent.
bool readLongs(Display *dpy, Window w, Atom property, Atom type, long maxItems, std::vector<unsigned long> *out)
{
    Atom actualType = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, maxItems, False, type, &actualType, &format, &n, &after, &data)
            != Success
        || !data)
        return false;
    // A property of another type also answers Success, but with no items. True can therefore come
    // with an empty list, which is why callers that use items[0] test for that too.
    const bool ok = format == 32;
    if (ok) {
        const unsigned long *items = reinterpret_cast<const unsigned long *>(data);
        out->assign(items, items + n);
    }
    XFree(data);
    return ok;
}

QString readUtf8(Display *dpy, Window w, Atom property)
{
    Atom actualType = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units: 1024 of them are at most 4096 bytes of title, and the rest
    // is cut off.
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, atom(dpy, "UTF8_STRING"), &actualType, &format, &n, &after,
                           &data)
            != Success
        || !data)
        return QString();
    QString text;
    if (format == 8)
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(n));
    XFree(data);
    return text;
}

QString readWmName(Display *dpy, Window w)
{
    XTextProperty prop;
    if (!XGetWMName(dpy, w, &prop) || !prop.value)
        return QString();
    QString text;
    char **list = nullptr;
    int count = 0;
    // A negative result is an error, a positive one the number of characters that could not be
    // converted; such a partial text is still used. Only a real failure falls back to reading the
    // raw bytes as Latin-1.
    if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) >= Success && list && count > 0)
        text = QString::fromUtf8(list[0]);
    else
        text = QString::fromLatin1(reinterpret_cast<const char *>(prop.value), int(prop.nitems));
    if (list)
        XFreeStringList(list);
    XFree(prop.value);
    return text;
}

// Turns "_NET_WM_STATE_HIDDEN" into "HIDDEN" for the prefix "_NET_WM_STATE_"; a name without the
// prefix stays whole. Atoms without a name are skipped, so the result can be shorter than the
// input.
QStringList atomNames(Display *dpy, const std::vector<unsigned long> &atoms, const char *prefix)
{
    QStringList names;
    const QString cut = QString::fromLatin1(prefix);
    for (unsigned long a : atoms) {
        char *name = XGetAtomName(dpy, Atom(a));
        if (!name)
            continue;
        QString text = QString::fromLatin1(name);
        XFree(name);
        if (text.startsWith(cut))
            text = text.mid(cut.size());
        names << text;
    }
    return names;
}

// The attributes request doubles as the test that the window exists. On false *record is
// untouched; a window that goes away after that test still yields a record, with the remaining
// fields at their defaults.
bool readRecord(Display *dpy, Window w, WindowRecord *record)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, w, &attributes))
        return false;
    WindowRecord r;
    r.id = w;

    Window owner = None;
    if (XGetTransientForHint(dpy, w, &owner))
        r.owner = owner;

    r.title = readUtf8(dpy, w, atom(dpy, "_NET_WM_NAME"));
    if (r.title.isEmpty())
        r.title = readWmName(dpy, w);

    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(dpy, w, &hint)) {
        r.instanceName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
        r.className = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }

    std::vector<unsigned long> items;
    if (readLongs(dpy, w, atom(dpy, "_NET_WM_PID"), XA_CARDINAL, 1, &items) && !items.empty())
        r.pid = qint64(items[0]);

    // Window managers unmap a minimized window, so map_state alone would report it as not visible.
    // WM_STATE tells it apart from a withdrawn one; the property's type is the WM_STATE atom
    // itself, hence the same atom twice.
    bool iconic = false;
    const Atom wmState = atom(dpy, "WM_STATE");
    if (readLongs(dpy, w, wmState, wmState, 2, &items) && !items.empty())
        iconic = items[0] == IconicState;
    r.visible = attributes.map_state == IsViewable || iconic;

    if (readLongs(dpy, w, atom(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, &items))
        r.types = atomNames(dpy, items, "_NET_WM_WINDOW_TYPE_");
    if (readLongs(dpy, w, atom(dpy, "_NET_WM_STATE"), XA_ATOM, 32, &items))
        r.states = atomNames(dpy, items, "_NET_WM_STATE_");
    *record = r;
    return true;
}

std::vector<unsigned long> clientWindows(Display *dpy)
{
    const Window root = DefaultRootWindow(dpy);
    std::vector<unsigned long> ids;
    // Both lists hold at most a few hundred windows; the bound only guards against a broken one.
    if (readLongs(dpy, root, atom(dpy, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 65536, &ids)) {
        std::reverse(ids.begin(), ids.end());  // stored bottom to top
        return ids;
    }
    // This list is in mapping order, not stacking order, so it is not reversed.
    if (readLongs(dpy, root, atom(dpy, "_NET_CLIENT_LIST"), XA_WINDOW, 65536, &ids))
        return ids;
    // No window manager: the root's children, stacked bottom to top; override-redirect windows
    // (menus, tool tips) are no application windows.
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) {
        // Counts down to put the topmost window first, like the reversed list above: n = 3 visits
        // 2, 1, 0, and n = 0 visits nothing.
        for (unsigned int i = n; i-- > 0;) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(dpy, children[i], &attributes) && !attributes.override_redirect
                && attributes.map_state == IsViewable && attributes.c_class == InputOutput)
                ids.push_back(children[i]);
        }
        XFree(children);
    }
    return ids;
}

}  // namespace

// Empty when there is no display as well as when there are no windows.
QVector<WindowRecord> topLevelWindows()
{
    Session session;
    QVector<WindowRecord> records;
    if (!session.display())
        return records;
    for (unsigned long id : clientWindows(session.display())) {
        WindowRecord record;
        if (readRecord(session.display(), Window(id), &record))
            records << record;
    }
    return records;
}

bool readWindow(unsigned long id, WindowRecord *record)
{
    if (!id)
        return false;
    Session session;
    if (!session.display())
        return false;
    return readRecord(session.display(), Window(id), record);
}

// The property is a run of pictures, each a width, a height and then width * height pixels. With
// 16 x 16 followed by 32 x 32 (count 1284), the offsets are 2 and 260, and at ends on 1284, which
// stops the loop.
QVector<IconEntry> parseIconProperty(const unsigned long *data, long count)
{
    QVector<IconEntry> entries;
    long at = 0;
    while (data && count - at >= 2) {
        const unsigned long width = data[at], height = data[at + 1];
        // 32768 x 32768 is far beyond any icon; the bound keeps width * height from overflowing.
        if (width == 0 || height == 0 || width > 32768 || height > 32768)
            break;
        const unsigned long pixels = width * height;
        // The loop condition keeps count - at - 2 from being negative, so the cast is exact. A
        // picture cut short ends the parse, and the complete ones before it are kept.
        if (pixels > static_cast<unsigned long>(count - at - 2))
            break;
        IconEntry entry;
        entry.width = int(width);
        entry.height = int(height);
        entry.offset = at + 2;
        entries << entry;
        at += 2 + long(pixels);
    }
    return entries;
}

QVector<QImage> windowIcons(unsigned long id)
{
    QVector<QImage> icons;
    if (!id)
        return icons;
    Session session;
    if (!session.display())
        return icons;
    std::vector<unsigned long> data;
    // Up to 16 MiB of pixels: several sizes up to 1024 x 1024 fit.
    if (!readLongs(session.display(), Window(id), atom(session.display(), "_NET_WM_ICON"), XA_CARDINAL, 4 << 20, &data))
        return icons;
    for (const IconEntry &entry : parseIconProperty(data.data(), long(data.size()))) {
        QImage image(entry.width, entry.height, QImage::Format_ARGB32);
        for (int y = 0; y < entry.height; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            const unsigned long *source = data.data() + entry.offset + long(y) * entry.width;
            // Copied item by item because a source item is a long, 8 bytes on 64-bit systems,
            // while an image pixel has 4; the mask drops the upper half. Both sides order the
            // channels as ARGB, so no conversion is needed.
            for (int x = 0; x < entry.width; ++x)
                line[x] = QRgb(source[x] & 0xffffffffUL);
        }
        icons << image;
    }
    return icons;
}

}  // namespace windowlist
}  // namespace platform
