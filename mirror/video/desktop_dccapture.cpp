/*
 * Copies a piece of the screen, or one window, into a single heap buffer whose size is settled at
 * construction. The constructor works out the area in root coordinates; each grab then either
 * reads that rectangle and paints the pointer over it, or fetches the window's picture and crops
 * it into the same memory. The buffer belongs to the grabber and is overwritten by the next grab,
 * so a caller must be done with a frame before asking for another.
 */
#include "desktop_dccapture.h"
#include "capturerules.h"
#include "mirror/vmon/extendscreen.h"

#include "foundation/settings.h"
#include "platform/capture.h"
#include "platform/screen.h"
#include "foundation/qslog/qslog.h"

#include <QImage>

#include <cstdlib>
#include <cstring>

desktop_dccapture::desktop_dccapture(unsigned long window) : m_window(window)
{
    // The desktop's compositor is a separate program here and stays as the user set it up.
    QLOG_DEBUG() << "desktop composition left unchanged";

    const unsigned long root = platform::capture::rootWindow();
    m_isDesktop = window == 0 || window == root;
    const bool extendSeparate = m_isDesktop && getExtendScreenEnable() != 0 && !isVirtualMonitorPrimary();
    const QRect area =
        capturerules::dcCaptureArea(m_isDesktop, extendSeparate, platform::primaryMonitorRect(),
                                    extendSeparate ? extendscreen::extendedScreenRect(platform::monitors()) : QRect(),
                                    m_isDesktop ? QSize() : platform::capture::windowClientSize(window));
    m_originX = area.x();
    m_originY = area.y();
    // An empty area gives a size of 0. The extra pixel in the allocation below keeps the request
    // above zero: 0 x 0 still asks for 4 bytes.
    m_width = area.width() > 0 ? area.width() : 0;
    m_height = area.height() > 0 ? area.height() : 0;
    m_screen = std::make_unique<platform::capture::PlainCapture>();
    // Zeroed: a grab that reads nothing hands out black, not old memory.
    m_buffer = static_cast<unsigned char *>(std::calloc(size_t(m_width) * size_t(m_height) + 1, 4));
    m_drawCursor = true;
}

desktop_dccapture::~desktop_dccapture()
{
    QLOG_DEBUG() << "desktop_dccapture::~desktop_dccapture";
    m_screen.reset();
    std::free(m_buffer);
}

// Wraps the cursor's 32-bit pixels as a colour shape, so paintPointer blends them by alpha over
// the frame already in the buffer; it therefore has to run after the screen was read.
void desktop_dccapture::paintCursor()
{
    platform::capture::CursorImage cursor;
    if (!platform::capture::currentCursorImage(&cursor))
        return;
    const QPoint origin(m_originX, m_originY);
    if (!capturerules::dcPointerInArea(cursor.x, cursor.y, origin))
        return;
    capturerules::PointerShape shape;
    shape.type = capturerules::kPointerColor;
    shape.width = cursor.width;
    shape.height = cursor.height;
    shape.pitch = cursor.width * 4;
    shape.bytes.resize(cursor.pixels.size() * 4);
    if (!cursor.pixels.empty())
        std::memcpy(shape.bytes.data(), cursor.pixels.data(), shape.bytes.size());
    // The top left is the hot spot's position less its offset in the picture, made relative to the
    // captured area: x 2000 with xhot 4 and origin 1920 paints from 76. A negative result is fine,
    // as just the overlap is painted.
    capturerules::paintPointer(reinterpret_cast<uint32_t *>(m_buffer), m_width, m_height, shape,
                               cursor.x - cursor.xhot - m_originX, cursor.y - cursor.yhot - m_originY);
}

unsigned char *desktop_dccapture::grab()
{
    if (m_isDesktop) {
        if (!m_screen->grab(QRect(m_originX, m_originY, m_width, m_height), reinterpret_cast<uint32_t *>(m_buffer))) {
            QLOG_DEBUG() << "GetDIBits failed...";
            return nullptr;
        }
        if (m_drawCursor)
            paintCursor();
        return m_buffer;
    }
    // One window, read where it shows on the screen without the pointer. A window that grew
    // since this grabber was made is cropped to the size the buffer was made for.
    const QImage image = m_screen->grabWindow(m_window);
    // A null image leaves the previous picture in place, and the buffer is still returned.
    if (!image.isNull())
        capturerules::copyCropped(image.constBits(), image.width(), image.height(), image.bytesPerLine(), m_buffer,
                                  m_width, m_height);
    return m_buffer;
}

unsigned char *desktop_dccapture::getBuffer()
{
    return m_buffer;
}

int desktop_dccapture::getBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_dccapture::setDrawCursor(int drawCursor)
{
    this->m_drawCursor = drawCursor != 0;
}
