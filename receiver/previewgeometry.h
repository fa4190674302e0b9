#pragma once

// Where the preview window and its floating controls go, as pure functions of sizes.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace previewgeometry {

constexpr int kTitleHeight = 40;
constexpr int kPictureWidth = 960;
constexpr int kPictureHeight = 540;

// The normal window: 960 x (540 + title), centred on the screen's rectangle (desktop coordinates).
QRect normalGeometry(const QRect &screen);

// The toolbar just outside the right edge (hidden) or just inside it (shown), centred vertically.
QPoint toolbarHiddenPos(const QSize &window, const QSize &toolbar);
QPoint toolbarShownPos(const QSize &window, const QSize &toolbar);

// The arrow that brings the toolbar in: at the right edge, centred vertically.
QPoint arrowPos(const QSize &window, const QSize &arrow);

// The full-screen toggle: near the top right corner of the picture.
QPoint resizeButtonPos(int windowWidth, bool fullScreen);

// A press decides what the whole gesture does: in the title bar (above the picture, only
// outside full screen) it drags the window, anywhere else it is a touch on the receiver.
bool pressStartsDrag(bool fullScreen, int pressY, int pictureTop);

}  // namespace previewgeometry
