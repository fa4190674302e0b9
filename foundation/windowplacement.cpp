/*
 * Works out where a window's top-left corner goes on the primary monitor and moves it there. The
 * arithmetic is kept in small functions on plain rectangles and sizes, and centreOnPrimaryMonitor
 * feeds them the real monitor and window. Separately, a change-event helper clears a leftover
 * request to start as an icon.
 */
#include "windowplacement.h"

#include "platform/screen.h"
#include "platform/windows.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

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
    // A window larger than the screen gets a negative offset: height 1101 on 1080 gives -21 / 2 =
    // -10.
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

QPoint centredOn(const QRect &monitor, const QSize &window)
{
    return onMonitor(monitor, centredOffset(monitor.size(), window));
}

void centreOnPrimaryMonitor(QWidget *window)
{
    // Centred at the size it is shown at: before it is shown, its layout may still grow it to
    // what its contents need.
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    window->move(centredOn(primaryMonitor(), window->size()));
}

void forgetIconicStartOnRestore(QWidget *window, const QEvent *event)
{
    // winId() would create a native window if there were none, so windows not yet created are left
    // out.
    if (event->type() != QEvent::WindowStateChange || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const auto *change = static_cast<const QWindowStateChangeEvent *>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !(window->windowState() & Qt::WindowMinimized))
        platform::windows::forgetIconicStart(window->winId());
}

}  // namespace windowplacement
