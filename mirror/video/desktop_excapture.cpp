/*
 * Copies the virtual monitor's frames out of the driver's memory into a buffer sized once, from
 * the geometry found at construction. Each grab rereads the geometry, waits for an image and
 * copies it just when both still match that size. The size is not adapted afterwards, so a new
 * resolution needs a new grabber.
 */
#include "desktop_excapture.h"

#include "mirror/vmon/extendscreen.h"
#include "mirror/vmon/virtualmonitor.h"
#include "foundation/qslog/qslog.h"

#include <QString>

#include <cstring>

desktop_excapture::desktop_excapture(MonitorDevice *device) : m_device(device)
{
    (void)m_reserved1;
    (void)m_reserved2;
    int width = 0, height = 0, x = 0, y = 0;
    getVirtualMonitorGeometry(width, height, x, y);
    // Without a usable geometry the buffer stays null and its size is reported as 0; grab then
    // returns null before it waits for the driver.
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
        m_buffer = std::make_unique<unsigned char[]>(size_t(width) * size_t(height) * 4);  // zeroed
    }
    QLOG_DEBUG() << qUtf8Printable(
        QString::asprintf("desktop_excapture screen-real: x = %d y = %d w=%d h=%d ", x, y, width, height));
}

desktop_excapture::~desktop_excapture()
{
    if (m_device)
        CancelWaitMonitorImage(m_device);
}

unsigned char *desktop_excapture::grab()
{
    if (!m_device)
        return m_buffer.get();
    int width = 0, height = 0, x = 0, y = 0;
    getVirtualMonitorGeometry(width, height, x, y);
    // Checked before the wait, so a changed monitor returns the last picture at once.
    if (width != m_width || height != m_height || width <= 0 || height <= 0) {
        QLOG_DEBUG() << "ex capture resolution changed";
        return m_buffer.get();
    }
    MonitorImage image = {0, 0, 0, nullptr};
    const int result = WaitforMonitorImage(m_device, &image);
    if (result != MONITOR_OK) {
        QLOG_DEBUG() << "ex capture err: " << result << image.width << "x" << image.height;
        return nullptr;
    }
    // Width and height are compared one by one: a frame of the same area but other proportions
    // would be read with the wrong rows and past the end of the driver's section.
    if (image.width != m_width || image.height != m_height) {
        QLOG_DEBUG() << "ex capture resolution changed";
        return nullptr;
    }
    const size_t rowBytes = size_t(m_width) * 4;
    // Rows without padding are copied in one go. At width 1366 a pitch of 5464 gives 1366 and
    // takes this way; 5504 gives 1376, so rows of 5464 bytes are copied from starts 5504 apart.
    if (image.pitch / 4 == m_width) {
        std::memcpy(m_buffer.get(), image.pixels, rowBytes * size_t(m_height));
    } else {
        const size_t stride = size_t(image.pitch) & ~size_t(3);
        const unsigned char *src = image.pixels;
        for (int row = 0; row < m_height; ++row, src += stride)
            std::memcpy(m_buffer.get() + size_t(row) * rowBytes, src, rowBytes);
    }
    return m_buffer.get();
}

unsigned char *desktop_excapture::getBuffer()
{
    return m_buffer.get();
}

int desktop_excapture::getBufferSize()
{
    return m_buffer ? m_width * m_height * 4 : 0;
}

void desktop_excapture::setDrawCursor(int drawCursor)
{
    m_drawCursor = drawCursor;
}
