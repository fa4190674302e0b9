/*
 * Measures the screens and derives scales and fonts for the dialogs, asking afresh on each call so
 * that no size is cached here.
 */
#include "dialogmetrics.h"

#include "platform/screen.h"
#include "foundation/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace dialogmetrics {

QSize primaryScreenSize()
{
    return windowplacement::primaryMonitor().size();
}

int primaryScreenWidth()
{
    return primaryScreenSize().width();
}

int desktopWidth()
{
    int width = platform::virtualScreenRect().width();
    if (width <= 0 && QGuiApplication::primaryScreen())
        width = QGuiApplication::primaryScreen()->virtualSize().width();
    return width;
}

float scaleForLargerSide(const QSize &screen)
{
    const int larger = qMax(screen.width(), screen.height());
    // 1280 gives about 0.67 and 3840 gives 2.
    return larger > 960 ? float(larger) / 1920.0f : 1.0f;
}

QFont pixelFont(QFont font, int pixels, int weight)
{
    // Qt does not accept a pixel size of 0 or less, so very small results are held at 1.
    font.setPixelSize(qMax(1, pixels));
    font.setWeight(weight);
    return font;
}

void setPixelFont(QWidget *widget, int pixels, int weight)
{
    // Starting from the widget's current font keeps its family and style.
    widget->setFont(pixelFont(widget->font(), pixels, weight));
}

}  // namespace dialogmetrics
