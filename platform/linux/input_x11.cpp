#include "platform/input.h"
#include "platform/x11.h"

#include "capture_errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace platform {

namespace {

class XTestInjector : public InputInjector
{
public:
    explicit XTestInjector(Display *dpy) : m_dpy(dpy) { m_clock.start(); }
    ~XTestInjector() override
    {
        releaseAll();
        restoreSpareKeys();
        XSync(m_dpy, False);
        capture::detail::unwatchDisplay(m_dpy);
        XCloseDisplay(m_dpy);
    }

    void moveTo(QPoint p) override
    {
        XTestFakeMotionEvent(m_dpy, -1, p.x(), p.y(), CurrentTime);
    }

    void button(int button, bool down) override
    {
        XTestFakeButtonEvent(m_dpy, unsigned(button), down ? True : False, CurrentTime);
        if (down)
            m_heldButtons.insert(button);
        else
            m_heldButtons.erase(button);
    }

    void wheel(int steps) override
    {
        const unsigned b = steps > 0 ? 4 : 5;
        for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
            XTestFakeButtonEvent(m_dpy, b, True, CurrentTime);
            XTestFakeButtonEvent(m_dpy, b, False, CurrentTime);
        }
    }

    bool key(uint32_t keysym, bool down) override
    {
        KeyCode code = 0;
        if (!down) {
            // The key that went down for this keysym comes up, even if the map changed since.
            const auto it = m_heldKeys.find(keysym);
            if (it == m_heldKeys.end())
                return false;
            code = it->second;
            m_heldKeys.erase(it);
            XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
            touchSpare(code);
            return true;
        }
        code = XKeysymToKeycode(m_dpy, keysym);
        // A printable character presses its key as it is (no Shift added); any other key must
        // give the keysym on its own, not on a level that needs a modifier.
        if (code && keysym > 0xFF && (isSpare(code) || XkbKeycodeToKeysymCompat(code, 0) != keysym))
            code = 0;
        if (!code)
            code = bindSpare(keysym);
        if (!code)
            return false;
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        m_heldKeys[keysym] = code;
        touchSpare(code);
        return true;
    }

