/*
 * Writes a text dump when the process gets a fatal signal, then lets that signal end it. install()
 * hooks the signals and setDumpFolder() supplies the folder as an open descriptor; both also work
 * out the UTC offsets in advance, so the handler gets local time by arithmetic instead of calling
 * localtime_r. The handler reads that state from atomics, builds its text in a fixed buffer and
 * falls back to stderr when no dump file can be opened. The pthread_create wrapper gives threads
 * started after install() an alternate stack for the handler.
 */
#include "platform/crash.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace crash {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<int> g_dirFd{-1};
// The offset plan, written before any crash and read by the handler: plain atomics, no locks.
std::atomic<long> g_offsetBefore{0};
std::atomic<long long> g_offsetChange{0};
std::atomic<long> g_offsetAfter{0};
std::atomic<int> g_inHandler{0};
// Also read by startWithAltStack(), so a thread that begins before install() goes without the
// alternate stack set there.
std::atomic<bool> g_installed{false};

// A tiny append-only text buffer: no allocation, nothing that could take a lock.
struct Out
{
    // Not zero-terminated: len alone marks the end. Text beyond 512 bytes is dropped without
    // notice, so flush before that much piles up.
    char buf[512];
    std::size_t len = 0;

    void put(const char *s)
    {
        while (*s && len < sizeof(buf))
            buf[len++] = *s++;
    }
    // Digits come out lowest first, so they are collected in tmp and copied backwards. Padding is
    // added last and thus lands in front: 7 with minDigits 2 stores 7, then 0, and prints 07.
    void putUnsigned(unsigned long long v, unsigned base = 10, int minDigits = 1)
    {
        char tmp[32];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(v % base);
            tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            v /= base;
        } while (v && n < 32);
        while (n < minDigits && n < 32)
            tmp[n++] = '0';
        while (n > 0 && len < sizeof(buf))
            buf[len++] = tmp[--n];
    }
    void putSigned(long long v)
    {
        if (v < 0) {
            put("-");
            // Negating v itself would overflow for the smallest long long, so it is moved by one
            // first: -6 gives -(-5) = 5, then 5 + 1 = 6.
            putUnsigned(static_cast<unsigned long long>(-(v + 1)) + 1);
        } else {
            putUnsigned(static_cast<unsigned long long>(v));
        }
    }
    void putHex(const void *p)
    {
        put("0x");
        putUnsigned(reinterpret_cast<uintptr_t>(p), 16);
    }
    void flush(int fd)
    {
        std::size_t off = 0;
        while (off < len) {
            const ssize_t w = ::write(fd, buf + off, len - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            off += static_cast<std::size_t>(w);
        }
        len = 0;
    }
};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Uses plain read and write calls with a stack buffer. A line split between two chunks is joined
// again because they are written back to back.
void copyProcMaps(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t r = ::read(maps, chunk, sizeof(chunk));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t off = 0;
        while (off < r) {
            const ssize_t w = ::write(fd, chunk + off, static_cast<std::size_t>(r - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            off += w;
        }
    }
    ::close(maps);
}

void writeDump(int sig, siginfo_t *info, void *context)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    OffsetPlan plan;
    plan.before = g_offsetBefore.load();
    plan.change = g_offsetChange.load();
    plan.after = g_offsetAfter.load();
    const long long secs = static_cast<long long>(now.tv_sec);
    const struct tm local = breakDownTime(secs, offsetAt(plan, secs));

    int fd = -1;
    bool ownFd = false;
    const int dirFd = g_dirFd.load();
    if (dirFd >= 0) {
        char name[64];
        formatDumpName(local, name, sizeof(name));
        // Two dumps within one second share a name, and O_TRUNC makes the later one replace the
        // earlier. Mode 0600 keeps the file to its owner.
        fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ownFd = fd >= 0;
    }
    if (fd < 0)
        fd = STDERR_FILENO;

    Out out;
    out.put("Kestrelink crash dump\nsignal: ");
    out.putUnsigned(static_cast<unsigned>(sig));
    out.put(" (");
    out.put(signalName(sig));
    out.put(")\ncode: ");
    out.putSigned(info ? info->si_code : 0);
    // A signal sent by a process (kill, raise, abort) carries the sender, not an address.
    const bool sent = !info || info->si_code <= 0;
    out.put("\naddress: ");
    out.putHex(sent ? nullptr : info->si_addr);
    if (info && sent) {
        out.put("\nsender: ");
        out.putUnsigned(static_cast<unsigned long long>(info->si_pid));
    }
#if defined(__x86_64__)
    if (context) {
        const auto *uc = static_cast<const ucontext_t *>(context);
        out.put("\npc: ");
        // The instruction the signal interrupted, taken from the saved registers; the backtrace
        // below starts inside the handler instead.
        out.putHex(reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_RIP]));
    }
