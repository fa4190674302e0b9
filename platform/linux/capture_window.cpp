/*
 * Copies a window's picture through Qt's primary screen into a 32-bit RGB image; without a GUI
 * application or a screen, or when the grab yields nothing, the result is a null image.
 */
#include "platform/capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {
namespace capture {

QImage grabWindow(unsigned long window)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QImage();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    const QPixmap pixmap = screen->grabWindow(WId(window), 0, 0, -1, -1);
    if (pixmap.isNull())
        return QImage();
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace capture
} // namespace platform
