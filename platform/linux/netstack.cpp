#include "platform/netstack.h"

namespace platform {

bool startNetworkStack(int wantedMajor, int wantedMinor, int *gotMajor, int *gotMinor)
{
    if (gotMajor)
        *gotMajor = wantedMajor;
    if (gotMinor)
        *gotMinor = wantedMinor;
    return true;
}

} // namespace platform
