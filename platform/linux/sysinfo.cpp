/*
 * Gathers facts about the machine: text files of the system are parsed for the OS name, processor,
 * memory and DMI fields, and the X server is asked whether a compositor is running. The file
 * readers take a root that is put before their paths, so they can be pointed at another directory
 * tree. For the compositor there is a single query on the shared display, and a watch with its own
 * connection whose events arrive through Qt's event loop and lead to changed().
 */
#include "platform/sysinfo.h"

#include "platform/linux/capture_errors.h"
#include "platform/x11.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cmath>

namespace platform {
namespace sysinfo {

namespace {

QString under(const QString &root, const QString &relative)
{
    QString base = root.isEmpty() ? QStringLiteral("/") : root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + relative;
}

// At most limit bytes are kept, 1 MiB by default, and a longer file is cut without notice. The
// result tells only whether the file could be opened.
bool readFile(const QString &path, QByteArray *out, qint64 limit = 1 << 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc and /sys report size 0, so read until the end rather than by size.
    *out = file.read(limit);
    return true;
}

// os-release values may be quoted and may use shell escapes inside double quotes.
QString unquote(const QByteArray &raw)
{
    QByteArray v = raw.trimmed();
    // The size check stops a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        const char q = v.front();
        v = v.mid(1, v.size() - 2);
        if (q == '"') {
            QByteArray un;
            for (int i = 0; i < v.size(); ++i) {
                // Drops the backslash and keeps the character after it, so a\"b becomes a"b. A
                // backslash at the very end has nothing to escape and stays.
                if (v[i] == '\\' && i + 1 < v.size())
                    ++i;
                un.append(v[i]);
            }
            v = un;
        }
    }
    return QString::fromUtf8(v);
}

}  // namespace

// The second path is tried only if the first cannot be opened, not if it lacks the keys. Without
// PRETTY_NAME the result is put together: NAME=Foo and VERSION=12 give "Foo 12", and either one
// alone is returned as it is.
QString osPrettyName(const QString &root)
{
    QByteArray text;
    if (!readFile(under(root, QStringLiteral("etc/os-release")), &text)
        && !readFile(under(root, QStringLiteral("usr/lib/os-release")), &text))
        return QString();
    QString pretty, name, version;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = unquote(line.mid(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.isEmpty())
        return pretty;
    if (version.isEmpty())
        return name;
    return name.isEmpty() ? version : name + QLatin1Char(' ') + version;
}

// The name comes from the first matching key. For the speed, the maximum from cpufreq wins over
// the "cpu MHz" line, which often shows just the current clock.
CpuInfo cpuInfo(const QString &root)
{
    CpuInfo info;
    QByteArray text;
    if (!readFile(under(root, QStringLiteral("proc/cpuinfo")), &text))
        return info;
    double cpuMhz = -1;
    int processors = 0;
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        if (key == "processor" && ++processors > 1)
            break;  // only the first processor's block
        // The value starts after ": "; blanks inside and at the front of the name are kept.
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        if (!info.found && (key == "model name" || key == "Processor" || key == "cpu model")) {
            info.found = true;
            info.name = QString::fromUtf8(value);
            while (info.name.endsWith(QLatin1Char(' ')) || info.name.endsWith(QLatin1Char('\t')))
                info.name.chop(1);
        } else if (key == "cpu MHz" && cpuMhz < 0) {
            bool ok = false;
            const double v = value.trimmed().toDouble(&ok);
            if (ok && v > 0)
                cpuMhz = v;
        }
    }
    QByteArray maxFreq;
    if (readFile(under(root, QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")), &maxFreq)) {
        bool ok = false;
        const qlonglong khz = maxFreq.trimmed().toLongLong(&ok);
        // The file holds kHz, and adding 500 rounds to the nearest MHz: 2399600 gives 2400, where
        // plain division would give 2399.
        if (ok && khz > 0)
            info.mhz = int((khz + 500) / 1000);
    }
    if (info.mhz < 0 && cpuMhz > 0)
        info.mhz = int(std::lround(cpuMhz));
    return info;
}

MemoryInfo memoryInfo(const QString &root)
{
    MemoryInfo info;
    QByteArray text;
    if (!readFile(under(root, QStringLiteral("proc/meminfo")), &text))
        return info;
    bool haveTotal = false, haveAvailable = false, haveFree = false;
    uint64_t freeBytes = 0;
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        // simplified() folds the padding into single blanks, so "MemTotal:    16384 kB" yields
        // "16384" and "kB", which makes 16777216 bytes.
        QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qulonglong number = parts.value(0).toULongLong(&ok);
        if (!ok)
            continue;
        const uint64_t bytes = parts.value(1) == "kB" ? uint64_t(number) * 1024u : uint64_t(number);
        if (key == "MemTotal") {
            info.totalBytes = bytes;
            haveTotal = true;
        } else if (key == "MemAvailable") {
            info.availableBytes = bytes;
            haveAvailable = true;
        } else if (key == "MemFree") {
            freeBytes = bytes;
            haveFree = true;
        }
    }
    // Kernels without MemAvailable still report MemFree. It is a lower figure, since it leaves out
    // cache that could be reclaimed.
    if (!haveAvailable && haveFree)
        info.availableBytes = freeBytes;
    // Depends on MemTotal alone, so found can be true while no available figure was read.
    info.found = haveTotal;
    return info;
}

namespace {

// By convention a compositor owns the selection named after its screen, _NET_WM_CM_S0 for screen
// 0. Passing False creates the atom if needed, so it can be watched before any compositor has
// started.
Atom compositorSelection(Display *dpy)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    return XInternAtom(dpy, name.constData(), False);
}

Compositor selectionState(Display *dpy, Atom selection)
{
    // Asking for the owner of None would be a protocol error.
    if (selection == None)
        return Compositor::CheckFailed;
    return XGetSelectionOwner(dpy, selection) != None ? Compositor::Present : Compositor::Absent;
}

}  // namespace

Compositor compositorState()
{
    Display *dpy = x11::sharedDisplay();
    if (!dpy)
        return Compositor::NoDisplay;
    // Keeps other threads off the shared display until both requests are done.
    XLockDisplay(dpy);
    const Compositor state = selectionState(dpy, compositorSelection(dpy));
    XUnlockDisplay(dpy);
    return state;
}

struct CompositorWatch::Connection
{
    Display *dpy = nullptr;
    Atom selection = None;
    // The server assigns extension event numbers at run time, so event types are computed from
    // this base.
    int fixesEventBase = 0;
    // Stays null if XFixes cannot be used; the watch then keeps the state it read at the start.
    QSocketNotifier *notifier = nullptr;
};

// If no display opens, m_connection stays null, which the destructor allows for.
CompositorWatch::CompositorWatch(QObject *parent) : QObject(parent)
{
    Display *dpy = x11::openDisplay();
    if (!dpy)
        return;
    // A protocol error on this connection is remembered, not left to Xlib's handler, which ends
    // the process.
    capture::detail::watchDisplay(dpy);
    m_connection = std::make_unique<Connection>();
    m_connection->dpy = dpy;
    m_connection->selection = compositorSelection(dpy);
    int errorBase = 0;
    // The version asked for goes in, and the one the server agrees to comes back in the same
    // variables. Selection events need at least version 1.
    int major = 5;
    int minor = 0;
    bool fixes = false;
    if (m_connection->selection != None) {
        x11::ExtensionSetup setup;
        fixes = XFixesQueryExtension(dpy, &m_connection->fixesEventBase, &errorBase)
                && XFixesQueryVersion(dpy, &major, &minor) && major >= 1;
    }
    if (fixes) {
        // Asked after the events are chosen, so an owner that changes in between is not missed.
        XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), m_connection->selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
        m_connection->notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
        connect(m_connection->notifier, &QSocketNotifier::activated, this, &CompositorWatch::readEvents);
    }
    m_state = selectionState(dpy, m_connection->selection);
    // The owner's reply may have brought events into Xlib's queue, where the notifier cannot see them.
    if (m_connection->notifier)
        QTimer::singleShot(0, this, &CompositorWatch::readEvents);
}