#else
    (void)context;
#endif
    out.put("\npid: ");
    out.putUnsigned(static_cast<unsigned long long>(::getpid()));
    out.put("\nthread: ");
    out.putUnsigned(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    out.put("\ntime: ");
    out.putUnsigned(static_cast<unsigned>(local.tm_year + 1900), 10, 4);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_mon + 1), 10, 2);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_mday), 10, 2);
    out.put(" ");
    out.putUnsigned(static_cast<unsigned>(local.tm_hour), 10, 2);
    out.put(":");
    out.putUnsigned(static_cast<unsigned>(local.tm_min), 10, 2);
    out.put(":");
    out.putUnsigned(static_cast<unsigned>(local.tm_sec), 10, 2);
    out.put("\nbacktrace:\n");
    // The header must go out first: backtrace_symbols_fd() writes straight to fd and would
    // overtake buffered text. The maps heading is flushed for the same reason.
    out.flush(fd);

    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);

    out.put("maps:\n");
    out.flush(fd);
    copyProcMaps(fd);

    if (ownFd) {
        ::fsync(fd);
        ::close(fd);
    }
}

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    if (g_inHandler.exchange(1) != 0) {
        // Another thread is already writing the dump and will end the process.
        for (;;)
            ::pause();
    }
    const int savedErrno = errno;
    writeDump(sig, info, context);
    errno = savedErrno;

    // Die by the same signal so the parent sees how the process ended.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A signal is blocked while its own handler runs, so raise() would only leave it pending. The
    // default action is restored first, or the raise would enter this handler again.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    // A synchronous fault that raise() did not end re-faults on return, now with the default
    // action; anything else ends here.
    if (sig == SIGABRT || sig == SIGFPE || sig == SIGILL)
        ::_exit(128 + sig);
}

// Seconds to add to UTC to get local time, such as 3600 for one hour east. A time that
// localtime_r() cannot convert counts as UTC.
long utcOffsetAt(long long epochSeconds)
{
    const time_t t = static_cast<time_t>(epochSeconds);
    struct tm local = {};
    if (!::localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}

void storeOffsetPlan()
{
    const OffsetPlan plan = planUtcOffsets(static_cast<long long>(::time(nullptr)));
    g_offsetBefore.store(plan.before);
    g_offsetChange.store(plan.change);
    g_offsetAfter.store(plan.after);
}

}  // namespace

// Looks 370 days ahead and records the first change only; a time after a second change still gets
// plan.after. Without a change, after equals before.
OffsetPlan planUtcOffsets(long long epochSeconds)
{
    OffsetPlan plan;
    plan.before = utcOffsetAt(epochSeconds);
    plan.after = plan.before;
    // Step a day at a time to the first day with another offset, then narrow it to the second.
    const long long day = 86400;
    long long lo = epochSeconds;
    long long hi = 0;
    for (long long t = epochSeconds + day; t <= epochSeconds + 370 * day; t += day) {
        if (utcOffsetAt(t) != plan.before) {
            hi = t;
            break;
        }
        lo = t;
    }
    if (hi == 0)
        return plan;
    // lo keeps the old offset and hi has another one, so once they are a second apart hi is the
    // first second after the change. A gap of 86400 seconds takes about 17 halvings.
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        if (utcOffsetAt(mid) == plan.before)
            lo = mid;
        else
            hi = mid;
    }
    plan.change = hi;
    plan.after = utcOffsetAt(hi);
    return plan;
}

// The second of the change already has the new offset: with change at 1000, 999 gives before and
// 1000 gives after.
long offsetAt(const OffsetPlan &plan, long long epochSeconds)
{
    return (plan.change != 0 && epochSeconds >= plan.change) ? plan.after : plan.before;
}

struct tm breakDownTime(long long epochSeconds, long utcOffsetSeconds)
{
    long long t = epochSeconds + utcOffsetSeconds;
    long long days = t / 86400;
    long long secs = t % 86400;
    // Division truncates towards zero, so a time before 1970 can leave a negative rest: -1 gives
    // day 0 and -1 seconds, corrected to day -1 and 86399, which is 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    struct tm out;
    std::memset(&out, 0, sizeof(out));
    out.tm_hour = static_cast<int>(secs / 3600);
    out.tm_min = static_cast<int>((secs % 3600) / 60);
    out.tm_sec = static_cast<int>(secs % 60);
    // days % 7 can be as low as -6; adding 11 keeps the sum positive and turns day 0 into 11 % 7 =
    // 4, which is Thursday with Sunday as 0.
    out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday

    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    out.tm_year = static_cast<int>(y - 1900);
    out.tm_mon = static_cast<int>(m - 1);
    out.tm_mday = static_cast<int>(d);
    static const int cumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table is for a common year. 1 March of a leap year gives 59 + 1 - 1 + 1 = 60, counted
    // from 0.
    out.tm_yday = cumulative[m - 1] + static_cast<int>(d) - 1 + ((leap && m > 2) ? 1 : 0);
    out.tm_gmtoff = utcOffsetSeconds;
    return out;
}

