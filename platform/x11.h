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

// Ends the program when its connection to the X server breaks (the X server went away: the
// user logged out). Whichever thread notices first - on one of the program's own Xlib
// connections or on the toolkit's - calls `farewell` once (to write and flush a last log line)
// and then ends the process at once with status 1; other threads that notice meanwhile wait for
// that end. No exit handlers or static destructors run: worker threads may still be using what
// they would destroy. To be called once the toolkit has connected to the display (it installs
// handlers of its own).
void endProgramWhenDisplayLost(void (*farewell)());

} // namespace x11
} // namespace platform
