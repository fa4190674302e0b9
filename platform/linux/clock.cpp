/*
 * Reads a clock that does not follow changes of the wall time, in several units, and sleeps for
 * full spans despite signals.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

uint64_t monotonicUs()
{
    timespec ts{};
    // CLOCK_BOOTTIME counts suspend as well, as a system-start tick does.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t monotonicMs()
{
    return monotonicUs() / 1000u;
}

uint32_t tickCount()
{
    // Keeps the low 32 bits, so the tick wraps to 0 after about 49.7 days.
    return static_cast<uint32_t>(monotonicMs());
}

void sleepMs(unsigned ms)
{
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into req, so the loop sleeps only the
    // remainder.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

void sleepUs(uint64_t us)
{
    timespec req{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
