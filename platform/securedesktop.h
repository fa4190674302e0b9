#pragma once

namespace platform {

// Whether this system has a secure desktop: a desktop of its own, which no other program can
// read, where the system asks the user to confirm an elevation. While it shows, a helper of ours
// publishes its picture in shared memory for the cast. Linux has no such desktop, so there is
// nothing to look for: the cast never attaches those blocks (any local user could make them).
bool hasSecureDesktop();

}  // namespace platform
