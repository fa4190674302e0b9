/*
 * Places the preview window and its controls by integer arithmetic on sizes alone, keeping no
 * state.
 */
#include "previewgeometry.h"

#include "foundation/windowplacement.h"

namespace previewgeometry {

QRect normalGeometry(const QRect &screen)
{
    const QSize window(kPictureWidth, kPictureHeight + kTitleHeight);
    return QRect(windowplacement::onMonitor(screen, windowplacement::centredOffset(screen.size(), window)), window);
}

QPoint toolbarHiddenPos(const QSize &window, const QSize &toolbar)
{
    return QPoint(window.width(), (window.height() - toolbar.height()) / 2);
}

QPoint toolbarShownPos(const QSize &window, const QSize &toolbar)
{
    return QPoint(window.width() - toolbar.width(), (window.height() - toolbar.height()) / 2);
}

QPoint arrowPos(const QSize &window, const QSize &arrow)
{
    // The halves are taken separately: a 580 high window and a 41 high arrow give 290 - 20 = 270.
    return QPoint(window.width() - arrow.width(), window.height() / 2 - arrow.height() / 2);
}

QPoint resizeButtonPos(int windowWidth, bool fullScreen)
{
    // Outside full screen the title bar pushes the button down, to y = 50; in full screen it sits
    // at 10.
    return QPoint(windowWidth - 42, fullScreen ? 10 : kTitleHeight + 10);
}

bool pressStartsDrag(bool fullScreen, int pressY, int pictureTop)
{
    return !fullScreen && pressY < pictureTop;
}

}  // namespace previewgeometry
