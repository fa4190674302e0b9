#pragma once

typedef struct _XDisplay Display;

namespace platform {
namespace x11 {

// Makes Xlib safe for use from several threads. Called first thing by the program, before any
// connection (the toolkit's included) is opened; openDisplay() calls it too.
void initThreads();

// A new connection to $DISPLAY for one worker (Xlib is made thread-safe first); the caller closes
// it with XCloseDisplay. Null when there is no X display.
Display *openDisplay();

// One process-wide connection for short queries from any thread; never closed. Null without X.
Display *sharedDisplay();

} // namespace x11
} // namespace platform
