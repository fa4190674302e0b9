#include "platform/input.h"
#include "platform/x11.h"

#include "capture_errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <X11/XKBlib.h>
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
        giveBackSpareKeys(true);
        XSync(m_dpy, False);
        capture::detail::unwatchDisplay(m_dpy);
        x11::closeDisplay(m_dpy);
    }

    void moveTo(QPoint p) override { XTestFakeMotionEvent(m_dpy, -1, p.x(), p.y(), CurrentTime); }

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

    TypeResult key(uint32_t keysym, bool down) override
    {
        KeyCode code = 0;
        if (!down) {
            // The key that went down for this keysym comes up, even if the map changed since.
            const auto it = m_heldKeys.find(keysym);
            if (it == m_heldKeys.end())
                return TypeResult::Refused;
            code = it->second;
            m_heldKeys.erase(it);
            XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
            touchSpare(code);
            return TypeResult::Typed;
        }
        code = XKeysymToKeycode(m_dpy, keysym);
        // A printable character presses its key as it is (no Shift added); any other key must
        // give the keysym on its own, not on a level that needs a modifier.
        if (code && keysym > 0xFF && (isSpare(code) || XkbKeycodeToKeysymCompat(code, 0) != keysym))
            code = 0;
        if (!code)
            code = bindSpare(keysym);
        if (!code)
            return noSpareKey();
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        m_heldKeys[keysym] = code;
        touchSpare(code);
        return TypeResult::Typed;
    }

    TypeResult typeCharacter(uint32_t codepoint) override
    {
        const KeySym sym = keysymForCharacter(codepoint);
        if (sym == NoSymbol)
            return TypeResult::Refused;
        bool shift = false;
        KeyCode code = mapKey(sym, &shift);
        if (!code)
            code = bindSpare(sym);
        if (!code)
            return noSpareKey();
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

    void prepareCharacters(const std::vector<uint32_t> &codepoints) override
    {
        std::vector<KeySym> wanted;
        for (uint32_t cp : codepoints) {
            const KeySym sym = keysymForCharacter(cp);
            bool shift = false;
            if (sym == NoSymbol || std::find(wanted.begin(), wanted.end(), sym) != wanted.end() || boundTo(sym)
                || mapKey(sym, &shift))
                continue;
            wanted.push_back(sym);
        }
        bindSpares(wanted, codepoints);
    }

    bool restoreSpareKeys() override { return giveBackSpareKeys(false); }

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
    // A spare key bound to a keysym, and when it was last pressed or released: a program reads
    // the keysym of a key event from the map as the map is when it reads the event, so a key is
    // neither given another keysym nor given back until its last use is this long past. A
    // program busy elsewhere (a loaded machine, a slow toolkit reading the changed map) may read
    // its events 2 s late; one more second is the margin.
    static const qint64 kSpareGraceMs = 3000;
    // Changes of the keyboard map are at least this far apart: an Xlib program that is still
    // reading the map after one change when the next arrives drops the next (see changeKeys).
    // Characters that need a key meanwhile wait and get theirs together in the next change.
    static const qint64 kMinChangeGapMs = 50;
    struct Bound
    {
        KeyCode code;
        KeySym sym;
        qint64 usedAt;
    };

    // Gives the spare keys their empty mapping back: those not held whose last use is past the
    // grace period, or (at the end) every one not held. True when some stay bound.
    bool giveBackSpareKeys(bool evenInGrace)
    {
        if (evenInGrace)
            waitForChangeGap();
        else if (!changeAllowed())
            return !m_bound.empty();
        const qint64 now = m_clock.elapsed();
        std::vector<std::pair<KeyCode, KeySym>> given;
        for (auto it = m_bound.begin(); it != m_bound.end();) {
            if (isHeld(it->code) || (!evenInGrace && now - it->usedAt < kSpareGraceMs)) {
                ++it;
                continue;
            }
            given.push_back({it->code, NoSymbol});
            it = m_bound.erase(it);
        }
        changeKeys(given);
        return !m_bound.empty();
    }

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

    // No key for a keysym at the moment: Busy while a spare key may still free up (its grace
    // runs out, the map may change again), Refused when the map offers none that is not held.
    TypeResult noSpareKey() const { return m_spareKeys == 0 ? TypeResult::Refused : TypeResult::Busy; }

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
        return it != m_lastUse.end() && now - it->second < kSpareGraceMs;
    }

    static KeySym keysymForCharacter(uint32_t codepoint)
    {
        if (codepoint == 0 || (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
            return NoSymbol;
        return codepoint < 0x100 ? KeySym(codepoint) : KeySym(0x01000000 | codepoint);
    }

    // The key of the keyboard's own map that types sym, with Shift when it is on the second
    // level; 0 when the map has none (spare keys are not part of it).
    KeyCode mapKey(KeySym sym, bool *shift)
    {
        *shift = false;
        const KeyCode code = XKeysymToKeycode(m_dpy, sym);
        if (!code || isSpare(code))
            return 0;
        if (XkbKeycodeToKeysymCompat(code, 0) == sym)
            return code;
        if (XkbKeycodeToKeysymCompat(code, 1) == sym) {
            *shift = true;
            return code;
        }
        return 0;
    }

    KeyCode boundTo(KeySym sym) const
    {
        for (const Bound &b : m_bound)
            if (b.sym == sym)
                return b.code;
        return 0;
    }

    // A spare key for sym until restoreSpareKeys: one already bound to it, else a newly bound
    // one (see bindSpares); 0 when none is free or the map changed too recently.
    KeyCode bindSpare(KeySym sym)
    {
        if (const KeyCode code = boundTo(sym))
            return code;
        bindSpares({sym}, {});
        return boundTo(sym);
    }

    // Binds spare keys to syms, in order, as many as are free, in one change of the keyboard map.
    // Free are keycodes with no symbols at all, taken in turn so that the key just used is the
    // last to be reused, then bound keys whose last use lies furthest back, once past their grace
    // period; never a held key, nor one bound to a character of `keep` (about to be typed).
    void bindSpares(const std::vector<KeySym> &syms, const std::vector<uint32_t> &keep)
    {
        if (syms.empty() || !changeAllowed())
            return;
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(m_dpy, &minCode, &maxCode);
        int per = 0;
        KeySym *map = XGetKeyboardMapping(m_dpy, KeyCode(minCode), maxCode - minCode + 1, &per);
        if (!map)
            return;
        const qint64 now = m_clock.elapsed();
        std::vector<KeyCode> empty;
        int spareKeys = 0;
        for (int code = maxCode; code >= minCode; --code) {
            bool none = true;
            for (int i = 0; i < per; ++i)
                if (map[(code - minCode) * per + i] != NoSymbol)
                    none = false;
            if (!none || isSpare(KeyCode(code)))
                continue;
            ++spareKeys;
            // A key given back a moment ago may still have events waiting to be read.
            if (!inGrace(KeyCode(code), now))
                empty.push_back(KeyCode(code));
        }
        XFree(map);
        for (const Bound &b : m_bound)
            spareKeys += isHeld(b.code) ? 0 : 1;
        m_spareKeys = spareKeys;
        std::vector<KeyCode> free;
        for (size_t i = 0; i < empty.size(); ++i)
            free.push_back(empty[(m_nextSpare + i) % empty.size()]);
        std::vector<Bound> idle;
        for (const Bound &b : m_bound) {
            const bool kept =
                std::any_of(keep.begin(), keep.end(), [&b](uint32_t cp) { return keysymForCharacter(cp) == b.sym; });
            if (!kept && !isHeld(b.code) && now - b.usedAt >= kSpareGraceMs)
                idle.push_back(b);
        }
        std::sort(idle.begin(), idle.end(), [](const Bound &a, const Bound &b) { return a.usedAt < b.usedAt; });
        for (const Bound &b : idle)
            free.push_back(b.code);

        std::vector<std::pair<KeyCode, KeySym>> change;
        for (size_t i = 0; i < syms.size() && i < free.size(); ++i) {
            const KeyCode code = free[i];
            m_bound.erase(
                std::remove_if(m_bound.begin(), m_bound.end(), [code](const Bound &b) { return b.code == code; }),
                m_bound.end());
            m_bound.push_back({code, syms[i], now});
            m_lastUse[code] = now;
            change.push_back({code, syms[i]});
            if (i < empty.size())
                ++m_nextSpare;
        }
        changeKeys(change);
    }

    bool changeAllowed() const { return m_clock.elapsed() - m_lastChange >= kMinChangeGapMs; }
    void waitForChangeGap() const
    {
        const qint64 left = kMinChangeGapMs - (m_clock.elapsed() - m_lastChange);
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
    }

    // Gives each key its keysym (on every level; NoSymbol: no symbols at all) in one change of
    // the keyboard map. Xlib programs read the map of a changed key when they next look a key
    // up, and drop a change that arrives while they are still reading the previous one: the key
    // then keeps its old symbol for them. Keys changed one by one between the presses would lose
    // characters even for a program that reads its events at once; one change per run of
    // characters, at least kMinChangeGapMs after the last, leaves nothing to drop.
    void changeKeys(const std::vector<std::pair<KeyCode, KeySym>> &keys)
    {
        if (keys.empty())
            return;
        XkbDescPtr xkb = XkbGetMap(m_dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        bool sent = false;
        if (xkb && xkb->map) {
            int first = 255, last = 0;
            for (const auto &k : keys) {
                XkbSymMapPtr sm = &xkb->map->key_sym_map[k.first];
                if (k.second == NoSymbol) {
                    XkbResizeKeySyms(xkb, k.first, 0);
                    sm->group_info = XkbSetNumGroups(sm->group_info, 0);
                    sm->width = 0;  // as the server keeps a key without symbols
                } else if (KeySym *syms = XkbResizeKeySyms(xkb, k.first, 1)) {
                    syms[0] = k.second;
                    sm->kt_index[0] = XkbOneLevelIndex;
                    sm->group_info = XkbSetNumGroups(sm->group_info, 1);
                    sm->width = 1;
                }
                first = std::min(first, int(k.first));
                last = std::max(last, int(k.first));
            }
            XkbMapChangesRec changes{};
            changes.changed = XkbKeySymsMask;
            changes.first_key_sym = KeyCode(first);
            changes.num_key_syms = (unsigned char)(last - first + 1);
            sent = XkbChangeMap(m_dpy, xkb, &changes);
        }
        if (xkb)
            XkbFreeKeyboard(xkb, 0, True);
        XSync(m_dpy, False);
        m_lastChange = m_clock.elapsed();
        if (sent && std::all_of(keys.begin(), keys.end(), [this](const std::pair<KeyCode, KeySym> &k) {
                return XkbKeycodeToKeysymCompat(k.first, 0) == k.second;
            }))
            return;
        // The server refused the change (no XKB, or another client changed the map meanwhile):
        // one core request per key.
        for (const auto &k : keys) {
            KeySym syms[2] = {k.second, k.second};
            XChangeKeyboardMapping(m_dpy, k.first, 2, syms, 1);
        }
        XSync(m_dpy, False);
        m_lastChange = m_clock.elapsed();
    }

    Display *m_dpy;
    QElapsedTimer m_clock;
    std::vector<Bound> m_bound;
    std::map<uint32_t, KeyCode> m_heldKeys;
    std::set<int> m_heldButtons;
    std::map<KeyCode, qint64> m_lastUse;
    size_t m_nextSpare = 0;
    // Spare keys not held, as last counted; -1 until the map was first looked at.
    int m_spareKeys = -1;
    qint64 m_lastChange = -kMinChangeGapMs;
};

}  // namespace

std::unique_ptr<InputInjector> InputInjector::create()
{
    Display *dpy = x11::openDisplay();
    if (!dpy)
        return nullptr;
    int ev = 0, err = 0, major = 0, minor = 0;
    bool xtest = false;
    {
        x11::ExtensionSetup setup;
        xtest = XTestQueryExtension(dpy, &ev, &err, &major, &minor);
    }
    if (!xtest) {
        x11::closeDisplay(dpy);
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
}  // namespace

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

}  // namespace platform