// Fixed widths make the names sort by local time. A buffer that is too small gets a shortened but
// still terminated name; a null or zero-sized one is left alone.
void formatDumpName(const struct tm &local, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return;
    Out out;
    out.put("Kestrelink_");
    out.putUnsigned(static_cast<unsigned>(local.tm_year + 1900), 10, 4);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_mon + 1), 10, 2);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_mday), 10, 2);
    out.put(" ");
    out.putUnsigned(static_cast<unsigned>(local.tm_hour), 10, 2);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_min), 10, 2);
    out.put("-");
    out.putUnsigned(static_cast<unsigned>(local.tm_sec), 10, 2);
    out.put(".dmp");
    const std::size_t n = out.len < size - 1 ? out.len : size - 1;
    std::memcpy(buf, out.buf, n);
    buf[n] = '\0';
}

void prepareThread()
{
    // A stack overflow leaves no room to run the handler on the faulting stack. The memory is
    // mapped, not allocated, so it stays out of the heap the crash may have corrupted.
    const std::size_t size = 256 * 1024;
    void *mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return;
    stack_t ss;
    std::memset(&ss, 0, sizeof(ss));
    ss.ss_sp = mem;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (::sigaltstack(&ss, nullptr) != 0)
        ::munmap(mem, size);
}

namespace {

const std::size_t kAltStackSize = 256 * 1024;

// The alternate stack of a thread this process started, given back when the thread ends; the
// stack it replaced (one a sanitizer runtime may have set) is put back first.
struct ThreadAltStack
{
    void *mem = nullptr;
    stack_t previous{};
    ~ThreadAltStack()
    {
        if (!mem)
            return;
        // SS_DISABLE means the thread had no alternate stack before. Either way the kernel must
        // let go of mem before it is unmapped, or a later signal would be delivered onto missing
        // memory.
        if (previous.ss_flags & SS_DISABLE) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        } else {
            ::sigaltstack(&previous, nullptr);
        }
        ::munmap(mem, kAltStackSize);
    }
};

thread_local ThreadAltStack t_altStack;

struct ThreadStart
{
    void *(*routine)(void *);
    void *arg;
};

void *startWithAltStack(void *p)
{
    // The hand-over from pthread_create below: copied, and freed at the end of this line.
    const ThreadStart start = *std::unique_ptr<ThreadStart>(static_cast<ThreadStart *>(p));
    if (g_installed.load()) {
        void *mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem != MAP_FAILED) {
            stack_t ss{};
            ss.ss_sp = mem;
            ss.ss_size = kAltStackSize;
            if (::sigaltstack(&ss, &t_altStack.previous) == 0)
                t_altStack.mem = mem;
            else
                ::munmap(mem, kAltStackSize);
        }
    }
    return start.routine(start.arg);
}

}  // namespace

void install()
{
    if (g_installed.exchange(true))
        return;
    storeOffsetPlan();

    // backtrace() loads the unwinder on first use; do that now, not inside the handler.
    void *warm[2];
    ::backtrace(warm, 2);

    prepareThread();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onFatalSignal;
    // SA_SIGINFO selects the three-argument handler. SA_ONSTACK moves it to the alternate stack,
    // without which a stack overflow could not be reported.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

bool setDumpFolder(const QString &folder)
{
    storeOffsetPlan();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Swapped in before the old one is closed, so g_dirFd never holds a closed descriptor. The
    // failure returns above leave the earlier folder in use.
    const int old = g_dirFd.exchange(fd);
    if (old >= 0)
        ::close(old);
    return true;
}

}  // namespace crash
}  // namespace platform

// Every thread of the process - ours, Qt's, the sound server library's - is started here, so
// each gets an alternate signal stack and a stack overflow on any of them still leaves a dump.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                              void *arg) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    // RTLD_NEXT finds the next definition after this one in the search order; calling
    // pthread_create by name would come straight back here.
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    std::unique_ptr<platform::crash::ThreadStart> start(new (std::nothrow) platform::crash::ThreadStart{routine, arg});
    if (!start)
        return next(thread, attr, routine, arg);
    // After success the new thread may already have freed start, so it must not be read again
    // here. On failure the unique_ptr frees it.
    const int rc = next(thread, attr, platform::crash::startWithAltStack, start.get());
    if (rc == 0)
        start.release();  // the new thread frees it
    return rc;
}
