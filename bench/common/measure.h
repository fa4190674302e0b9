#pragma once
// What every benchmark measures the same way on both sides: wall time, the CPU time of a process
// (user + system), the CPU time of the X server working for it, percentiles, and a child program
// run with its own CPU time taken from the kernel.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

inline double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// CPU time of this whole process (every thread), user + system.
inline double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// User + system time from a /proc stat file (clock-tick resolution: use over long runs).
// -1 when it cannot be read.
inline double statCpuMs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name: state is 0, utime 11, stime 12.
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / ticks;
}

// User + system time of another process, all its threads. -1 when it cannot be read.
inline double pidCpuMs(long pid)
{
    return pid > 0 ? statCpuMs(QStringLiteral("/proc/%1/stat").arg(pid)) : -1;
}

// CPU time of a single-threaded server such as the X server, in nanosecond steps: the on-CPU
// time the scheduler keeps for its main thread (/proc/<pid>/schedstat), else the clock-tick
// figure of its stat file. -1 when neither can be read.
inline double serverCpuMs(long pid)
{
    if (pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (f.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const double ns = f.readAll().split(' ').value(0).trimmed().toDouble(&ok);
        if (ok)
            return ns / 1e6;
    }
    return pidCpuMs(pid);
}

// CPU time of every thread of a process now, in nanosecond steps (the scheduler's on-CPU time of
// each, /proc/<pid>/task/*/schedstat): for small figures, where clock ticks are too coarse. Threads
// that have ended are not in it. -1 when it cannot be read.
inline double pidCpuMsFine(long pid)
{
    if (pid <= 0)
        return -1;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double sum = 0;
    bool any = false;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const double ns = f.readAll().split(' ').value(0).trimmed().toDouble(&ok);
        if (ok) {
            sum += ns / 1e6;
            any = true;
        }
    }
    return any ? sum : -1;
}

// The same for one thread of a process.
inline double threadCpuMsOf(long pid, long tid)
{
    if (pid <= 0 || tid <= 0)
        return -1;
    return statCpuMs(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
}

// How many times a thread of a process has gone to sleep of its own accord (its voluntary context
// switches): each is followed by a wake. -1 when it cannot be read.
inline double threadSleeps(long pid, long tid)
{
    QFile f(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid));
    if (pid <= 0 || tid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toDouble();
    }
    return -1;
}

// Resident memory of a process in MB, -1 when unknown.
inline double pidRssMb(long pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

inline QByteArray procField(long pid, const char *file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lab's X server: a process the lab started (see tests/lab/lab-up), or a child of one (the
// lab starts it through a subshell). 0 outside the lab.
inline long xServerPid()
{
    const QByteArray dir = qgetenv("NORVALT_LAB_DIR");
    if (dir.isEmpty())
        return 0;
    QFile pids(QString::fromLocal8Bit(dir) + QStringLiteral("/pids"));
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    std::vector<long> started;
    for (const QByteArray &line : pids.readAll().split('\n')) {
        const long pid = line.trimmed().toLong();
        if (pid <= 0)
            continue;
        if (procField(pid, "comm").trimmed() == "Xvfb")
            return pid;
        started.push_back(pid);
    }
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : all) {
        bool number = false;
        const long pid = entry.toLong(&number);
        if (!number || procField(pid, "comm").trimmed() != "Xvfb")
            continue;
        for (const QByteArray &line : procField(pid, "status").split('\n')) {
            if (line.startsWith("PPid:")
                && std::find(started.begin(), started.end(), line.mid(5).trimmed().toLong()) != started.end())
                return pid;
        }
    }
    return 0;
}

// The machine's load (1-minute average) and its number of CPUs, to print beside the figures.
inline QByteArray machineLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    QByteArray load = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
    return "load " + load + " on " + QByteArray::number(int(sysconf(_SC_NPROCESSORS_ONLN))) + " CPUs";
}

// The pipeline reads its frame rate from "Quorix.ini" in the current folder: a run gets a folder
// of its own with that file.
inline void useFrameRateFile(const QString &folder, int fps)
{
    QDir::setCurrent(folder);
    QFile ini(QStringLiteral("Quorix.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QByteArray("[Video]\nfps=") + QByteArray::number(fps) + "\n");
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

inline double mean(const std::vector<double> &v)
{
    if (v.empty())
        return NAN;
    double s = 0;
    for (double x : v)
        s += x;
    return s / double(v.size());
}

// A figure over rounds: its median and its range.
struct Spread
{
    double median = NAN, low = NAN, high = NAN;
    size_t rounds = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }), v.end());
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    // The median of an even count is the mean of the middle two.
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    s.rounds = v.size();
    return s;
}

// "0.93x (0.88 to 1.02 over 5 rounds)", or with a unit instead of the ratio's x.
inline QByteArray spreadText(const Spread &s, const char *unit = "x", int precision = 2)
{
    if (s.rounds == 0)
        return "-";
    const auto n = [&](double v) { return QByteArray::number(v, 'f', precision); };
    return n(s.median) + unit + " (" + n(s.low) + " to " + n(s.high) + " over " + QByteArray::number(int(s.rounds))
           + " rounds)";
}

// One run of a program: wall time from fork to exit and its CPU time (user + system, all its
// threads, from the kernel's accounting at exit).
struct ChildRun
{
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    QByteArray err;
};

inline ChildRun runChild(const QString &program, const QStringList &args, bool keepStderr = false)
{
    ChildRun r;
    int errPipe[2] = {-1, -1};
    if (keepStderr && pipe(errPipe) != 0)
        return r;
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (keepStderr) {
            dup2(errPipe[1], 2);
            close(errPipe[0]);
            close(errPipe[1]);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return r;
    if (keepStderr) {
        close(errPipe[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
            r.err.append(buf, int(n));
        close(errPipe[0]);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.wallMs = nowMs() - start;
    r.cpuMs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0
              + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// A ratio for a table cell, "-" when either side is missing.
inline QByteArray ratio(double ours, double reference)
{
    if (!(ours >= 0) || !(reference > 0))
        return "-";
    return QByteArray::number(ours / reference, 'f', 2) + "x";
}

inline const char *verdict(bool held)
{
    return held ? "met" : "MISSED";
}

}  // namespace bench
