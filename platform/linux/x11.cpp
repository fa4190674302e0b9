#include "platform/x11.h"

#include <X11/Xlib.h>

#include <mutex>

namespace platform {
namespace x11 {

void initThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

Display *openDisplay()
{
    initThreads();
    return XOpenDisplay(nullptr);
}

Display *sharedDisplay()
{
    static Display *display = openDisplay();
    return display;
}

} // namespace x11
} // namespace platform
