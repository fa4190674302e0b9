#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the system started, wrapping like a 32-bit counter (about every 49.7 days).
uint32_t tickCount();

// Milliseconds since the system started, without wrapping.
uint64_t monotonicMs();

void sleepMs(unsigned ms);
// Microseconds on the clock of monotonicMs, and a sleep of at least us microseconds: for pacing
// that whole milliseconds would make uneven.
uint64_t monotonicUs();
void sleepUs(uint64_t us);

}  // namespace platform
