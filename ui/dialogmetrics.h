#pragma once

#include <QFont>
#include <QSize>

class QWidget;

// The screen measures and font steps the small dialogs size themselves by. The screen getters ask
// the platform first and fall back to the toolkit's primary screen (no X display in a test, a
// server without monitor information); the rest are pure rules. Where a window opens:
// windowplacement.h.
namespace dialogmetrics {

// The primary screen's size.
QSize primaryScreenSize();
// The primary screen's width alone.
int primaryScreenWidth();
// The width of all screens together.
int desktopWidth();

// The scale of the dialogs drawn for a 1920-pixel screen: the screen's larger side over 1920,
// or 1 when that side is 960 pixels or less.
float scaleForLargerSide(const QSize &screen);

// font at a pixel size (at least 1) and a weight.
QFont pixelFont(QFont font, int pixels, int weight);
// Gives widget its own font at that pixel size and weight.
void setPixelFont(QWidget *widget, int pixels, int weight = QFont::Normal);

}  // namespace dialogmetrics
