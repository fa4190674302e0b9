#include "previewgeometry.h"

namespace previewgeometry {

QRect normalGeometry(const QSize &screen)
{
    return QRect((screen.width() - kPictureWidth) / 2, (screen.height() - kTitleHeight - kPictureHeight) / 2,
                 kPictureWidth, kPictureHeight + kTitleHeight);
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
    return QPoint(window.width() - arrow.width(), window.height() / 2 - arrow.height() / 2);
}

QPoint resizeButtonPos(int windowWidth, bool fullScreen)
{
    return QPoint(windowWidth - 42, fullScreen ? 10 : kTitleHeight + 10);
}

bool pressStartsDrag(bool fullScreen, int pressY, int pictureTop)
{
    return !fullScreen && pressY < pictureTop;
}

} // namespace previewgeometry