CompositorWatch::~CompositorWatch()
{
    if (!m_connection)
        return;
    // The notifier (a child of this watch) goes before the display whose socket it watches.
    delete m_connection->notifier;
    capture::detail::unwatchDisplay(m_connection->dpy);
    x11::closeDisplay(m_connection->dpy);
}

void CompositorWatch::readEvents()
{
    Display *dpy = m_connection->dpy;
    const int selectionNotify = m_connection->fixesEventBase + XFixesSelectionNotify;
    bool seen = false;
    // XPending also reads from the socket, so the loop ends once both the queue and the socket are
    // empty. Events of other types are taken out and dropped.
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == selectionNotify)
            seen = true;
    }
    if (!seen)
        return;
    // The owner is asked for once per batch, not taken from the events. If one compositor replaces
    // another within a batch, the state is still Present and no signal is sent.
    const Compositor now = selectionState(dpy, m_connection->selection);
    // Events read along with the owner's reply wait in the queue: read them on the next turn.
    if (XQLength(dpy) > 0)
        QTimer::singleShot(0, this, &CompositorWatch::readEvents);
    if (now == m_state)
        return;
    // Stored before the signal, so the new state is in place when slots run.
    m_state = now;
    emit changed();
}

QString dmiField(const QString &field, const QString &root)
{
    // A slash could lead to a file in another folder.
    if (field.isEmpty() || field.contains(QLatin1Char('/')))
        return QString();
    QByteArray text;
    // A field that may not be read looks the same as an absent one; serial numbers are commonly
    // readable by root only.
    if (!readFile(under(root, QStringLiteral("sys/class/dmi/id/") + field), &text, 4096))
        return QString();
    return QString::fromUtf8(text).trimmed();
}

}  // namespace sysinfo
}  // namespace platform
