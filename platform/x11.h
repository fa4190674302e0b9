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

// The X extension libraries keep, per process, a record of the connections that use an
// extension. XInput, MIT-SHM and XTEST make theirs without a lock on a connection's first call,
// and XInput throws its record away when the last connection that used it closes: a thread
// closing one connection while another sets up a new one crashed the process. So a connection's
// extension set-up (the first query of each extension it uses) runs while an ExtensionSetup is
// held, and such a connection is closed with closeDisplay(). Held on one thread, it may be taken
// again there.
class ExtensionSetup
{
public:
    ExtensionSetup();
    ~ExtensionSetup();
    ExtensionSetup(const ExtensionSetup &) = delete;
    ExtensionSetup &operator=(const ExtensionSetup &) = delete;
};

// Closes a connection on which extensions were set up, under the ExtensionSetup lock.
void closeDisplay(Display *dpy);

// Sets XInput, MIT-SHM and XTEST up once on the shared connection, which is never closed: their
// records then exist before any worker's connection and live as long as the process. Called at
// program start once Xlib is thread-safe; the first ExtensionSetup does it otherwise.
void prepareExtensions();

// Sends the toolkit's messages (qDebug, qWarning, ...) to the standard error stream only while a
// debugger is attached (debugger.h), as they are meant for one; a fatal message always, as the
// process ends with it. Called first thing by the program, before the toolkit says anything;
// endProgramWhenDisplayLost calls it too.
void routeToolkitMessages();

// Ends the program when its connection to the X server breaks (the X server went away: the
// user logged out). Whichever thread notices first - on one of the program's own Xlib
// connections or on the toolkit's - calls `farewell` once (to write and flush a last log line)
// and then ends the process at once with status 1; other threads that notice meanwhile wait for
// that end. No exit handlers or static destructors run: worker threads may still be using what
// they would destroy. To be called once the toolkit has connected to the display (it installs
// handlers of its own).
void endProgramWhenDisplayLost(void (*farewell)());

}  // namespace x11
}  // namespace platform
