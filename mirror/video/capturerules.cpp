/*
 * Rectangle and pixel arithmetic for capture: choosing outputs and joining their rectangles,
 * copying or scaling pictures into a target, and painting the pointer over them. No state is kept
 * and no pixel memory allocated; the caller's buffers must have the sizes passed in. Target rows
 * are packed, exactly the target width in 32-bit pixels. Source rows may be longer, counted in
 * pixels for copyRotated but in bytes for copyCropped and pointer shapes.
 */
#include "capturerules.h"
#include "mirror/vmon/extendscreen.h"

#include <algorithm>
#include <cstring>

namespace capturerules {

QVector<QRect> selectOutputs(const QVector<platform::MonitorInfo> &layout, int mode)
{
    // A single-output mode gives one rectangle, or none when its index matches no entry.
    // kAllOutputs keeps the order of the layout.
    const int primary = platform::primaryIndex(layout);
    const int extended = extendscreen::extendedScreenIndex(layout);
    QVector<QRect> out;
    for (int i = 0; i < layout.size(); ++i) {
        if (mode == kPrimaryOutput && i == primary) {
            out.push_back(layout[i].rect);
            break;
        }
        if (mode == kExtendedOutput && i == extended) {
            out.push_back(layout[i].rect);
            break;
        }
        if (mode == kAllOutputs)
            out.push_back(layout[i].rect);
    }
    return out;
}

QRect unionRect(const QVector<QRect> &rects)
{
    // Starting from a null rectangle keeps the point (0, 0) out of the result: screens of
    // 1920x1080 at x 1920 and 3840 join to x 1920, width 3840.
    QRect u;
    for (const QRect &r : rects)
        u = u.united(r);
    return u;
}

bool composeInTarget(const QRect &u, int targetW, int targetH)
{
    // Edges are measured from the origin, not from the union's own corner: a union at x 1920 with
    // width 1920 needs a targetW of 3840.
    return u.x() + u.width() <= targetW && u.y() + u.height() <= targetH;
}

// w and h describe the picture after turning, so for 90 and 270 the source is h pixels wide and w
// tall. With kRotation90, w 3 and h 2, the result's top left pixel comes from source row 2, column
// 0.
void copyRotated(const uint32_t *src, int srcPitchPx, int rotation, int w, int h, uint32_t *dst, int dstW, int dstH,
                 int dstX, int dstY)
{
    if (rotation < kRotationIdentity || rotation > kRotation270 || w <= 0 || h <= 0)
        return;
    // The part of the w x h picture that lands inside dst.
    const int x0 = std::max(0, -dstX), y0 = std::max(0, -dstY);
    // With w 1920, dstX -100 and dstW 1280, x0 is 100 and x1 is 1380, which fills the 1280 columns
    // of dst.
    const int x1 = std::min(w, dstW - dstX), y1 = std::min(h, dstH - dstY);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        uint32_t *out = dst + size_t(dstY + y) * size_t(dstW) + size_t(dstX);
        switch (rotation) {
        case kRotationIdentity:
            std::memcpy(out + x0, src + size_t(y) * size_t(srcPitchPx) + x0, size_t(x1 - x0) * 4);
            break;
        case kRotation90:
            for (int x = x0; x < x1; ++x)
                out[x] = src[size_t(w - 1 - x) * size_t(srcPitchPx) + size_t(y)];
            break;
        case kRotation180:
            for (int x = x0; x < x1; ++x)
                out[x] = src[size_t(h - 1 - y) * size_t(srcPitchPx) + size_t(w - 1 - x)];
            break;
        case kRotation270:
            for (int x = x0; x < x1; ++x)
                out[x] = src[size_t(x) * size_t(srcPitchPx) + size_t(h - 1 - y)];
            break;
        }
    }
}

QSize scaledSize(int unionW, int unionH, int targetW, int targetH)
{
    if (unionW <= 0 || unionH <= 0)
        return QSize();
    const double ratio = double(unionW) / double(unionH);
    // A wide union takes the full target width, a square or tall one the full height, and
    // fractions are cut off: 3840x1080 into 1920x1080 gives 1920x540. The other side is not
    // bounded here; scaleNearest refuses a size larger than its target.
    if (ratio > 1.0)
        return QSize(targetW, int(unsigned(double(targetW) / ratio)));
    return QSize(int(unsigned(double(targetH) * ratio)), targetH);
}

bool scaleNearest(const uint32_t *src, int srcW, int srcH, const QSize &scaled, uint32_t *dst, int dstW, int dstH)
{
    const int w = scaled.width(), h = scaled.height();
    if (w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0 || w > dstW || h > dstH)
        return false;
    for (int y = 0; y < h; ++y) {
        // The product is formed in 64 bits, and y < h keeps sy below srcH: 4 source rows scaled to
        // 3 read rows 0, 1 and 2.
        const int sy = int((int64_t(y) * srcH) / h);
        const uint32_t *row = src + size_t(sy) * size_t(srcW);
        uint32_t *out = dst + size_t(y) * size_t(dstW);
        for (int x = 0; x < w; ++x)
            out[x] = row[(int64_t(x) * srcW) / w];
        // The margin is cleared on each call, so nothing of an earlier picture in the same buffer
        // shows beside a smaller one.
        std::fill(out + w, out + dstW, 0u);
    }
    std::fill(dst + size_t(h) * size_t(dstW), dst + size_t(dstH) * size_t(dstW), 0u);
    return true;
}

