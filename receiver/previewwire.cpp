/*
 * Builds the preview's outgoing messages and takes incoming screenshot datagrams apart, without
 * keeping state. Numbers on the screenshot wire are big-endian at fixed offsets, while touch and
 * key messages are text lines.
 */
#include "previewwire.h"

#include "foundation/byteorder.h"

#include <limits>

namespace previewwire {

namespace {

qint32 readBE32(const char *p)
{
    return qint32(byteorder::getBe32(reinterpret_cast<const uint8_t *>(p)));
}

int clampToInt(qint64 v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

}  // namespace

QByteArray screenshotRequest()
{
    static const char text[] = "getScreenCap";
    QByteArray r(kScreenshotRequestSize, '\0');
    byteorder::putBe32(reinterpret_cast<uint8_t *>(r.data()), 26);
    byteorder::putBe32(reinterpret_cast<uint8_t *>(r.data() + 12), 12);
    // Copies the 12 characters without the terminating zero; bytes not written here keep the zero
    // fill.
    memcpy(r.data() + 20, text, 12);
    return r;
}

ChunkParse parseScreenshotChunk(const QByteArray &datagram, ScreenshotChunk *chunk)
{
    if (datagram.size() < kScreenshotHeaderSize)
        return ChunkParse::TooShort;
    const char *d = datagram.constData();
    // Filled locally, so the caller's chunk stays untouched unless the result is Ok.
    ScreenshotChunk c;
    c.type = readBE32(d);
    c.imageSize = readBE32(d + 16);
    c.index = readBE32(d + 20);
    c.lastIndex = readBE32(d + 24);
    c.payloadLength = readBE32(d + 36);
    c.imageId = readBE32(d + 40);
    if (c.payloadLength < 0)
        return ChunkParse::NegativeLength;
    // Subtracting from the size cannot overflow, while adding 44 to a length near the 32-bit
    // maximum could.
    if (c.payloadLength > datagram.size() - kScreenshotHeaderSize)
        return ChunkParse::Truncated;
    c.payload = datagram.mid(kScreenshotHeaderSize, c.payloadLength);
    *chunk = c;
    return ChunkParse::Ok;
}

QByteArray touchMessage(int type, int x, int y)
{
    return QByteArrayLiteral("MIRRORTOUCHEVENT\r\n") + QByteArray::number(type) + "\r\n{" + QByteArray::number(x) + ','
           + QByteArray::number(y) + "}\r\n";
}

QByteArray keyMessage(int code)
{
    return QByteArrayLiteral("KEYEVENT\r\n") + QByteArray::number(code) + "\r\n";
}

bool mapToTouchSpace(int px, int py, int width, int height, int *x, int *y)
{
    // Keeps zero out of the divisions below. On a 960 x 540 area the point (480, 270) becomes
    // (640, 360).
    if (width <= 0 || height <= 0)
        return false;
    // 64-bit products: a pointer far outside a huge area must not overflow.
    *x = clampToInt(qint64(px) * kTouchSpaceWidth / width);
    *y = clampToInt(qint64(py) * kTouchSpaceHeight / height);
    return true;
}

}  // namespace previewwire
