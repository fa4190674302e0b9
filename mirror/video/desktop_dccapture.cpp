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

desktop_dccapture::desktop_dccapture(unsigned long window)
    : window(window)
{
    // The desktop's compositor is a separate program here and stays as the user set it up.
    QLOG_DEBUG() << "desktop composition left unchanged";

    const unsigned long root = platform::capture::rootWindow();
    isDesktop = window == 0 || window == root;
    const bool extendSeparate = isDesktop && getExtendScreenEnable() != 0 && !isVirtualMonitorPrimary();
    const QRect area = capturerules::dcCaptureArea(
        isDesktop, extendSeparate, platform::primaryMonitorRect(),
        extendSeparate ? extendscreen::extendedScreenRect(platform::monitors()) : QRect(),
        isDesktop ? QSize() : platform::capture::windowClientSize(window));
    originX = area.x();
    originY = area.y();
    width = area.width() > 0 ? area.width() : 0;
    height = area.height() > 0 ? area.height() : 0;
    screen = std::make_unique<platform::capture::PlainCapture>();
    // Zeroed: a grab that reads nothing hands out black, not old memory.
    buffer = static_cast<unsigned char *>(std::calloc(size_t(width) * size_t(height) + 1, 4));
    drawCursor = true;
}

desktop_dccapture::~desktop_dccapture()
{
    QLOG_DEBUG() << "desktop_dccapture::~desktop_dccapture";
    screen.reset();
    std::free(buffer);
}

void desktop_dccapture::paintCursor()
{
    platform::capture::CursorImage cursor;
    if (!platform::capture::currentCursorImage(&cursor))
        return;
    const QPoint origin(originX, originY);
    if (!capturerules::dcPointerInArea(cursor.x, cursor.y, origin))
        return;
    capturerules::PointerShape shape;
    shape.type = capturerules::PointerColor;
    shape.width = cursor.width;
    shape.height = cursor.height;
    shape.pitch = cursor.width * 4;
    shape.bytes.resize(cursor.pixels.size() * 4);
    if (!cursor.pixels.empty())
        std::memcpy(shape.bytes.data(), cursor.pixels.data(), shape.bytes.size());
    capturerules::paintPointer(reinterpret_cast<uint32_t *>(buffer), width, height, shape,
                               cursor.x - cursor.xhot - originX, cursor.y - cursor.yhot - originY);
}

unsigned char *desktop_dccapture::grab()
{
    if (isDesktop) {
        if (!screen->grab(QRect(originX, originY, width, height), reinterpret_cast<uint32_t *>(buffer))) {
            QLOG_DEBUG() << "GetDIBits failed...";
            return nullptr;
        }
        if (drawCursor)
            paintCursor();
        return buffer;
    }
    // One window, read where it shows on the screen without the pointer. A window that grew
    // since this grabber was made is cropped to the size the buffer was made for.
    const QImage image = screen->grabWindow(window);
    if (!image.isNull())
        capturerules::copyCropped(image.constBits(), image.width(), image.height(),
                                  image.bytesPerLine(), buffer, width, height);
    return buffer;
}

unsigned char *desktop_dccapture::getBuffer()
{
    return buffer;
}

int desktop_dccapture::getBufferSize()
{
    return width * height * 4;
}

void desktop_dccapture::setDrawCursor(int drawCursor)
{
    this->drawCursor = drawCursor != 0;
}
