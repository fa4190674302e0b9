#pragma once

#include "iscreengrabber.h"

#include <memory>

#include <QPoint>

namespace platform {
namespace capture {
class PlainCapture;
}
}  // namespace platform

// Copies the primary monitor (or, with a separate extended screen, the second screen) on every
// call, or one application window where it shows on the screen, on a connection of its own.
class desktop_dccapture : public IScreenGrabber
{
public:
    // window: the desktop (the root window, or 0) or an application window.
    explicit desktop_dccapture(unsigned long window);
    ~desktop_dccapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    void setDrawCursor(int drawCursor) override;

private:
    void paintCursor();

    unsigned long m_window = 0;
    std::unique_ptr<platform::capture::PlainCapture> m_screen;
    int m_width = 0;
    int m_height = 0;
    unsigned char *m_buffer = nullptr;
    bool m_drawCursor = true;
    bool m_isDesktop = false;
    int m_originX = 0;
    int m_originY = 0;
};
