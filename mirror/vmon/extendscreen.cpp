/*
 * Works out where the virtual monitor and the extended screen lie in a list of monitors. The
 * virtual monitor is found by name and the extended screen by order alone, so they need not be the
 * same monitor. The two global functions at the end feed the current monitors to the name and
 * placement rules.
 */
#include "extendscreen.h"

namespace extendscreen {

bool virtualMonitorRect(const QVector<platform::MonitorInfo> &layout, QRect *rect)
{
    bool found = false;
    for (const platform::MonitorInfo &m : layout)
        if (m.name == QLatin1String(platform::kVirtualMonitorName)) {
            *rect = m.rect;
            found = true;
        }
    return found;
}

bool virtualMonitorIsPrimary(const QRect &primary, int vmWidth, int vmHeight, int vmX, int vmY)
{
    if (vmWidth <= 0 || vmHeight <= 0)
        return true;
    return vmX == primary.left() && vmY == primary.top();
}

int extendedScreenIndex(const QVector<platform::MonitorInfo> &layout)
{
    // The toolkit lists the primary screen first; the primary is the one the rest of the
    // program takes.
    const int primary = platform::primaryIndex(layout);
    // With the primary at index 0 this gives 1; with the primary at index 2 it gives 0.
    for (int i = 0; i < layout.size(); ++i)
        if (i != primary)
            return i;
    return -1;
}

QRect extendedScreenRect(const QVector<platform::MonitorInfo> &layout)
{
    const int index = extendedScreenIndex(layout);
    return index < 0 ? QRect() : layout[index].rect;
}

}  // namespace extendscreen

int getVirtualMonitorGeometry(int &width, int &height, int &x, int &y)
{
    QRect r;
    if (extendscreen::virtualMonitorRect(platform::monitors(), &r)) {
        width = r.width();
        height = r.height();
        x = r.x();
        y = r.y();
    }
    return 0;
}

bool isVirtualMonitorPrimary()
{
    const QRect primary = platform::primaryMonitorRect();
    // These zeros stay when there is no virtual monitor, and the placement rule takes a zero size
    // as true.
    int width = 0, height = 0, x = 0, y = 0;
    getVirtualMonitorGeometry(width, height, x, y);
    return extendscreen::virtualMonitorIsPrimary(primary, width, height, x, y);
}
