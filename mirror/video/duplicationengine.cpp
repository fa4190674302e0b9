#include "duplicationengine.h"

#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <cstring>

DuplicationEngine::DuplicationEngine() = default;

DuplicationEngine::~DuplicationEngine() = default;

int DuplicationEngine::setOutputMode(int mode)
{
    outputMode = mode;
    return 0;
}

int DuplicationEngine::initialise()
{
    if (initialised)
        return 0;
    // A failed start is not tried again: the owner replaces the engine.
    if (initFailed)
        return kDuplicationUnsupported;
    capture.reset(new platform::capture::FastCapture);
    if (!capture->open()) {
        initFailed = true;
        capture.reset();
        return kDuplicationUnsupported;
    }
    initialised = true;
    return 0;
}

QVector<QRect> DuplicationEngine::selectedRects()
{
    // Asking the server costs a round trip per frame; the layout only changes with an event.
    const unsigned long serial = capture->layoutSerial();
    const uint64_t now = platform::monotonicMs();
    if (!layoutKnown || serial != layoutSerial || now - layoutReadAt >= uint64_t(kLayoutRecheckMs)
        || platform::fakeMonitorLayoutSet()) {
        layout = platform::monitors();
        layoutKnown = !platform::fakeMonitorLayoutSet();
        layoutSerial = serial;
        layoutReadAt = now;
    }
    QVector<platform::MonitorInfo> layout = this->layout;
    if (layout.isEmpty()) {
        // A server without monitor information: the whole root is the one primary monitor.
        platform::MonitorInfo root;
        root.rect = capture->rootRect();
        root.primary = true;
        layout.push_back(root);
    }
    return capturerules::selectOutputs(layout, outputMode);
}

int DuplicationEngine::getOutputRect(QRect *rect)
{
    *rect = QRect();
    const int hr = initialise();
    if (hr < 0)
        return hr;
    outputRects = selectedRects();
    outputRectsFresh = true;
    *rect = capturerules::unionRect(outputRects);
    return 0;
}

void DuplicationEngine::updatePointer()
{
    platform::capture::CursorImage image;
    bool shapeChanged = false;
    if (!capture->cursor(&image, &shapeChanged))
        return;
    if (shapeChanged) {
        capturerules::PointerShape shape;
        shape.type = capturerules::PointerColor;
        shape.width = image.width;
        shape.height = image.height;
        shape.pitch = image.width * 4;
        shape.hotX = image.xhot;
        shape.hotY = image.yhot;
        if (capturerules::acceptPointerShape(shape)) {
            shape.bytes.resize(image.pixels.size() * 4);
            if (!image.pixels.empty())
                std::memcpy(shape.bytes.data(), image.pixels.data(), shape.bytes.size());
            if (!pointer)
                pointer.reset(new PointerInfo);
            pointer->shape = std::move(shape);
            pointer->serial = image.serial;
        }
    }
    if (pointer) {
        // The server reports where the hot spot is; the shape is painted from its corner.
        pointer->x = image.x - pointer->shape.hotX;
        pointer->y = image.y - pointer->shape.hotY;
        pointer->visible = true;
    }
}

void DuplicationEngine::paintPointer(uint32_t *dst, const QRect &u, int targetW, int targetH)
{
    if (!pointer || !drawCursor || !dst)
        return;
    if (targetW == 0 || targetH == 0 || u.width() == 0 || u.height() == 0) {
        QLOG_DEBUG() << "Cursor param error!";
        return;
    }
    if (!pointer->visible)
        return;
    capturerules::paintPointer(dst, targetW, targetH, pointer->shape, pointer->x - u.x(),
                               pointer->y - u.y());
}

int DuplicationEngine::getFrame(uint32_t *dst, const QRect &target, uint32_t **frame)
{
    if (frame)
        *frame = dst;
    const int targetW = target.width(), targetH = target.height();
    const int hr = initialise();
    if (hr < 0)
        return hr;
    const QVector<QRect> rects = outputRectsFresh ? outputRects : selectedRects();
    outputRectsFresh = false;
    const QRect u = capturerules::unionRect(rects);

    switch (capture->waitForChange(kDuplicationWaitMs)) {
    case platform::capture::FastCapture::TimedOut:
        return kDuplicationWaitTimeout;
    case platform::capture::FastCapture::Failed:
        return kDuplicationAccessLost;
    case platform::capture::FastCapture::Changed:
        break;
    }

    const bool direct = capturerules::composeInTarget(u, targetW, targetH);
    uint32_t *composition = dst;
    int compW = targetW, compH = targetH;
    if (!direct) {
        if (compositionBuffer.empty() || u != compositionRect) {
            compositionBuffer.assign(size_t(u.width()) * size_t(u.height()), 0);
            compositionRect = u;
        }
        composition = compositionBuffer.data();
        compW = u.width();
        compH = u.height();
    }

    for (int i = 0; i < rects.size(); ++i) {
        uint32_t *pixels = nullptr;
        int pitchPx = 0;
        QRect grabbed;
        if (!capture->grab(i, rects[i], &pixels, &pitchPx, &grabbed)) {
            // A monitor wholly outside the screen has nothing to read; anything else is an
            // X failure that needs a new engine.
            if (grabbed.isEmpty())
                continue;
            return kDuplicationAccessLost;
        }
        // The screen is read already upright: the server rotates the root itself.
        const QRect r = grabbed.translated(-u.topLeft());
        if (frame && direct && rects.size() == 1 && r == QRect(0, 0, targetW, targetH)
            && pitchPx == targetW) {
            // The shared image already is the frame, row for row: hand it out as it is. The
            // capture keeps it as the base of the next picture, so the pointer painted into it
            // is read from the screen again next time.
            updatePointer();
            if (pointer && drawCursor && pointer->visible)
                capture->markChanged(i, QRect(pointer->x, pointer->y, pointer->shape.width,
                                              pointer->shape.height));
            paintPointer(pixels, u, targetW, targetH);
            *frame = pixels;
            return 0;
        }
        capturerules::copyRotated(pixels, pitchPx, capturerules::RotationIdentity, r.width(),
                                  r.height(), composition, compW, compH, r.x(), r.y());
    }

    updatePointer();
    if (direct) {
        paintPointer(dst, u, targetW, targetH);
    } else {
        const QSize scaled = capturerules::scaledSize(u.width(), u.height(), targetW, targetH);
        capturerules::scaleNearest(compositionBuffer.data(), u.width(), u.height(), scaled, dst,
                                   targetW, targetH);
    }
    return 0;
}
