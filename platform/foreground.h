#pragma once

#include <QRect>
#include <QString>

#include <memory>

namespace platform {

// The window the user works in, and the program behind it.
struct ForegroundWindow
{
    bool found = false;
    unsigned long window = 0;
    QRect frame;         // in root-window coordinates
    qint64 pid = -1;     // -1 when the window names no process
    QString executable;  // file name of the process's program, empty when unknown
};

// Asks the X server on a connection of its own: the active window (_NET_ACTIVE_WINDOW), else the
// window with the input focus; its process from _NET_WM_PID and /proc/<pid>/exe.
class ForegroundProbe
{
public:
    ForegroundProbe();
    ~ForegroundProbe();
    ForegroundProbe(const ForegroundProbe &) = delete;
    ForegroundProbe &operator=(const ForegroundProbe &) = delete;

    // False without an X connection: nothing can be asked.
    bool isOpen() const;
    ForegroundWindow query();

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

// The file name of a process's program ("" when it cannot be read).
QString processExecutableName(qint64 pid);

}  // namespace platform
