#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the system started, wrapping like a 32-bit counter (about every 49.7 days).
uint32_t tickCount();

// Milliseconds since the system started, without wrapping.
uint64_t monotonicMs();

void sleepMs(unsigned ms);

} // namespace platform