bool acceptPointerShape(const PointerShape &shape)
{
    if (shape.type != kPointerMonochrome && shape.type != kPointerColor && shape.type != kPointerMaskedColor)
        return false;
    return shape.width > 0 && shape.height > 0 && shape.width <= kMaxPointerSide && shape.height <= kMaxPointerSide;
}

namespace {
// Mixes s over d by s's top byte and keeps d's top byte. Adding 127 rounds the division: 200 at
// alpha 128 over 100 gives 38427 / 255, so 150.
uint32_t blend(uint32_t d, uint32_t s)
{
    const uint32_t a = s >> 24;
    if (a == 0)
        return d;
    if (a == 255)
        return (d & 0xFF000000u) | (s & 0x00FFFFFFu);
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

uint32_t readU32(const uint8_t *p)
{
    uint32_t v;
    // Copied bytewise because a byte buffer need not be aligned for a 32-bit read.
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

void paintPointer(uint32_t *dst, int targetW, int targetH, const PointerShape &shape, int px, int py)
{
    if (!dst || targetW <= 0 || targetH <= 0 || shape.width <= 0 || shape.height <= 0 || shape.pitch <= 0)
        return;
    // A monochrome shape stacks its AND mask above its XOR mask, so a height of 64 draws 32 rows.
    const int rows = shape.type == kPointerMonochrome ? shape.height / 2 : shape.height;
    // Bytes the shape needs for its size: monochrome masks are one bit a pixel, the others four
    // bytes.
    const int rowBytes = shape.type == kPointerMonochrome ? (shape.width + 7) / 8 : shape.width * 4;
    // Uses the full height, both masks included, so the reads below stay within the bytes.
    if (shape.pitch < rowBytes || size_t(shape.pitch) * size_t(shape.height) > shape.bytes.size())
        return;
    const int x0 = std::max(0, -px), y0 = std::max(0, -py);
    const int x1 = std::min(shape.width, targetW - px), y1 = std::min(rows, targetH - py);
    const uint8_t *bytes = shape.bytes.data();
    for (int sy = y0; sy < y1; ++sy) {
        uint32_t *out = dst + size_t(py + sy) * size_t(targetW) + size_t(px);
        for (int sx = x0; sx < x1; ++sx) {
            uint32_t &pixel = out[sx];
            switch (shape.type) {
            case kPointerColor:
                pixel = blend(pixel, readU32(bytes + size_t(sy) * shape.pitch + size_t(sx) * 4));
                break;
            case kPointerMonochrome: {
                const uint8_t bit = uint8_t(0x80 >> (sx % 8));
                const bool andBit = bytes[size_t(sy) * shape.pitch + size_t(sx / 8)] & bit;
                const bool xorBit = bytes[size_t(rows + sy) * shape.pitch + size_t(sx / 8)] & bit;
                // AND 1 with XOR 0 leaves the pixel, 1 with 1 inverts its colour, 0 with 0 gives
                // black and 0 with 1 white. The top byte stays.
                pixel = (pixel & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u);
                break;
            }
            case kPointerMaskedColor: {
                const uint32_t s = readU32(bytes + size_t(sy) * shape.pitch + size_t(sx) * 4);
                // A nonzero top byte inverts the screen by the shape's colour bits; zero replaces
                // the pixel outright.
                pixel = (s >> 24) ? ((pixel ^ s) | 0xFF000000u) : s;
                break;
            }
            default:
                return;
            }
        }
    }
}

QRect dcCaptureArea(bool isDesktop, bool extendSeparate, const QRect &primary, const QRect &secondScreen,
                    const QSize &windowSize)
{
    // A window's area starts at (0, 0) in its own coordinates; the desktop areas keep their place
    // in the layout.
    if (!isDesktop)
        return QRect(QPoint(0, 0), windowSize.isValid() ? windowSize : QSize(0, 0));
    if (extendSeparate && secondScreen.isValid())
        return secondScreen;
    return primary;
}

bool dcPointerInArea(int x, int y, const QPoint &origin)
{
    return x - origin.x() >= 0 && y - origin.y() >= 0;
}

void copyCropped(const uint8_t *src, int srcW, int srcH, int srcStrideBytes, uint8_t *dst, int dstW, int dstH)
{
    // Keeps the top left part common to both. Where the source is smaller, the rest of dst keeps
    // what it held.
    const int w = std::min(srcW, dstW), h = std::min(srcH, dstH);
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * size_t(dstW) * 4, src + size_t(y) * size_t(srcStrideBytes), size_t(w) * 4);
}

}  // namespace capturerules
