// keyreader [--lag-ms N] [x y width height]
//
// Shows a window at the given place, gives it the input focus and writes to stdout:
//   "focused"          once the window has the focus (and on each later return of the focus),
//   one line per key press: the character the key gives in the keyboard map as it is when the
//   press is read, in UTF-8; "<none KEYCODE>" for a key that gives no symbol, "<keysym 0x..>" for a
//   symbol that is no character (a function key, a modifier).
// Keyboard map changes are taken the way the Xlib documentation asks of every program
// (XRefreshKeyboardMapping on MappingNotify); the map itself is fetched lazily by Xlib, on the
// first lookup after a change. With --lag-ms the program is busy for N ms whenever a key press
// arrives after a pause, then reads everything that came meanwhile: a slow program's way of
// reading. Ends when the X connection closes or on SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The Unicode character a keysym stands for; 0 for none (Latin-1 keysyms are their code
// points, others carry it as 0x01000000 + code point).
unsigned long keysymToUcs(KeySym sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return sym;
    if ((sym & 0xff000000UL) == 0x01000000UL)
        return sym & 0x00ffffffUL;
    return 0;
}

void putUtf8(unsigned long cp)
{
    char out[5] = {};
    if (cp < 0x80) {
        out[0] = char(cp);
    } else if (cp < 0x800) {
        out[0] = char(0xc0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out[0] = char(0xe0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3f));
        out[2] = char(0x80 | (cp & 0x3f));
    } else {
        out[0] = char(0xf0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3f));
        out[2] = char(0x80 | ((cp >> 6) & 0x3f));
        out[3] = char(0x80 | (cp & 0x3f));
    }
    std::printf("%s\n", out);
}

void handle(Display *dpy, Window win, XEvent &ev)
{
    switch (ev.type) {
    case MapNotify:
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        break;
    case FocusIn:
        if (ev.xfocus.detail != NotifyPointer)
            std::printf("focused\n");
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
    case KeyPress: {
        KeySym sym = NoSymbol;
        char text[32];
        XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
        if (const unsigned long cp = keysymToUcs(sym))
            putUtf8(cp);
        else if (sym == NoSymbol)
            std::printf("<none %u>\n", ev.xkey.keycode);
        else
            std::printf("<keysym 0x%lx>\n", sym);
        break;
    }
    default:
        break;
    }
}

// Taking the focus can race the window manager (BadMatch while the window is not yet viewable):
// such an error is no reason to end.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    long lagMs = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--lag-ms") == 0) {
        lagMs = std::atol(argv[2]);
        argc -= 2;
        argv += 2;
    }
    int x = 100, y = 100;
    unsigned width = 300, height = 100;
    if (argc == 5) {
        x = std::atoi(argv[1]);
        y = std::atoi(argv[2]);
        width = unsigned(std::atoi(argv[3]));
        height = unsigned(std::atoi(argv[4]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: keyreader [--lag-ms N] [x y width height]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "keyreader: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const int screen = DefaultScreen(dpy);
    const Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0,
                                           BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    XStoreName(dpy, win, "keyreader");
    XClassHint hint{const_cast<char *>("keyreader"), const_cast<char *>("Keyreader")};
    XSetClassHint(dpy, win, &hint);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = x;
    size.y = y;
    size.width = int(width);
    size.height = int(height);
    XSetWMNormalHints(dpy, win, &size);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(dpy, win, &wm);
    XSelectInput(dpy, win, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapRaised(dpy, win);

    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == KeyPress && lagMs > 0) {
            const timespec busy{lagMs / 1000, (lagMs % 1000) * 1000000L};
            nanosleep(&busy, nullptr);
        }
        handle(dpy, win, ev);
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            handle(dpy, win, ev);
        }
    }
}
