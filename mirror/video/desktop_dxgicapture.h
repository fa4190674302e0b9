#pragma once

#include "iscreengrabber.h"

#include <memory>

class DuplicationEngine;

// Reads the desktop through the duplication engine: a new frame only when the screen changed,
// else the previous one.
//
// Where the picture needs no composing or scaling (one monitor read whole, the usual case) the
// frame handed out is the engine's shared-memory image itself, not a copy of it. The interface's
// promise holds as it stands, and callers must keep to it: the frame (and getBuffer()) is valid
// until the next grab() or the grabber's deletion, it may be written in place (width x height x
// 4 bytes), and the next grab() may hand out a different address than the one before.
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
    bool lastGrabRepeated() override { return m_repeated; }

private:
    void rebuildEngine();

    std::unique_ptr<DuplicationEngine> m_engine;
    unsigned char *m_buffer = nullptr;  // ours: composed frames, and the frame between engines
    unsigned char *m_frame = nullptr;   // the frame handed out last: buffer or the engine's image
    bool m_repeated = false;            // the last grab() handed out the frame before it again
    int m_outputMode = 0;
    int m_width = 0;
    int m_height = 0;
    int m_firstFrame = 1;
};
