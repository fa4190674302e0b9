#pragma once

// What the preview says to the receiver and reads back from it, as pure functions:
// - the screenshot request and the header of each screenshot datagram (UDP 48689);
// - the touch and key messages of the preview's event sender (TCP 8121);
// - the mapping of a point on the picture to the receiver's 1280 x 720 touch space.

#include <QByteArray>

namespace previewwire {

constexpr quint16 kScreenshotPort = 48689;
constexpr quint16 kEventPort = 8121;
constexpr int kScreenshotRequestSize = 50;
constexpr int kScreenshotHeaderSize = 44;
constexpr int kTouchSpaceWidth = 1280;
constexpr int kTouchSpaceHeight = 720;

enum TouchType { kTouchPress = 0, kTouchRelease = 1, kTouchMove = 2 };
enum KeyCode { kKeyHome = 3, kKeyBack = 4 };

// The 50-byte "getScreenCap" request, the same every time.
QByteArray screenshotRequest();

// One screenshot datagram: the header's fields (read as signed big-endian 32-bit values) and the
// payload that follows them.
struct ScreenshotChunk
{
    qint32 type = 0;
    qint32 imageSize = 0;
    qint32 index = 0;
    qint32 lastIndex = 0;
    qint32 payloadLength = 0;
    qint32 imageId = 0;
    QByteArray payload;
};

enum class ChunkParse { Ok, TooShort, NegativeLength, Truncated };

// Reads one datagram. Anything but Ok leaves the datagram unusable: shorter than the header,
// a negative payload length, or fewer payload bytes than announced. Bytes past the announced
// payload are not part of it.
ChunkParse parseScreenshotChunk(const QByteArray &datagram, ScreenshotChunk *chunk);

// "MIRRORTOUCHEVENT\r\n<type>\r\n{x,y}\r\n", Latin-1.
QByteArray touchMessage(int type, int x, int y);
// "KEYEVENT\r\n<code>\r\n", Latin-1.
QByteArray keyMessage(int code);

// A point (px, py) on a picture area of width x height, in the receiver's 1280 x 720 space:
// x = px * 1280 / width, y = py * 720 / height, truncated toward zero. Points outside the area
// map outside the space and stay so. False (and nothing written) for an empty area.
bool mapToTouchSpace(int px, int py, int width, int height, int *x, int *y);

}  // namespace previewwire
