#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QEvent;
class QWidget;

// Where the program's windows open. Each window has its own rule for where it sits on a screen of
// a given size; the result is an offset from the primary monitor's top-left corner, which on X
// need not be the desktop's origin (a primary monitor to the right of another starts at x > 0).
namespace windowplacement {

// The primary monitor's rectangle on the desktop, its origin included: what the platform reports,
// else the toolkit's primary screen, else 1920 x 1080 at the origin.
QRect primaryMonitor();

// A window's top-left corner: the monitor's origin plus the offset its rule gives.
QPoint onMonitor(const QRect &monitor, const QPoint &offset);

// The offset that centres a window on a screen: each half truncated.
QPoint centredOffset(const QSize &screen, const QSize &window);

// A window's top-left corner when centred on the monitor.
QPoint centredOn(const QRect &monitor, const QSize &window);

// Moves a top-level window to the middle of the primary monitor. The dialogs without a parent
// do so each time they are shown: left to the toolkit, they would open in the middle of the
// screen under the pointer, and on X one screen can span several monitors, so they would sit
// across the edge between two of them.
void centreOnPrimaryMonitor(QWidget *window);

// For a top-level window's changeEvent. Minimised by its program, a window asks to start as an
// icon; when something else restores it (a task bar), that request outlives the restore, and the
// next time the window is shown after being hidden it would come back as an icon instead of on
// the screen. Leaving the minimised state, the window forgets the request.
void forgetIconicStartOnRestore(QWidget *window, const QEvent *event);

}  // namespace windowplacement
