#include "platform/x11.h"

#include "platform/debugger.h"

#include <QString>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <unistd.h>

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

namespace {

std::recursive_mutex g_extensionMutex;

// Under the extension lock, once: the shared connection is never closed, so the records made
// here outlive every other connection.
void setUpOnSharedDisplay()
{
    Display *dpy = sharedDisplay();
    if (!dpy)
        return;
    XLockDisplay(dpy);
    int opcode = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XQueryExtension(dpy, "XInputExtension", &opcode, &eventBase, &errorBase)) {
        major = 2;
        minor = 2;
        XIQueryVersion(dpy, &major, &minor);
    }
    XShmQueryExtension(dpy);
    XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
    XUnlockDisplay(dpy);
}

}  // namespace

ExtensionSetup::ExtensionSetup()
{
    g_extensionMutex.lock();
    static std::once_flag once;
    std::call_once(once, setUpOnSharedDisplay);
}

ExtensionSetup::~ExtensionSetup()
{
    g_extensionMutex.unlock();
}

void closeDisplay(Display *dpy)
{
    if (!dpy)
        return;
    ExtensionSetup setup;
    XCloseDisplay(dpy);
}

void prepareExtensions()
{
    ExtensionSetup setup;
}

namespace {

std::atomic<bool> g_ending{false};
void (*g_farewell)() = nullptr;
QtMessageHandler g_previousMessageHandler = nullptr;
std::atomic<bool> g_watchingDisplay{false};

[[noreturn]] void endProgram()
{
    if (g_ending.exchange(true)) {
        // Another thread is ending the process: touch nothing until it has.
        for (;;)
            pause();
    }
    if (g_farewell)
        g_farewell();
    _exit(1);
}

// Xlib calls this when a connection breaks, and exits the process itself if it returns.
int onIoError(Display *)
{
    endProgram();
}

// The toolkit's messages are meant for a debugger: they reach the standard error stream only
// while one is attached, a fatal one always (the process ends with it, and it says why). The
// toolkit's own X connection reports its loss with a warning and then calls exit() on the GUI
// thread, while worker threads still run: that warning ends the program here, whoever reads it.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg || debuggerAttached()) {
        if (g_previousMessageHandler)
            g_previousMessageHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    if (g_watchingDisplay.load() && type == QtWarningMsg
        && message.startsWith(QLatin1String("The X11 connection broke")))
        endProgram();
}

}  // namespace

void routeToolkitMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousMessageHandler = qInstallMessageHandler(onMessage); });
}

void endProgramWhenDisplayLost(void (*farewell)())
{
    g_farewell = farewell;
    XSetIOErrorHandler(onIoError);
    routeToolkitMessages();
    g_watchingDisplay = true;
}

}  // namespace x11
}  // namespace platform
