/*
 * Builds what the pointer channel sends: a picture made from pointer bitmaps, packed as PNG behind
 * a fixed header, with a position scaled for the receiver. The two mask converters share one row
 * layout, set by maskStride and read by maskBit, and give pixels with alpha in the top byte. The
 * functions keep no state between calls.
 */
#include "pointerimage.h"

#include "foundation/byteorder.h"

#include <QBuffer>

#include <cstring>

namespace pointerimage {

QByteArray datagram(bool visible, int x, int y, const QByteArray &pngData)
{
    // Zero-filled because nothing below writes bytes 20 to 31 of the header.
    QByteArray out(kHeaderSize + pngData.size(), '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    byteorder::putLe32(p, kMagic);
    byteorder::putLe32(p + 4, visible ? 1 : 0);
    // A position left of or above the screen goes as its two's complement, as a signed value.
    byteorder::putLe32(p + 8, uint32_t(x));
    byteorder::putLe32(p + 12, uint32_t(y));
    byteorder::putLe32(p + 16, uint32_t(pngData.size()));
    // Without a picture the datagram is the bare 32-byte header with length 0.
    if (!pngData.isEmpty())
        memcpy(p + kHeaderSize, pngData.constData(), size_t(pngData.size()));
    return out;
}

QPoint scaleToReceiver(QPoint onPrimary, QSize primary)
{
    if (primary.width() <= 0 || primary.height() <= 0)
        return QPoint();
    // Adding 0.5 before the cut to int rounds to the nearest pixel: on a 2560-wide screen x = 1001
    // gives 750.75, so 751.
    const int x = int(float(onPrimary.x() * 1920) / primary.width() + 0.5f);
    const int y = int(float(onPrimary.y() * 1080) / primary.height() + 0.5f);
    return QPoint(x, y);
}

int maskStride(int width)
{
    // A width of 17 takes two 16-bit words, so 4 bytes; a width of 16 takes 2.
    return ((width + 15) / 16) * 2;
}

namespace {
bool maskBit(const uint8_t *mask, int stride, int row, int col)
{
    // Column 10 is in byte 1 of its row, shifted down by 5.
    return (mask[row * stride + col / 8] >> (7 - col % 8)) & 1;
}
}  // namespace

// True for an empty vector as well.
bool allAlphaZero(const std::vector<uint32_t> &pixels)
{
    for (uint32_t p : pixels)
        if (p >> 24)
            return false;
    return true;
}

// colour must hold width x height pixels and mask height rows of maskStride(width) bytes; neither
// is checked.
std::vector<uint32_t> applyMaskAlpha(const std::vector<uint32_t> &colour, const uint8_t *mask, int width, int height)
{
    std::vector<uint32_t> out(colour);
    const int stride = maskStride(width);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            uint32_t &p = out[size_t(row * width + col)];
            p = (p & 0x00FFFFFFu) | (maskBit(mask, stride, row, col) ? 0u : 0xFF000000u);
        }
    return out;
}

std::vector<uint32_t> monochrome(const uint8_t *mask, int width, int height)
{
    std::vector<uint32_t> out(size_t(width) * size_t(height), 0);
    const int stride = maskStride(width);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const bool andBit = maskBit(mask, stride, row, col);
            // The XOR rows start right after the AND rows, so the mask must hold 2 x height rows.
            const bool xorBit = maskBit(mask, stride, row + height, col);
            uint32_t v;
            // AND 0 gives opaque white or black by the XOR bit. AND 1 with XOR 1 means inverting
            // the screen, which a plain ARGB pixel cannot express, so it becomes opaque black.
            if (!andBit)
                v = xorBit ? 0xFFFFFFFFu : 0xFF000000u;
            else
                v = xorBit ? 0xFF000000u : 0u;
            out[size_t(row * width + col)] = v;
        }
    return out;
}

bool hasVisiblePixel(const QImage &argb)
{
    if (argb.isNull())
        return false;
    // The conversion makes each pixel one 32-bit value with alpha on top, whatever format came in.
    const QImage img = argb.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] >> 24)
                return true;
    }
    return false;
}

namespace {
// Written from a QImage rather than a QPixmap: the sender runs on a worker thread, and the
// bytes are the same.
QByteArray writePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
}  // namespace

QByteArray png(const QImage &argb)
{
    if (argb.isNull() || argb.width() == 0 || argb.height() == 0)
        return QByteArray();
    QByteArray bytes = writePng(argb);
    // A PNG of exactly kPngLimit bytes is kept. A larger one is made again from the original
    // picture, for example 64 x 32 shrunk to 16 x 8.
    if (bytes.size() > kPngLimit)
        bytes = writePng(argb.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return bytes;
}

}  // namespace pointerimage
