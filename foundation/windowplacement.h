#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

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

}  // namespace windowplacement
