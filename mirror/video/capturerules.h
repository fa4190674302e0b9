#pragma once

#include "platform/screen.h"

#include <QRect>
#include <QSize>
#include <QVector>

#include <cstdint>
#include <vector>

// The rules of the grabbers and the duplication engine, free of any display: which monitors are
// read, where their pictures go, how a rotated picture is turned upright, how a picture that
// does not fit is scaled, and how the pointer is painted. Pixels are 32-bit (blue in the low
// byte); every function stays inside the buffers it is given.
namespace capturerules {

// Output modes of the duplication engine.
enum OutputMode { kPrimaryOutput = 1, kExtendedOutput = 2, kAllOutputs = 3 };

// The monitors a mode reads: 1 the primary one (platform::primaryIndex), 2 the first other one, 3 all;
// any other mode, or a mode that matches nothing, reads none.
QVector<QRect> selectOutputs(const QVector<platform::MonitorInfo> &layout, int mode);

// The union of rectangles, starting from an empty one (empty rectangles add nothing).
QRect unionRect(const QVector<QRect> &rects);

// Whether the picture of union rectangle u is composed directly in a target of
// targetW x targetH pixels (its right and bottom edges fit) rather than in a buffer of its own
// that is then scaled into the target.
bool composeInTarget(const QRect &u, int targetW, int targetH);

// Rotations as the monitor reports them.
enum Rotation { kRotationUnspecified = 0, kRotationIdentity = 1, kRotation90 = 2, kRotation180 = 3, kRotation270 = 4 };

// Copies a w x h picture (as the desktop sees it) from src (row length srcPitchPx pixels, laid
// out as the monitor scans it) to dst at (dstX, dstY), turning it upright. dst is dstW x dstH
// pixels with rows of dstW; what falls outside dst is left out. An unspecified or unknown
// rotation copies nothing.
void copyRotated(const uint32_t *src, int srcPitchPx, int rotation, int w, int h, uint32_t *dst, int dstW, int dstH,
                 int dstX, int dstY);

// The size a picture of unionW x unionH gets when scaled into targetW x targetH, keeping its
// aspect: full target width when it is wider than high, else full target height.
QSize scaledSize(int unionW, int unionH, int targetW, int targetH);

// Nearest-neighbour scaling of src (srcW x srcH, tight rows) to scaled.width() x scaled.height()
// pixels at the top left of dst, a dstW x dstH picture with rows of dstW pixels. What the scaled
// picture leaves uncovered is cleared, so no part of an earlier frame stays behind. Writes
// nothing and returns false when the scaled picture would not fit.
bool scaleNearest(const uint32_t *src, int srcW, int srcH, const QSize &scaled, uint32_t *dst, int dstW, int dstH);

// Pointer shape types.
enum PointerType { kPointerMonochrome = 1, kPointerColor = 2, kPointerMaskedColor = 4 };

struct PointerShape
{
    int type = 0;
    int width = 0;
    int height = 0;  // for a monochrome shape: both masks, twice the painted height
    int pitch = 0;   // bytes per row
    int hotX = 0;
    int hotY = 0;
    std::vector<uint8_t> bytes;
};

// Largest shape side that is accepted; larger shapes keep the last accepted one.
const int kMaxPointerSide = 128;
bool acceptPointerShape(const PointerShape &shape);

// Paints shape with its top-left at (px, py) into dst (targetW x targetH, rows of targetW),
// only where it overlaps the target. Colour shapes hold straight ARGB and are blended by alpha;
// monochrome shapes apply the AND mask then the XOR mask; masked colour shapes XOR where the
// top byte is set and replace elsewhere. Shapes whose bytes are too few for their size paint
// nothing.
void paintPointer(uint32_t *dst, int targetW, int targetH, const PointerShape &shape, int px, int py);

// The area desktop_dccapture reads, in root coordinates. For the desktop: the second screen when
// the extended screen is on and separate from the primary one (the primary screen when there
// is no second one), else the primary monitor. For a single window: its inside from (0, 0).
QRect dcCaptureArea(bool isDesktop, bool extendSeparate, const QRect &primary, const QRect &secondScreen,
                    const QSize &windowSize);

// Whether desktop_dccapture paints the pointer whose hot spot is at (x, y) in a capture with
// the given origin: only when it lies at or right of and below the origin.
bool dcPointerInArea(int x, int y, const QPoint &origin);

// Copies the part of a srcW x srcH picture (rows of srcStrideBytes) that fits a dstW x dstH
// buffer with tight rows; the rest of dst is left as it was.
void copyCropped(const uint8_t *src, int srcW, int srcH, int srcStrideBytes, uint8_t *dst, int dstW, int dstH);

}  // namespace capturerules
