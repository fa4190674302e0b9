#pragma once

#include <QRect>

#include <cstddef>
#include <cstdint>

typedef struct _XDisplay Display;

// The virtual monitor as the X server sees it: an XRandR 1.5 monitor named "FWXVMON" placed to
// the right of the primary monitor, and its region of the screen read into the section.
class XMonitor
{
public:
    XMonitor();
    ~XMonitor();

    // Declares the monitor (to the right of the primary one, or at x, y when placed); false when
    // there is no X display or it has no RandR 1.5.
    bool declare(int width, int height, bool placed = false, int x = 0, int y = 0);
    // Removes the monitor again (nothing when it was not declared).
    void remove();
    // Removes a monitor of this name that a stand-in which did not end cleanly left behind.
    void removeLeftover();
    bool declared() const { return m_declared; }

    // Whether the declared region lies inside the screen, so that its pixels can be read.
    bool capturable() const;
    // Reads the region into rows `pitch` bytes apart; false when the read failed.
    bool capture(uint8_t *dst, size_t pitch);

    QRect rect() const { return m_rect; }

    // The X connection's descriptor, for the caller's poll; -1 while there is none.
    int connection() const;
    // Reads what the server sent on the connection (nothing is asked for, so it is dropped);
    // false once the connection is gone.
    bool readConnection();
    // The server closed the connection: nothing is sent on it any more.
    bool lost() const { return m_lost; }

private:
    bool open();

    Display *m_display = nullptr;
    bool m_declared = false;
    bool m_lost = false;
    QRect m_rect;
};