    TypeResult typeCharacter(uint32_t codepoint) override
    {
        if (codepoint == 0 || (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
            return TypeResult::Refused;
        const KeySym sym = codepoint < 0x100 ? KeySym(codepoint) : KeySym(0x01000000 | codepoint);
        KeyCode code = XKeysymToKeycode(m_dpy, sym);
        bool shift = false;
        if (code && !isSpare(code)) {
            // Which level of the key gives the character decides whether Shift goes with it.
            if (XkbKeycodeToKeysymCompat(code, 0) != sym) {
                if (XkbKeycodeToKeysymCompat(code, 1) == sym)
                    shift = true;
                else
                    code = 0;
            }
        } else {
            code = 0;
        }
        if (!code)
            code = bindSpare(sym);
        if (!code)
            return TypeResult::Busy; // every spare key is still in its grace period
        const KeyCode shiftCode = shift ? XKeysymToKeycode(m_dpy, XK_Shift_L) : 0;
        if (shiftCode)
            XTestFakeKeyEvent(m_dpy, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
        if (shiftCode)
            XTestFakeKeyEvent(m_dpy, shiftCode, False, CurrentTime);
        touchSpare(code);
        XFlush(m_dpy);
        return TypeResult::Typed;
    }

    void restoreSpareKeys() override
    {
        bool changed = false;
        for (auto it = m_bound.begin(); it != m_bound.end();) {
            if (isHeld(it->code)) {
                ++it;
                continue;
            }
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(m_dpy, it->code, 2, none, 1);
            it = m_bound.erase(it);
            changed = true;
        }
        if (changed)
            XSync(m_dpy, False);
    }

    void releaseAll() override
    {
        for (const auto &held : m_heldKeys)
            XTestFakeKeyEvent(m_dpy, held.second, False, CurrentTime);
        m_heldKeys.clear();
        for (int b : m_heldButtons)
            XTestFakeButtonEvent(m_dpy, unsigned(b), False, CurrentTime);
        m_heldButtons.clear();
        XFlush(m_dpy);
    }

    void flush() override { XFlush(m_dpy); }

private:
    // A spare key bound to a keysym, and when it was last pressed: an application reads the
    // keysym of a key event from the map as it is when the event is read, so a key is never
    // given another keysym until its last use is this long past.
    static const qint64 SpareGraceMs = 500;
    struct Bound {
        KeyCode code;
        KeySym sym;
        qint64 usedAt;
    };

    KeySym XkbKeycodeToKeysymCompat(KeyCode code, int index)
    {
        int per = 0;
        KeySym *syms = XGetKeyboardMapping(m_dpy, code, 1, &per);
        KeySym out = (syms && index < per) ? syms[index] : NoSymbol;
        if (syms)
            XFree(syms);
        return out;
    }

    bool isSpare(KeyCode code) const
    {
        return std::any_of(m_bound.begin(), m_bound.end(), [code](const Bound &b) { return b.code == code; });
    }

    bool isHeld(KeyCode code) const
    {
        return std::any_of(m_heldKeys.begin(), m_heldKeys.end(),
                           [code](const std::pair<const uint32_t, KeyCode> &h) { return h.second == code; });
    }

    void touchSpare(KeyCode code)
    {
        for (Bound &b : m_bound) {
            if (b.code == code) {
                b.usedAt = m_clock.elapsed();
                m_lastUse[code] = b.usedAt;
            }
        }
    }

    bool inGrace(KeyCode code, qint64 now) const
    {
        const auto it = m_lastUse.find(code);
        return it != m_lastUse.end() && now - it->second < SpareGraceMs;
    }

    // A spare key for sym until restoreSpareKeys: one already bound to it, else a keycode with
    // no symbols at all, taken in turn so that the key just used is the last to be reused, else
    // the bound key whose last use lies furthest back, once past its grace period.
    KeyCode bindSpare(KeySym sym)
    {
        for (const Bound &b : m_bound)
            if (b.sym == sym)
                return b.code;
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(m_dpy, &minCode, &maxCode);
        int per = 0;
        KeySym *map = XGetKeyboardMapping(m_dpy, KeyCode(minCode), maxCode - minCode + 1, &per);
        if (!map)
            return 0;
        const qint64 now = m_clock.elapsed();
        std::vector<KeyCode> empty;
        for (int code = maxCode; code >= minCode; --code) {
            bool none = true;
            for (int i = 0; i < per; ++i)
                if (map[(code - minCode) * per + i] != NoSymbol)
                    none = false;
            // A key given back a moment ago may still have events waiting to be read.
            if (none && !isSpare(KeyCode(code)) && !inGrace(KeyCode(code), now))
                empty.push_back(KeyCode(code));
        }
        XFree(map);
        KeyCode found = 0;
        if (!empty.empty()) {
            // Rotate through the free keys rather than always taking the same one.
            found = empty[m_nextSpare++ % empty.size()];
        } else {
            auto oldest = m_bound.end();
            for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
                if (isHeld(it->code) || now - it->usedAt < SpareGraceMs)
                    continue;
                if (oldest == m_bound.end() || it->usedAt < oldest->usedAt)
                    oldest = it;
            }
            if (oldest == m_bound.end())
                return 0;
            found = oldest->code;
            m_bound.erase(oldest);
        }
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(m_dpy, found, 2, syms, 1);
        XSync(m_dpy, False);
        m_bound.push_back({found, sym, now});
        m_lastUse[found] = now;
        return found;
    }

    Display *m_dpy;
    QElapsedTimer m_clock;
    std::vector<Bound> m_bound;
    std::map<uint32_t, KeyCode> m_heldKeys;
    std::set<int> m_heldButtons;
    std::map<KeyCode, qint64> m_lastUse;
    size_t m_nextSpare = 0;
};

} // namespace

std::unique_ptr<InputInjector> InputInjector::create()
{
    Display *dpy = x11::openDisplay();
    if (!dpy)
        return nullptr;
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    // A refused request (a key map change racing another client) must not end the process.
    capture::detail::watchDisplay(dpy);
    return std::unique_ptr<InputInjector>(new XTestInjector(dpy));
}

bool isProcessRunning(const QString &executableName)
{
    const QString wanted = executableName.toLower();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (QString::fromUtf8(comm.readAll()).trimmed().toLower() == wanted)
            return true;
    }
    return false;
}

namespace {
bool classMatches(Display *dpy, Window w, const QString &name)
{
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    const bool match = QString::fromLocal8Bit(hint.res_name).compare(name, Qt::CaseInsensitive) == 0
                       || QString::fromLocal8Bit(hint.res_class).compare(name, Qt::CaseInsensitive) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

bool searchTree(Display *dpy, Window w, const QString &name, int depth, Window *found)
{
    if (classMatches(dpy, w, name)) {
        *found = w;
        return true;
    }
    if (depth == 0)
        return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return false;
    bool hit = false;
    for (unsigned i = 0; i < count && !hit; ++i)
        hit = searchTree(dpy, children[i], name, depth - 1, found);
    if (children)
        XFree(children);
    return hit;
}

// Errors on these short-lived connections (a window that vanished meanwhile) are expected: they
// are collected with the capture connections' errors instead of reaching Xlib's default handler,
// which would end the process. The process-wide handler is never swapped.
Display *openWatchedDisplay()
{
    Display *dpy = x11::openDisplay();
    if (dpy)
        capture::detail::watchDisplay(dpy);
    return dpy;
}

void closeWatchedDisplay(Display *dpy)
{
    XSync(dpy, False);
    capture::detail::unwatchDisplay(dpy);
    XCloseDisplay(dpy);
}
} // namespace

bool findWindowByClass(const QString &name, unsigned long *window)
{
    Display *dpy = openWatchedDisplay();
    if (!dpy)
        return false;
    Window found = 0;
    // Top-level windows sit directly under the root until the window manager reparents them
    // into its frame, which can nest them a few levels deeper (openbox: frame, then plate).
    const bool hit = searchTree(dpy, DefaultRootWindow(dpy), name, 4, &found);
    closeWatchedDisplay(dpy);
    if (hit && window)
        *window = found;
    return hit;
}

void closeWindow(unsigned long window)
{
    Display *dpy = openWatchedDisplay();
    if (!dpy)
        return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    closeWatchedDisplay(dpy);
}

bool startProgram(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace platform
