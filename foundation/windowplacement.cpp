#include "windowplacement.h"

#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace windowplacement {

QRect primaryMonitor()
{
    const QRect monitor = platform::primaryMonitorRect();
    if (!monitor.isEmpty())
        return monitor;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1920, 1080);
}

QPoint onMonitor(const QRect &monitor, const QPoint &offset)
{
    return monitor.topLeft() + offset;
}

QPoint centredOffset(const QSize &screen, const QSize &window)
{
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

QPoint centredOn(const QRect &monitor, const QSize &window)
{
    return onMonitor(monitor, centredOffset(monitor.size(), window));
}

}  // namespace windowplacement
