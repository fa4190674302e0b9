#include "platform/debugger.h"

#include "platform/clock.h"

#include <QByteArrayList>

#include <atomic>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint64_t kRecheckMs = 1000;

// A debugger is a tracer of the process: the kernel names it in the process's status file.
bool askTheSystem()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    QByteArray status;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        status.append(buffer, int(n));
    }
    ::close(fd);
    return tracerPidFromStatus(status) != 0;
}

}  // namespace

long tracerPidFromStatus(const QByteArray &status)
{
    static const QByteArray kKey("TracerPid:");
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(kKey))
            continue;
        bool ok = false;
        const long pid = line.mid(kKey.size()).trimmed().toLong(&ok);
        return ok && pid > 0 ? pid : 0;
    }
    return 0;
}

bool debuggerAttached()
{
    // Two threads may both ask at the turn of a second; either answer is a fresh one.
    static std::atomic<uint64_t> s_askedAtMs{0};
    static std::atomic<bool> s_attached{false};
    static std::atomic<bool> s_asked{false};
    const uint64_t now = monotonicMs();
    if (!s_asked.load(std::memory_order_acquire) || now - s_askedAtMs.load(std::memory_order_relaxed) >= kRecheckMs) {
        s_attached.store(askTheSystem(), std::memory_order_relaxed);
        s_askedAtMs.store(now, std::memory_order_relaxed);
        s_asked.store(true, std::memory_order_release);
    }
    return s_attached.load(std::memory_order_relaxed);
}

}  // namespace platform
