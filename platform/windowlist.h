#pragma once

// The desktop's application windows as the window manager lists them, with what a window picker
// needs to decide which to offer: owner, title, class, process, type and state. Which of them
// are offered is decided above this layer.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {
namespace windowlist {

struct WindowRecord
{
    unsigned long id = 0;
    unsigned long owner = 0;  // WM_TRANSIENT_FOR; 0 when the window has no owner
    QString title;            // _NET_WM_NAME, else WM_NAME; not cut
    QString instanceName;     // WM_CLASS, first part
    QString className;        // WM_CLASS, second part
    qint64 pid = 0;           // _NET_WM_PID; 0 when not set
    bool visible = false;     // mapped, or minimised (iconic) by the window manager
    QStringList types;        // _NET_WM_WINDOW_TYPE atoms without the common prefix: "NORMAL", "DOCK", ...
    QStringList states;       // _NET_WM_STATE atoms without the prefix: "SKIP_TASKBAR", "HIDDEN", ...
};

// The windows, topmost first: _NET_CLIENT_LIST_STACKING reversed, else _NET_CLIENT_LIST as given,
// else (no window manager) the root's mapped children from the top. Empty without X.
QVector<WindowRecord> topLevelWindows();

// One window's record, read now; false when the id names no window any more.
bool readWindow(unsigned long id, WindowRecord *record);

// The sizes (width, height) offered by a window's _NET_WM_ICON, in the order stored.
struct IconEntry
{
    int width = 0;
    int height = 0;
    long offset = 0;  // index of the first pixel in the property
};
// Splits a _NET_WM_ICON value (width, height, width*height ARGB pixels, repeated) into entries;
// a truncated or oversized entry ends the walk.
QVector<IconEntry> parseIconProperty(const unsigned long *data, long count);

// Every icon of the window's _NET_WM_ICON, in the order stored; empty when it has none.
QVector<QImage> windowIcons(unsigned long id);

}  // namespace windowlist
}  // namespace platform
