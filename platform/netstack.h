#pragma once

namespace platform {

// Brings up the system's socket layer at the requested version (major, minor) and reports the
// version it gives. Sockets need no start-up here: it always succeeds with the version asked for.
// Returns false when the layer cannot be started.
bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor);

} // namespace platform
