#pragma once

#include "platform/screen.h"

#include <QRect>
#include <QVector>

// The pure rules behind the extended-screen tests, for a given monitor layout.
namespace extendscreen {

// The virtual monitor's rectangle in the layout: the last monitor named
// platform::kVirtualMonitorName (exactly). False when it is absent.
bool virtualMonitorRect(const QVector<platform::MonitorInfo> &layout, QRect *rect);

// The placement rule of isVirtualMonitorPrimary(): true when the virtual monitor's size is not
// positive (there is none) or its position equals the primary screen's top-left corner.
bool virtualMonitorIsPrimary(const QRect &primary, int vmWidth, int vmHeight, int vmX, int vmY);

// Which monitor is the extended screen: the toolkit's screen 1, that is the first monitor after
// the primary one in the toolkit's order (primary first, then the others in layout order),
// whatever its name. -1 when there is no second monitor. Capture, the fast grabber's output
// choice and the pointer mapping all take this one.
int extendedScreenIndex(const QVector<platform::MonitorInfo> &layout);
// Its rectangle; invalid when there is no second monitor.
QRect extendedScreenRect(const QVector<platform::MonitorInfo> &layout);

}  // namespace extendscreen

// The extended-screen tests shared by the grabbers, the video pipeline, the pointer channel and
// the input back-channel, on the monitors the X server lists now. getExtendScreenEnable()
// itself is a settings accessor (foundation/settings.h).

// Size and position of the virtual monitor (named platform::kVirtualMonitorName in the layout;
// the last one when several carry that name). The outputs are left untouched when there is none.
// Always returns 0.
int getVirtualMonitorGeometry(int &width, int &height, int &x, int &y);

// True when there is no virtual monitor, or when it sits at the primary screen's top-left
// corner (it mirrors the primary screen). With "extend_screen_enable" on, false means the
// extended screen is a separate screen.
bool isVirtualMonitorPrimary();
