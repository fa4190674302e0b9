/*
 * Tells whether a window exists and how it is shown, brings it to the front, and clears a stored
 * request to start minimized. All of it runs on the shared display, locked around the Xlib work,
 * and iconic and hasAtoms rely on the lock showState holds. The two functions that change a window
 * call isWindow first; its true also proves there is a display, so they do not test for one again.
 * They then drop any earlier error and sync before unlocking, because Xlib only queues such
 * requests.
 */
#include "platform/windows.h"

#include "platform/x11.h"
#include "capture_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace platform {
namespace windows {

namespace {

// The atoms of one property of the window (list of ATOM); empty when absent.
bool hasAtoms(Display *dpy, Window w, Atom property, const Atom *wanted, int count)
{
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) != Success
        || !data)
        return false;
    // Counts wanted atoms, not matches: the break stops a repeated entry from standing in for a
    // missing one. Wanted VERT and HORZ against a property holding VERT twice gives 1 of 2, so
    // false.
    int found = 0;
    if (format == 32) {
        const Atom *atoms = reinterpret_cast<const Atom *>(data);
        for (int k = 0; k < count; ++k) {
            for (unsigned long i = 0; i < n; ++i) {
                if (atoms[i] == wanted[k]) {
                    ++found;
                    break;
                }
            }
        }
    }
    XFree(data);
    return found == count;
}

// False also for a window without WM_STATE, such as one no window manager has taken on.
bool iconic(Display *dpy, Window w)
{
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool result = false;
    if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data) == Success
        && data) {
        if (format == 32 && n >= 1)
            result = reinterpret_cast<const long *>(data)[0] == IconicState;
        XFree(data);
    }
    return result;
}

}  // namespace

unsigned long desktopWindow()
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return 0;
    XLockDisplay(dpy);
    // Read from the connection's own data without asking the server, so no error watch is needed.
    const Window root = DefaultRootWindow(dpy);
    XUnlockDisplay(dpy);
    return root;
}

bool isWindow(unsigned long window)
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy || !window)
        return false;
    capture::detail::watchDisplay(dpy);
    XLockDisplay(dpy);
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    // Waits for the server's reply, so the status alone carries the answer. It holds for that
    // moment only: the window may be gone by the caller's next request.
    const Status ok = XGetWindowAttributes(dpy, Window(window), &attributes);
    XUnlockDisplay(dpy);
    capture::detail::takeError(dpy);
    return ok != 0;
}

ShowState showState(unsigned long window)
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy || !window)
        return ShowState::Normal;
    capture::detail::watchDisplay(dpy);
    XLockDisplay(dpy);
    const Atom netState = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
    const Atom maximized[2] = {XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    ShowState state = ShowState::Normal;
    // Minimized is tested first because a maximised window keeps its maximised atoms while
    // minimized. Maximised needs both directions; a window stretched in one only counts as Normal,
    // as does one that cannot be read.
    if (iconic(dpy, window) || hasAtoms(dpy, window, netState, &hidden, 1))
        state = ShowState::Minimized;
    else if (hasAtoms(dpy, window, netState, maximized, 2))
        state = ShowState::Maximized;
    XUnlockDisplay(dpy);
    capture::detail::takeError(dpy);
    return state;
}

// True means the server reported no error for these requests, not that the window is now in front:
// the window manager decides whether to follow them.
bool bringToFront(unsigned long window)
{
    if (!isWindow(window))
        return false;
    Display *dpy = x11::sharedDisplay();
    const ShowState state = showState(window);
    capture::detail::watchDisplay(dpy);
    XLockDisplay(dpy);
    capture::detail::takeError(dpy);
    const Window root = DefaultRootWindow(dpy);
    // Mapping an iconic window asks the window manager to restore it (ICCCM); a maximised one
    // keeps its state, as nothing here touches _NET_WM_STATE.
    if (state == ShowState::Minimized)
        XMapWindow(dpy, Window(window));
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a request on the user's behalf, as a task bar makes it
    event.xclient.data.l[1] = CurrentTime;
    // The window manager listens on the root window with these masks, so the message goes there
    // and names its target in xclient.window.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(dpy, Window(window));
    // Answered while the connection is still ours: an error then is this call's, not another
    // thread's on the shared connection.
    XSync(dpy, False);
    const bool ok = capture::detail::takeError(dpy) == 0;
    XUnlockDisplay(dpy);
    return ok;
}

void forgetIconicStart(unsigned long window)
{
    if (!isWindow(window))
        return;
    Display *dpy = x11::sharedDisplay();
    capture::detail::watchDisplay(dpy);
    XLockDisplay(dpy);
    capture::detail::takeError(dpy);
    // Null when the window has no hints, and then there is nothing to change. Otherwise the whole
    // structure is written back, so the other hints keep their values.
    if (XWMHints *hints = XGetWMHints(dpy, Window(window))) {
        if ((hints->flags & StateHint) && hints->initial_state == IconicState) {
            hints->initial_state = NormalState;
            XSetWMHints(dpy, Window(window), hints);
        }
        XFree(hints);
    }
    // On the server before the toolkit's own connection maps the window again.
    XSync(dpy, False);
    capture::detail::takeError(dpy);
    XUnlockDisplay(dpy);
}

}  // namespace windows
}  // namespace platform
