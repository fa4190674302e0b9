#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Reading the picture of the X screen: a fast path (shared memory, with a wait for changes and
// the pointer shape) and a plain path (one image per call, of an area or of one window).
// Pixels are 32-bit, bytes blue, green, red and a fourth byte as the server left it.
namespace platform {
namespace capture {

// The mouse pointer's shape and position.
struct CursorImage
{
    int x = 0, y = 0;  // the hot spot on the root window
    int width = 0, height = 0;
    int xhot = 0, yhot = 0;        // the hot spot inside the image
    unsigned long serial = 0;      // changes whenever the shape changes
    std::vector<uint32_t> pixels;  // width x height, straight (not premultiplied) 0xAARRGGBB
};

// The server hands the pointer out premultiplied, one pixel per unsigned long; painters and
// image encoders want straight alpha in 32 bits.
void unpremultiplyArgb(const unsigned long *src, size_t count, uint32_t *dst);

// The current pointer image with its hot spot and serial, read on a connection of its own.
// False without X or without the XFixes extension.
bool currentCursorImage(CursorImage *out);

// The pointer's position on the root window. False without X.
bool pointerPosition(int *x, int *y);

// The pointer as currentCursorImage gives it, watched on a connection of its own: a read asks the
// server for the position (one request, so a pointer that a program warps is seen at the next
// read) and for the shape only after the server announced a change of it (the shape's request
// brings the position too).
class PointerWatch
{
public:
    PointerWatch();
    ~PointerWatch();
    PointerWatch(const PointerWatch &) = delete;
    PointerWatch &operator=(const PointerWatch &) = delete;

    // False without X or without the XFixes extension; a failed open is not tried again.
    bool open();
    // The pointer now. out's pixels are written only when *shapeChanged is set (the first read
    // sets it); the caller keeps them in between. False before open() or on an X error.
    bool read(CursorImage *out, bool *shapeChanged);
    // How many requests went to the server on the watch's connection so far.
    unsigned long requestsSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

// The desktop window (the root) and the size of a window's inside. An empty size when the
// window does not exist.
unsigned long rootWindow();
QSize windowClientSize(unsigned long window);

// One picture per call with XGetImage, on a connection of its own.
class PlainCapture
{
public:
    PlainCapture();
    ~PlainCapture();
    PlainCapture(const PlainCapture &) = delete;
    PlainCapture &operator=(const PlainCapture &) = delete;

    bool isOpen() const;
    QRect rootRect() const;
    // Copies area (root coordinates) into dst, which holds area.width() x area.height() pixels in
    // tight rows. The part of the area outside the root is not written. False on an X error.
    bool grab(const QRect &area, uint32_t *dst);
    // One window's picture at its current size, read from the screen where the window shows
    // (what covers it included; the pointer never). The part off the screen is black. A null
    // image when the window is gone.
    QImage grabWindow(unsigned long window);

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

// Whether this X server offers what FastCapture needs (asked on a short-lived connection).
bool fastCaptureAvailable();

// Shared-memory capture of the root window with a wait for the next change.
class FastCapture
{
public:
    enum class WaitResult { Changed, TimedOut, Failed };

    FastCapture();
    ~FastCapture();
    FastCapture(const FastCapture &) = delete;
    FastCapture &operator=(const FastCapture &) = delete;

    // Opens a connection and needs the MIT-SHM, DAMAGE and XFIXES extensions and a 32-bit
    // pixel format. False when any is missing.
    bool open();
    QRect rootRect() const;

    // Waits up to timeoutMs for screen damage, pointer movement or a pointer shape change; the
    // first wait after open() returns at once. Input devices' motion wakes it (XInput 2 raw
    // motion); a pointer that a program warps is seen by a poll every 100 ms (every 10 ms where
    // the server has no XInput 2). Failed once the screen's size changed or the
    // connection broke: the capture must then be made anew.
    WaitResult waitForChange(int timeoutMs);

    // Reads area (root coordinates, clipped to the root) into the reused shared image of slot;
    // *pixels and *pitchPx describe the picture. The pixels are the shared segment itself, valid
    // until the next grab of that slot or the capture's deletion. The slot keeps its picture
    // from grab to grab and, where the server can, only what changed in between is read again;
    // a caller that writes into the pixels (the pointer is painted there) names the area with
    // markChanged() so that the next grab reads it anew. False on an X error.
    bool grab(int slot, const QRect &area, uint32_t **pixels, int *pitchPx, QRect *grabbed);

    // The caller wrote into area (root coordinates) of slot's picture: the next grab of the slot
    // reads that area from the screen again.
    void markChanged(int slot, const QRect &area);

    // A number that changes whenever the server announces a change of the screen's outputs or
    // size (read without waiting): the monitor layout needs to be read again.
    unsigned long layoutSerial();

    // The pointer as last seen: its position always, its shape re-read only after it changed.
    // *shapeChanged tells whether pixels were re-read since the last call.
    bool cursor(CursorImage *out, bool *shapeChanged);

    // How many requests went to the server on the capture's connection so far: what waiting and
    // grabbing cost it.
    unsigned long requestsSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

}  // namespace capture
}  // namespace platform
