#pragma once

// A stand-in compositing manager for the lab's X server, which runs none: owns the screen's
// _NET_WM_CM_S<n> selection with a window of a connection of its own, and gives it up in each of
// the ways a compositing manager can stop. Suites that use it take the ctest lock "display".

#include <QByteArray>

#include <X11/Xlib.h>

class FakeCompositor
{
public:
    FakeCompositor()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
        selection = XInternAtom(dpy, name.constData(), False);
        owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, selection, owner, CurrentTime);
        XSync(dpy, False);
    }
    ~FakeCompositor() { close(); }
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

    bool owns() const { return dpy && XGetSelectionOwner(dpy, selection) == owner; }
    // Gives the selection up and keeps running.
    void disown()
    {
        XSetSelectionOwner(dpy, selection, None, CurrentTime);
        XSync(dpy, False);
    }
    // Its window goes.
    void destroyOwner()
    {
        XDestroyWindow(dpy, owner);
        XSync(dpy, False);
    }
    // It ends: the connection closes.
    void close()
    {
        if (dpy)
            XCloseDisplay(dpy);
        dpy = nullptr;
    }

private:
    Display *dpy = nullptr;
    Atom selection = None;
    Window owner = None;
};
