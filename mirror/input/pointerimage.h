#pragma once

// The pointer channel's pure rules: the datagram, the position scaling, the pointer picture's
// pixel rules and its PNG.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <vector>

namespace pointerimage {

const uint32_t kMagic = 0x2929;
const int kHeaderSize = 32;
const int kPngLimit = 1350;

// 32 header bytes (little-endian magic, visible, x, y, PNG length, 12 zero bytes), then the PNG.
QByteArray datagram(bool visible, int x, int y, const QByteArray &png);

// A hot-spot-adjusted position on the primary screen, scaled to the receiver's 1920 x 1080 space.
QPoint scaleToReceiver(QPoint onPrimary, QSize primary);

// Colour pointer whose alpha bytes are all 0: the alpha comes from the AND mask (bit 1
// transparent, bit 0 opaque). Rows of the mask are padded to 16 bits, most significant bit first.
std::vector<uint32_t> applyMaskAlpha(const std::vector<uint32_t> &colour, const uint8_t *mask, int width, int height);
bool allAlphaZero(const std::vector<uint32_t> &pixels);

// Monochrome pointer: a mask of height 2h, AND mask above, XOR mask below; the picture is w x h.
std::vector<uint32_t> monochrome(const uint8_t *mask, int width, int height);

// Visible when any pixel is not fully transparent.
bool hasVisiblePixel(const QImage &argb);

// The picture as PNG; a 16 x 16 version (aspect kept, smooth) when the PNG exceeds 1350 bytes.
// A null picture gives an empty array.
QByteArray png(const QImage &argb);

// Mask rows as the pointer bitmaps store them: padded to a multiple of 16 bits.
int maskStride(int width);

}  // namespace pointerimage
