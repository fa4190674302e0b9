#pragma once

// The main window's page state machine, apart from its widgets: what a connection code or a cast
// state does on a given page, as an ordered list of steps that NorvaltMainWindow carries out.

#include <QVector>

#include <cstdint>

namespace pagerules {

// The stacked widget's pages, by index.
enum Page {
    kPageLoading = 0,
    kPageUnfindDevices = 1,
    kPageConnectSuccess = 2,
    kPageCast = 3,
    kPageDeviceList = 4,
};

enum class Step {
    ShowConnecting,  // the loading page with "connect_to%1"
    HideMenuButton,
    ShowMenuButton,
    ShowDeviceList,
    ShowConnectSuccess,
    ShowCast,
    SetCastTip,  // "have_cast_device%1"
    UncheckAppSelect,
    HidePicker,
    HidePreviewConfirm,
    StopManager,  // stop the connection manager, delete it
    StopCast,
    DestroyVirtualMonitor,
    InitCastContent,
    InitKeepAlive,  // cast::initValue with the manager's cast address
    WindowGone,     // "the hwnd is unavailable": log and toast
    BringCastWindowToFront,
    StartCast,
    MoveToCenter,
    ShowNormal,
    ShowMinimized,
    StopPreview,
    ClearList,
    ShowSourceChangedTip,  // "Input source change,please reconnect!"
    LogGetServerFailed,    // "Get Server Property  failed!"
    LogOnConnectSuccess,   // "the current Widget is page_connect_success"
    LogOnCast,             // "the current Widget is page_cast"
    ScheduleRestart,       // a cast restart, spaced from the previous one
    // The window passes its own codes on to itself: each such call logs "update page widget "
    // and its code first, as a call from outside does.
    LogCode4,
    LogCode6,
    LogCode7,
    LogCode17,
};

// The code a LogCode step logs; -1 for every other step.
int loggedCode(Step step);

// What the window knows when a code arrives.
struct Context
{
    int page = kPageLoading;
    bool haveManager = false;
    bool previewing = false;
    bool castWindowValid = true;
};

// The steps for a code of NorvaltMainWindow::updatePageWidget (the connection manager's codes
// and the window's own 4, 6 and 7), with the window's recursive calls unrolled.
QVector<Step> pageSteps(int code, const Context &ctx);

// The steps for a CastState of NorvaltMainWindow::castState.
QVector<Step> castSteps(int state, const Context &ctx);

// Milliseconds to wait before a restart so that more than 1000 ms lie between two restarts
// (millisecond ticks that wrap like a 32-bit counter); 0 when enough time has passed.
int restartDelay(uint32_t now, uint32_t lastRestart);

}  // namespace pagerules
