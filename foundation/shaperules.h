#pragma once

// The rules of the window shapes that stand in for a compositing manager, apart from the windows,
// so that each is tested with a table.

#include "platform/sysinfo.h"

#include <QImage>
#include <QRegion>

namespace shaperules {

// A window that paints part of itself see-through needs a shape only where no compositing manager
// blends it with what lies below: without one the X server shows those pixels black. Where the
// question cannot be answered on X the shape is kept (a hard edge is the smaller harm than a black
// block); without an X display (another platform, which composites) nothing is shaped.
bool needsShape(platform::sysinfo::Compositor state);

// The alpha from which a pixel counts as painted. The windows' pictures are opaque panels whose
// shadows fade out well below it (at most 89), and a shadow drawn without blending is black.
const int kPaintedAlpha = 128;

// The pixels of a picture whose alpha is at least minAlpha, as rectangles (runs of a row, rows
// with the same runs joined). A picture without alpha is painted everywhere.
QRegion paintedRegion(const QImage &picture, int minAlpha = kPaintedAlpha);

}  // namespace shaperules
