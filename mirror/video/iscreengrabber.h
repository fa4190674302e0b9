#pragma once

// One picture of what is cast per call, as 32-bit pixels: bytes blue, green, red and a fourth
// byte the encoders ignore; rows top-down and tightly packed (width x 4 bytes, no padding).
// The grabber owns the buffer; it stays valid until the next grab() or the grabber's deletion.
// Callers read it and must not keep it past the next grab(): a grabber may hand out its
// capture's own memory instead of a copy, at an address that can change from one grab() to the
// next (getBuffer() always names the current one). Callers do not write into it either: a
// grabber may keep the frame as the base of the next one and read only what changed.
//
// What the video pipeline reads from the results:
//   grab() != null                    a frame (dropped when its size is not the expected one)
//   grab() == null, getBufferSize()>0 no frame this time; ask again at the next frame
//   grab() == null, getBufferSize()==0 this grabber can never deliver
class IScreenGrabber
{
public:
    virtual ~IScreenGrabber() {}
    virtual unsigned char *grab() = 0;
    virtual unsigned char *getBuffer() = 0;
    // width x height x 4; 0 while the grabber has no size.
    virtual int getBufferSize() = 0;
    // Non-zero: paint the mouse pointer into the frames.
    virtual void setDrawCursor(int drawCursor) = 0;
    // True when the last grab() handed out the frame before it again, untouched: nothing changed
    // on the screen (the wait for a change timed out).
    virtual bool lastGrabRepeated() { return false; }
};
