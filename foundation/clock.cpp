#include "clock.h"

#include "platform/clock.h"

namespace {

class SystemClock final : public Clock
{
public:
    uint64_t monotonicMs() const override { return platform::monotonicMs(); }
};

}  // namespace

const Clock &Clock::system()
{
    // Never destroyed: threads still running while the process exits may read it.
    static const Clock *const clock = new SystemClock;
    return *clock;
}
