#pragma once

#include "iscreengrabber.h"

#include <memory>

struct MonitorDevice;

// Hands out the frames the virtual display driver makes for the virtual (extended) monitor.
// grab() blocks until the driver has a new frame, so it paces the video pipeline.
class desktop_excapture : public IScreenGrabber
{
public:
    // The device stays the caller's (currentMonitorDevice); it may be null.
    explicit desktop_excapture(MonitorDevice *device);
    ~desktop_excapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    // Stored only: the driver's frames come without the pointer and this grabber adds none.
    void setDrawCursor(int drawCursor) override;

private:
    desktop_excapture(const desktop_excapture &) = delete;
    desktop_excapture &operator=(const desktop_excapture &) = delete;

    MonitorDevice *m_device;
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_reserved1 = 0;
    int m_reserved2 = 0;
    int m_width = 0;
    int m_height = 0;
    int m_drawCursor = 0;
};
