#pragma once

#include <QRect>

typedef struct _XDisplay Display;

// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// The capture connections register here so that an error on them is remembered and answered by
// the caller instead; errors on other connections go to the handler that was there before.
namespace platform {
namespace capture {
namespace detail {

void watchDisplay(Display *dpy);
void unwatchDisplay(Display *dpy);
// The error code seen on dpy since the last call (0: none), and forgets it.
int takeError(Display *dpy);

// A ZPixmap image of the area of drawable, read straight into out, which must be exactly as large
// as the image (bytes). False on an X error or an image of another size.
bool getImageInto(Display *dpy, unsigned long drawable, int x, int y, int width, int height, char *out,
                  unsigned long bytes);

// Where a window's inside lies on the root: its size and the root position of its corner. False
// on an X error (a window that is gone), with the error taken.
bool windowRootRect(Display *dpy, unsigned long window, QRect *out);

// Asks for every input device's raw motion on root (XInput 2.2), whichever window the pointer is
// over; it comes even while another client holds a grab. The extension's opcode (the events'
// extension field), or -1 where the server has no such events.
int selectRawMotion(Display *dpy, unsigned long root);

}  // namespace detail
}  // namespace capture
}  // namespace platform
