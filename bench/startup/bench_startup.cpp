// Start-up of the client as a user starts it: from the program's start to its first window being
// viewable on the screen, and its resident memory once idle (2 s after the window came up).
// Beside it, in the same run: the same client with Qt's GLX integration forced on (how it started
// before it kept OpenGL out), and a bare Qt widgets program showing one empty window (the floor
// of any Qt widgets client on this machine, without OpenGL as well). Median of 7 starts each,
// after one warm-up start.
//   bench_startup [starts]
#include "bench/common/measure.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Any window of pid that is viewable (searched three levels down: the window manager's frames
// hold the client windows).
bool viewableWindowOf(Display *dpy, Window w, Atom pidAtom, long pid, int depth)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A zero status means the window went away before it could be asked about; it counts as
    // holding no match, and there is no child list to free.
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        // Asks for a single 32-bit item. Xlib hands format 32 data back as an array of unsigned
        // long, 8 bytes each on 64-bit Linux, hence the cast below.
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data)
                == Success
            && data) {
            if (n == 1 && format == 32 && long(*reinterpret_cast<unsigned long *>(data)) == pid) {
                XWindowAttributes a;
                // IsViewable also requires every ancestor to be mapped, so a client window mapped
                // inside a still unmapped frame does not count yet.
                if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                    found = true;
            }
            XFree(data);
        }
        // With depth 2 from startOnce, the root's children are checked at 2, theirs at 1 and the
        // next level at 0, where the descent ends.
        if (!found && depth > 0)
            found = viewableWindowOf(dpy, children[i], pidAtom, pid, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Windows come and go while the tree is walked: their errors are expected, not fatal.
int ignoreXError(Display *, XErrorEvent *)
{
    // Xlib's default handler would end the program on the first such error. The failed call still
    // reports failure through its own return value, which the walk checks.
    return 0;
}

struct Start
{
    bool ok = false;
    double toWindowMs = 0;
    double idleRssMb = 0;
};

// Runs the program once in a child process and polls the X server over its own connection until a
// window with the child's pid is viewable. The child is ended before the normal return, so that
// one start does not overlap the next.
Start startOnce(const QString &program, const QStringList &args, const QByteArray &glSetting, const QString &home)
{
    Start s;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return s;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    // Text still buffered at the fork would exist in both processes, and the child's freopen would
    // write its copy out a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    // Taken before the fork, so process creation, the environment set-up and exec are part of the
    // measured time; opening the display is not.
    const double t0 = bench::nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (glSetting.isEmpty())
            unsetenv("QT_XCB_GL_INTEGRATION");
        else
            setenv("QT_XCB_GL_INTEGRATION", glSetting.constData(), 1);
        const QByteArray h = home.toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_DATA_HOME", (h + "/data").constData(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/config").constData(), 1);
        setenv("XDG_CACHE_HOME", (h + "/cache").constData(), 1);
        // Owns the bytes that argv points into, so it has to stay alive and unchanged until execv.
        // The pointers are taken only once it is full.
        std::vector<QByteArray> storage{program.toLocal8Bit()};
        for (const QString &a : args)
            storage.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &b : storage)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    if (pid < 0) {
        XCloseDisplay(dpy);
        return s;
    }
    // Gives up after 20 s. The result's resolution is the 1 ms sleep plus the time of one walk
    // over the window tree.
    while (bench::nowMs() - t0 < 20000) {
        if (viewableWindowOf(dpy, DefaultRootWindow(dpy), pidAtom, pid, 2)) {
            s.toWindowMs = bench::nowMs() - t0;
            s.ok = true;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        usleep(1000);
    }
    if (s.ok) {
        usleep(2000 * 1000);
        s.idleRssMb = bench::pidRssMb(pid);
    }
    kill(pid, SIGTERM);
    // Up to 300 waits of 10 ms, so about 3 s to end on SIGTERM before SIGKILL.
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            XCloseDisplay(dpy);
            return s;
        }
        usleep(10 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(dpy);
    return s;
}

