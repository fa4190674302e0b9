#pragma once

#include "iscreengrabber.h"

#include <memory>

#include <QPoint>

namespace platform {
namespace capture {
class PlainCapture;
}
} // namespace platform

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

    unsigned long window = 0;
    std::unique_ptr<platform::capture::PlainCapture> screen;
    int width = 0;
    int height = 0;
    unsigned char *buffer = nullptr;
    bool drawCursor = true;
    bool isDesktop = false;
    int originX = 0;
    int originY = 0;
};
