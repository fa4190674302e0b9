#pragma once

#include "capturerules.h"

#include "platform/screen.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
namespace capture {
class FastCapture;
}
}  // namespace platform

// Result codes of the engine (negative: failed). The grabber keeps the previous picture on
// a wait time-out or an access refusal and makes a new engine on any other failure.
const int kDuplicationWaitTimeout = int(0x887A0027);
const int kDuplicationAccessDenied = int(0x80070005);
const int kDuplicationAccessLost = int(0x887A0026);
const int kDuplicationUnsupported = int(0x887A0004);

// How long one frame call waits for the screen to change.
const int kDuplicationWaitMs = 200;
// The longest a monitor layout read from the server is used without asking again (a change the
// server announces is seen at once).
const int kLayoutRecheckMs = 200;

// One monitor read by the engine.
struct DuplicatedOutput
{
    QRect desktopRect;  // in root coordinates
    int rotation = capturerules::kRotationIdentity;
};

// The last accepted pointer shape and where the pointer was last seen.
struct PointerInfo
{
    capturerules::PointerShape shape;
    unsigned long serial = 0;
    int x = 0, y = 0;  // the shape's top-left on the desktop
    bool visible = false;
};

// Reads the picture of the selected monitors through shared-memory capture, waiting for the
// screen to change, composes it into the caller's buffer and paints the pointer into it.
class DuplicationEngine
{
public:
    DuplicationEngine();
    ~DuplicationEngine();
    DuplicationEngine(const DuplicationEngine &) = delete;
    DuplicationEngine &operator=(const DuplicationEngine &) = delete;

    int setOutputMode(int mode);
    // The union of the selected monitors' rectangles; initialises the engine on first use.
    int getOutputRect(QRect *rect);
    // One frame of the selected monitors into dst, which holds target.width() x
    // target.height() pixels.
    //
    // With frame given, the picture is not copied when it need not be: when one monitor fills
    // the target exactly (tight rows, nothing to compose, scale or turn), *frame is the shared
    // segment the picture was read into, with the pointer painted there, and dst is left
    // untouched. That picture stays valid until the next getFrame or the engine's deletion.
    // Otherwise (and on every failure) *frame is dst, filled as above.
    int getFrame(uint32_t *dst, const QRect &target, uint32_t **frame);
    int getFrame(uint32_t *dst, const QRect &target) { return getFrame(dst, target, nullptr); }
    void setDrawCursor(int drawCursor) { this->m_drawCursor = drawCursor; }

private:
    int initialise();
    QVector<QRect> selectedRects();
    int acquire(const QRect &desktopRect, const uint32_t **pixels, int *pitchPx, QRect *grabbed);
    void updatePointer();
    void paintPointer(uint32_t *dst, const QRect &u, int targetW, int targetH);

    std::unique_ptr<platform::capture::FastCapture> m_capture;
    std::vector<DuplicatedOutput> m_outputs;
    bool m_initialised = false;
    bool m_initFailed = false;
    int m_outputMode = 0;
    QRect m_compositionRect;
    std::vector<uint32_t> m_compositionBuffer;
    std::unique_ptr<PointerInfo> m_pointer;
    int m_drawCursor = 1;
    // The monitors read by the last getOutputRect: the getFrame right after it (the grabber's
    // call order) uses them instead of asking the server again.
    QVector<QRect> m_outputRects;
    bool m_outputRectsFresh = false;
    // The server's monitor layout as last read: read again when the capture hears of a change
    // of outputs, and at least every kLayoutRecheckMs.
    QVector<platform::MonitorInfo> m_layout;
    bool m_layoutKnown = false;
    unsigned long m_layoutSerial = 0;
    uint64_t m_layoutReadAt = 0;
};
