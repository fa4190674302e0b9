#include "platform/x11.h"

#include <X11/Xlib.h>

#include <mutex>

namespace platform {
namespace x11 {

namespace {
void initThreadsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}
} // namespace

Display *openDisplay()
{
    initThreadsOnce();
    return XOpenDisplay(nullptr);
}

Display *sharedDisplay()
{
    static Display *display = openDisplay();
    return display;
}

} // namespace x11
} // namespace platform
