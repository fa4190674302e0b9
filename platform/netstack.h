#pragma once

namespace platform {

// Brings up the system's socket layer at the requested version (major, minor) and reports the
// version it gives. Sockets need no start-up here: it always succeeds with the version asked for.
// Returns false when the layer cannot be started.
bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor);

// Turns on TCP keep-alive probes for a connected socket: the first after idleSeconds without
// traffic, then every intervalSeconds, and the connection fails (the next read reports a timeout)
// when `probes` in a row go unanswered. A peer that vanished without closing (its link went down)
// is thus noticed within idle + interval x probes seconds. False when the system refuses.
bool setKeepAliveProbes(long long socketDescriptor, int idleSeconds, int intervalSeconds, int probes);

} // namespace platform
