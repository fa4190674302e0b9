#include "desktop_dxgicapture.h"
#include "duplicationengine.h"

#include "foundation/settings.h"
#include "foundation/qslog/qslog.h"

#include <cstdlib>
#include <cstring>

desktop_dxgicapture::desktop_dxgicapture(unsigned long window)
{
    Q_UNUSED(window);
    if (getExtendScreenEnable() == 0 || isVirtualMonitorPrimary()) {
        QLOG_DEBUG() << "Capture major screen";
        outputMode = capturerules::PrimaryOutput;
    } else {
        QLOG_DEBUG() << "Capture extend screen";
        outputMode = capturerules::ExtendedOutput;
    }
    firstFrame = 1;
    engine = std::make_unique<DuplicationEngine>();
    engine->setOutputMode(outputMode);
}

desktop_dxgicapture::~desktop_dxgicapture()
{
    engine.reset();
    std::free(buffer);
}

void desktop_dxgicapture::rebuildEngine()
{
    // The last frame may live in the old engine's shared image: keep it in our own buffer.
    if (frame && frame != buffer && buffer)
        std::memcpy(buffer, frame, size_t(getBufferSize()));
    frame = buffer;
    engine.reset(); // the old engine lets go of the screen before the new one takes it
    engine = std::make_unique<DuplicationEngine>();
    engine->setOutputMode(outputMode);
}

unsigned char *desktop_dxgicapture::grab()
{
    QRect rect;
    bool failed = false;
    repeated = false;
    int hr = engine->getOutputRect(&rect);
    if (hr < 0) {
        QLOG_DEBUG() << hr << "GetOutputRect...failed " << 47;
        failed = true;
    } else if (rect.width() == 0 || rect.height() == 0) {
        failed = true;
    } else if (rect.width() != width || rect.height() != height) {
        std::free(buffer);
        width = rect.width();
        height = rect.height();
        QLOG_DEBUG() << "Capture " << width << " x " << height;
        // Zeroed: a frame that is handed out before anything was read shows black, not old memory.
        buffer = static_cast<unsigned char *>(std::calloc(size_t(width) * size_t(height), 4));
        frame = buffer;
    }

    if (!failed) {
        // The frame is read with the very rectangle the buffer was sized for: asking again could
        // give a larger one if the screen changed in between.
        uint32_t *read = nullptr;
        hr = engine->getFrame(reinterpret_cast<uint32_t *>(buffer), rect, &read);
        if (hr >= 0) {
            frame = reinterpret_cast<unsigned char *>(read);
            if (firstFrame) {
                firstFrame = 0;
                return nullptr;
            }
            return frame;
        }
        if (hr == kDuplicationWaitTimeout || hr == kDuplicationAccessDenied) {
            // Nothing was read: the frame handed out last, as it was (a first grab's empty
            // buffer is still a frame to send).
            repeated = frame != nullptr;
            return frame;
        }
    }
    rebuildEngine();
    return nullptr;
}

unsigned char *desktop_dxgicapture::getBuffer()
{
    return frame;
}

int desktop_dxgicapture::getBufferSize()
{
    return width * height * 4;
}

void desktop_dxgicapture::setDrawCursor(int drawCursor)
{
    if (engine)
        engine->setDrawCursor(drawCursor & 0xFF);
}
