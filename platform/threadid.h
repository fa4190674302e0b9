#pragma once

namespace platform {

// The calling thread's system-wide id, as tools like top and gdb show it.
unsigned long currentThreadId();

}  // namespace platform
