#pragma once

// Top-level windows of the desktop, by their X window id.
namespace platform {
namespace windows {

// The desktop window: the root window of the default screen. 0 without X.
unsigned long desktopWindow();

// Whether the id still names a window.
bool isWindow(unsigned long window);

enum class ShowState { Normal, Maximized, Minimized };
// How the window is shown: minimised when iconic or hidden, maximised when both maximised
// states are set (EWMH), else normal.
ShowState showState(unsigned long window);

// Brings the window to the front as a task bar would: a minimised window is restored, a
// maximised one stays maximised, then it is raised and activated (_NET_ACTIVE_WINDOW). False
// when the window is gone.
bool bringToFront(unsigned long window);

} // namespace windows
} // namespace platform
