#pragma once

#include "iscreengrabber.h"

class DuplicationEngine;

// Reads the desktop through the duplication engine: a new frame only when the screen changed,
// else the previous one.
class desktop_dxgicapture : public IScreenGrabber
{
public:
    // The window is accepted for symmetry with the other grabbers; this one reads the desktop.
    explicit desktop_dxgicapture(unsigned long window);
    ~desktop_dxgicapture() override;

    unsigned char *grab() override;
    unsigned char *getBuffer() override;
    int getBufferSize() override;
    void setDrawCursor(int drawCursor) override;

private:
    void rebuildEngine();

    DuplicationEngine *engine = nullptr;
    unsigned char *buffer = nullptr;
    int outputMode = 0;
    int width = 0;
    int height = 0;
    int firstFrame = 1;
};
