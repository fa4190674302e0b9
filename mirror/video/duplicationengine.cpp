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
    m_outputMode = mode;
    return 0;
}

int DuplicationEngine::initialise()
{
    if (m_initialised)
        return 0;
    // A failed start is not tried again: the owner replaces the engine.
    if (m_initFailed)
        return kDuplicationUnsupported;
    m_capture.reset(new platform::capture::FastCapture);
    if (!m_capture->open()) {
        m_initFailed = true;
        m_capture.reset();
        return kDuplicationUnsupported;
    }
    m_initialised = true;
    return 0;
}

QVector<QRect> DuplicationEngine::selectedRects()
{
    // Asking the server costs a round trip per frame; the layout only changes with an event.
    const unsigned long serial = m_capture->layoutSerial();
    const uint64_t now = platform::monotonicMs();
    if (!m_layoutKnown || serial != m_layoutSerial || now - m_layoutReadAt >= uint64_t(kLayoutRecheckMs)
        || platform::fakeMonitorLayoutSet()) {
        m_layout = platform::monitors();
        m_layoutKnown = !platform::fakeMonitorLayoutSet();
        m_layoutSerial = serial;
        m_layoutReadAt = now;
    }
    QVector<platform::MonitorInfo> layout = this->m_layout;
    if (layout.isEmpty()) {
        // A server without monitor information: the whole root is the one primary monitor.
        platform::MonitorInfo root;
        root.rect = m_capture->rootRect();
        root.primary = true;
        layout.push_back(root);
    }
    return capturerules::selectOutputs(layout, m_outputMode);
}

int DuplicationEngine::getOutputRect(QRect *rect)
{
    *rect = QRect();
    const int hr = initialise();
    if (hr < 0)
        return hr;
    m_outputRects = selectedRects();
    m_outputRectsFresh = true;
    *rect = capturerules::unionRect(m_outputRects);
    return 0;
}

void DuplicationEngine::updatePointer()
{
    platform::capture::CursorImage image;
    bool shapeChanged = false;
    if (!m_capture->cursor(&image, &shapeChanged))
        return;
    if (shapeChanged) {
        capturerules::PointerShape shape;
        shape.type = capturerules::kPointerColor;
        shape.width = image.width;
        shape.height = image.height;
        shape.pitch = image.width * 4;
        shape.hotX = image.xhot;
        shape.hotY = image.yhot;
        if (capturerules::acceptPointerShape(shape)) {
            shape.bytes.resize(image.pixels.size() * 4);
            if (!image.pixels.empty())
                std::memcpy(shape.bytes.data(), image.pixels.data(), shape.bytes.size());
            if (!m_pointer)
                m_pointer.reset(new PointerInfo);
            m_pointer->shape = std::move(shape);
            m_pointer->serial = image.serial;
        }
    }
    if (m_pointer) {
        // The server reports where the hot spot is; the shape is painted from its corner.
        m_pointer->x = image.x - m_pointer->shape.hotX;
        m_pointer->y = image.y - m_pointer->shape.hotY;
        m_pointer->visible = true;
    }
}

void DuplicationEngine::paintPointer(uint32_t *dst, const QRect &u, int targetW, int targetH)
{
    if (!m_pointer || !m_drawCursor || !dst)
        return;
    if (targetW == 0 || targetH == 0 || u.width() == 0 || u.height() == 0) {
        QLOG_DEBUG() << "Cursor param error!";
        return;
    }
    if (!m_pointer->visible)
        return;
    capturerules::paintPointer(dst, targetW, targetH, m_pointer->shape, m_pointer->x - u.x(), m_pointer->y - u.y());
}

int DuplicationEngine::getFrame(uint32_t *dst, const QRect &target, uint32_t **frame)
{
    if (frame)
        *frame = dst;
    const int targetW = target.width(), targetH = target.height();
    const int hr = initialise();
    if (hr < 0)
        return hr;
    const QVector<QRect> rects = m_outputRectsFresh ? m_outputRects : selectedRects();
    m_outputRectsFresh = false;
    const QRect u = capturerules::unionRect(rects);

    switch (m_capture->waitForChange(kDuplicationWaitMs)) {
    case platform::capture::FastCapture::WaitResult::TimedOut:
        return kDuplicationWaitTimeout;
    case platform::capture::FastCapture::WaitResult::Failed:
        return kDuplicationAccessLost;
    case platform::capture::FastCapture::WaitResult::Changed:
        break;
    }

    const bool direct = capturerules::composeInTarget(u, targetW, targetH);
    uint32_t *composition = dst;
    int compW = targetW, compH = targetH;
    if (!direct) {
        if (m_compositionBuffer.empty() || u != m_compositionRect) {
            m_compositionBuffer.assign(size_t(u.width()) * size_t(u.height()), 0);
            m_compositionRect = u;
        }
        composition = m_compositionBuffer.data();
        compW = u.width();
        compH = u.height();
    }

    for (int i = 0; i < rects.size(); ++i) {
        uint32_t *pixels = nullptr;
        int pitchPx = 0;
        QRect grabbed;
        if (!m_capture->grab(i, rects[i], &pixels, &pitchPx, &grabbed)) {
            // A monitor wholly outside the screen has nothing to read; anything else is an
            // X failure that needs a new engine.
            if (grabbed.isEmpty())
                continue;
            return kDuplicationAccessLost;
        }
        // The screen is read already upright: the server rotates the root itself.
        const QRect r = grabbed.translated(-u.topLeft());
        if (frame && direct && rects.size() == 1 && r == QRect(0, 0, targetW, targetH) && pitchPx == targetW) {
            // The shared image already is the frame, row for row: hand it out as it is. The
            // capture keeps it as the base of the next picture, so the pointer painted into it
            // is read from the screen again next time.
            updatePointer();
            if (m_pointer && m_drawCursor && m_pointer->visible)
                m_capture->markChanged(
                    i, QRect(m_pointer->x, m_pointer->y, m_pointer->shape.width, m_pointer->shape.height));
            paintPointer(pixels, u, targetW, targetH);
            *frame = pixels;
            return 0;
        }
        capturerules::copyRotated(pixels, pitchPx, capturerules::kRotationIdentity, r.width(), r.height(), composition,
                                  compW, compH, r.x(), r.y());
    }

    updatePointer();
    if (direct) {
        paintPointer(dst, u, targetW, targetH);
    } else {
        const QSize scaled = capturerules::scaledSize(u.width(), u.height(), targetW, targetH);
        capturerules::scaleNearest(m_compositionBuffer.data(), u.width(), u.height(), scaled, dst, targetW, targetH);
    }
    return 0;
}
