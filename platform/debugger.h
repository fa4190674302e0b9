#pragma once

#include <QByteArray>

namespace platform {

// Whether a debugger is attached to this process. The system is asked at most once a second;
// in between, the last answer is given. Any thread.
bool debuggerAttached();

// The tracer's process id in the text of a process status file ("TracerPid:" and its number);
// 0 when nothing traces the process, or the line is missing or malformed.
long tracerPidFromStatus(const QByteArray &status);

}  // namespace platform
