#include "desktop_dxgicapture.h"
#include "duplicationengine.h"
#include "mirror/vmon/extendscreen.h"

#include "foundation/settings.h"
#include "foundation/qslog/qslog.h"

#include <cstdlib>
#include <cstring>

desktop_dxgicapture::desktop_dxgicapture(unsigned long window)
{
    Q_UNUSED(window);
    if (getExtendScreenEnable() == 0 || isVirtualMonitorPrimary()) {
        QLOG_DEBUG() << "Capture major screen";
        m_outputMode = capturerules::kPrimaryOutput;
    } else {
        QLOG_DEBUG() << "Capture extend screen";
        m_outputMode = capturerules::kExtendedOutput;
    }
    m_firstFrame = 1;
    m_engine = std::make_unique<DuplicationEngine>();
    m_engine->setOutputMode(m_outputMode);
}

desktop_dxgicapture::~desktop_dxgicapture()
{
    m_engine.reset();
    std::free(m_buffer);
}

void desktop_dxgicapture::rebuildEngine()
{
    // The last frame may live in the old engine's shared image: keep it in our own buffer.
    if (m_frame && m_frame != m_buffer && m_buffer)
        std::memcpy(m_buffer, m_frame, size_t(getBufferSize()));
    m_frame = m_buffer;
    m_engine.reset();  // the old engine lets go of the screen before the new one takes it
    m_engine = std::make_unique<DuplicationEngine>();
    m_engine->setOutputMode(m_outputMode);
}

unsigned char *desktop_dxgicapture::grab()
{
    QRect rect;
    bool failed = false;
    m_repeated = false;
    int hr = m_engine->getOutputRect(&rect);
    if (hr < 0) {
        QLOG_DEBUG() << hr << "GetOutputRect...failed " << 47;
        failed = true;
    } else if (rect.width() == 0 || rect.height() == 0) {
        failed = true;
    } else if (rect.width() != m_width || rect.height() != m_height) {
        std::free(m_buffer);
        m_width = rect.width();
        m_height = rect.height();
        QLOG_DEBUG() << "Capture " << m_width << " x " << m_height;
        // Zeroed: a frame that is handed out before anything was read shows black, not old memory.
        m_buffer = static_cast<unsigned char *>(std::calloc(size_t(m_width) * size_t(m_height), 4));
        m_frame = m_buffer;
    }

    if (!failed) {
        // The frame is read with the very rectangle the buffer was sized for: asking again could
        // give a larger one if the screen changed in between.
        uint32_t *read = nullptr;
        hr = m_engine->getFrame(reinterpret_cast<uint32_t *>(m_buffer), rect, &read);
        if (hr >= 0) {
            m_frame = reinterpret_cast<unsigned char *>(read);
            if (m_firstFrame) {
                m_firstFrame = 0;
                return nullptr;
            }
            return m_frame;
        }
        if (hr == kDuplicationWaitTimeout || hr == kDuplicationAccessDenied) {
            // Nothing was read: the frame handed out last, as it was (a first grab's empty
            // buffer is still a frame to send).
            m_repeated = m_frame != nullptr;
            return m_frame;
        }
    }
    rebuildEngine();
    return nullptr;
}

unsigned char *desktop_dxgicapture::getBuffer()
{
    return m_frame;
}

int desktop_dxgicapture::getBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_dxgicapture::setDrawCursor(int drawCursor)
{
    if (m_engine)
        m_engine->setDrawCursor(drawCursor & 0xFF);
}
