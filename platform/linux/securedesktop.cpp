/*
 * Tells callers that there is never a secure desktop here.
 */
#include "platform/securedesktop.h"

namespace platform {

bool hasSecureDesktop()
{
    return false;
}

}  // namespace platform
