#pragma once

#include "platform/screen.h"

#include <QRect>
#include <QVector>

// The pure rules behind the extended-screen tests, for a given monitor layout.
namespace extendscreen {

// The name the virtual display device gives its monitor.
extern const char *const kVirtualMonitorName;

// The virtual monitor's rectangle in the layout (the last match wins). False when it is absent.
bool virtualMonitorRect(const QVector<platform::MonitorInfo> &layout, QRect *rect);

// The placement rule of isVirtualMonitorPrimary(): true when the virtual monitor's size is not
// positive (there is none) or its position equals the primary screen's top-left corner.
bool virtualMonitorIsPrimary(const QRect &primary, int vmWidth, int vmHeight, int vmX, int vmY);

// The toolkit's screen 1: the first monitor after the primary one in the toolkit's order
// (primary first, then the others in layout order). Invalid when there is no second monitor.
QRect secondScreenRect(const QVector<platform::MonitorInfo> &layout);

} // namespace extendscreen
