// The client program as a whole on the lab's screen: the time from starting the program to its
// window being mapped, against a minimal Qt Widgets window started the same way (this program
// with --minimal), and the program's resident memory once it sits idle on its first page.
//
// Each start gets a fresh data folder, so every run is a first start with an empty log.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 7;
constexpr int kIdleSeconds = 5;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pid a top-level client window names, 0 when none.
unsigned long windowPid(Display *dpy, Window w, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data && items == 1)
        pid = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return pid;
}

// True when a viewable window of the process is on the screen (searched below the root, through
// the window manager's frames).
bool mappedWindowOf(Display *dpy, Window w, unsigned long pid, Atom pidAtom, int depth = 0)
{
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (windowPid(dpy, children[i], pidAtom) == pid)
            found = true;
        else if (depth < 2)
            found = mappedWindowOf(dpy, children[i], pid, pidAtom, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

struct Start
{
    double ms = -1;
    long rssKb = -1;
};

long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

Start startOnce(Display *dpy, const QString &program, const QStringList &args, bool measureIdle)
{
    QTemporaryDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), data.path());
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Start s;
    const double t0 = nowMs();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return s;
    const unsigned long pid = static_cast<unsigned long>(p.processId());
    while (nowMs() - t0 < 30000 && p.state() == QProcess::Running) {
        if (mappedWindowOf(dpy, DefaultRootWindow(dpy), pid, pidAtom)) {
            s.ms = nowMs() - t0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (measureIdle && s.ms >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        s.rssKb = rssKb(p.processId());
    }
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(10000);
    }
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--minimal") == 0) {
        QApplication app(argc, argv);
        QWidget w;
        w.resize(950, 574);
        w.show();
        return QApplication::exec();
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::printf("needs an X display (run through ./dev bench app)\n");
        return 1;
    }
    std::printf("Client start-up: program start to window mapped, %d runs each, alternating, median\n", kRuns);
    std::printf("reference: a minimal Qt Widgets window (this program --minimal) started the same way\n");
    std::printf("targets: start-up <= 1.5x reference; idle resident memory reported\n\n");
    std::vector<double> ours, reference;
    std::vector<double> idle;
    for (int i = 0; i < kRuns; ++i) {
        const Start r = startOnce(dpy, QString::fromLocal8Bit(argv[0]), {QStringLiteral("--minimal")}, false);
        const Start c = startOnce(dpy, QStringLiteral(CLIENT_PROGRAM), {}, i == 0);
        if (r.ms >= 0)
            reference.push_back(r.ms);
        if (c.ms >= 0)
            ours.push_back(c.ms);
        if (c.rssKb >= 0)
            idle.push_back(double(c.rssKb));
    }
    XCloseDisplay(dpy);
    const double o = median(ours), ref = median(reference);
    std::printf("%-22s | %10s | %10s | %6s | %s\n", "measure", "client", "reference", "ratio", "target");
    std::printf("-----------------------------------------------------------------------------\n");
    if (o < 0 || ref < 0) {
        std::printf("%-22s | the window did not appear (client runs %zu, reference runs %zu)\n", "start-up",
                    ours.size(), reference.size());
        return 1;
    }
    const double ratio = o / ref;
    std::printf("%-22s | %7.1f ms | %7.1f ms | %6.2f | <= 1.50 %s\n", "start-up to mapped", o, ref, ratio,
                ratio <= 1.5 ? "met" : "missed");
    if (!idle.empty())
        std::printf("%-22s | %7.1f MB | %10s | %6s | (reported)\n", "resident memory, idle", idle.front() / 1024.0,
                    "-", "-");
    std::printf("\nnot measured here yet: resident memory during a 1080p cast (target <= 150 MB) and stop to all "
                "pipelines down (target <= 300 ms)\n");
    return 0;
}
