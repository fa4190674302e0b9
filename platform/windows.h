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

// Makes the window open normal, not as an icon, the next time it is shown (the initial state of
// its WM_HINTS). A window minimised by its program asks to start as an icon; when the window
// manager restores it (a task bar), the toolkit leaves that request in place, so hiding the
// window and showing it again would bring it back as an icon. Nothing when it asks for nothing.
void forgetIconicStart(unsigned long window);

}  // namespace windows
}  // namespace platform