struct Summary
{
    int ok = 0;
    double windowP50 = NAN, windowMax = NAN, rssP50 = NAN;
};

Summary measure(const QString &program, const QStringList &args, const QByteArray &gl, int starts)
{
    QTemporaryDir home;
    // All starts of one measure share this home, so the counted ones find the settings and caches
    // the warm-up left there.
    startOnce(program, args, gl, home.path());  // warm-up: page cache, first-run settings
    std::vector<double> window, rss;
    for (int i = 0; i < starts; ++i) {
        const Start s = startOnce(program, args, gl, home.path());
        // A failed start adds to neither list: with 7 starts and one failure, ok is 6 and both
        // medians come from those 6.
        if (!s.ok)
            continue;
        window.push_back(s.toWindowMs);
        rss.push_back(s.idleRssMb);
    }
    Summary r;
    r.ok = int(window.size());
    r.windowP50 = bench::percentile(window, 50);
    r.windowMax = bench::percentile(window, 100);
    r.rssP50 = bench::percentile(rss, 50);
    return r;
}

void row(const char *name, const Summary &s)
{
    std::printf("%-46s %4d %10.0f %10.0f %10.1f\n", name, s.ok, s.windowP50, s.windowMax, s.rssP50);
}

}  // namespace

int main(int argc, char **argv)
{
    // The program starts itself with this argument to serve as the bare reference, so it is tested
    // before the argument is read as a number.
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window") {
        QApplication app(argc, argv);
        QWidget w;
        w.resize(600, 574);
        w.show();
        return app.exec();
    }
    // At least 3 starts: "1" gives 3, text that is no number reads as 0 and also gives 3, "12"
    // gives 12.
    const int starts = argc > 1 ? qMax(3, atoi(argv[1])) : 7;
    XSetErrorHandler(ignoreXError);
    // Made absolute because it is handed to execv as the bare window's program. By default the
    // client is looked for two directories up: /b/bench/startup/bench_startup leads to
    // /b/NorvaltClient.
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    const QString build = qEnvironmentVariable("NORVALT_BUILD_DIR", QFileInfo(self).absolutePath() + "/../..");
    const QString client = QDir(build).absoluteFilePath("NorvaltClient");
    if (!qEnvironmentVariableIsSet("DISPLAY") || !QFileInfo::exists(client)) {
        std::printf("startup: skipped (needs the lab's display and %s)\n", qPrintable(client));
        return 0;
    }
    std::printf("start to first viewable window and idle resident memory, %d starts each "
                "(median), the user's environment without QT_XCB_GL_INTEGRATION\n\n",
                starts);
    std::printf("%-46s %4s %10s %10s %10s\n", "program", "runs", "window ms", "max ms", "idle MB");
    // The empty setting removes the variable from the child's environment, so Qt and the client
    // choose for themselves; the two references below set it explicitly.
    const Summary ours = measure(client, {}, QByteArray(), starts);
    const Summary withGl = measure(client, {}, QByteArrayLiteral("xcb_glx"), starts);
    const Summary bare = measure(self, {QStringLiteral("--bare-window")}, QByteArrayLiteral("none"), starts);
    row("client", ours);
    row("client with GLX integration forced (ref)", withGl);
    row("bare Qt widgets window (ref)", bare);
    std::printf("\nratios: client / with GLX %s window, %s memory; client / bare window %s window, "
                "%s memory\n",
                bench::ratio(ours.windowP50, withGl.windowP50).constData(),
                bench::ratio(ours.rssP50, withGl.rssP50).constData(),
                bench::ratio(ours.windowP50, bare.windowP50).constData(),
                bench::ratio(ours.rssP50, bare.rssP50).constData());
    // Needs at least one successful start, since the medians mean nothing without one. The outcome
    // is only printed; the exit status is 0 either way.
    const bool held = ours.ok > 0 && ours.windowP50 <= 200.0 && ours.rssP50 <= 50.0;
    std::printf("target: window <= 200 ms median (%.0f), idle resident <= 50 MB (%.1f): %s\n", ours.windowP50,
                ours.rssP50, bench::verdict(held));
    return 0;
}
