#pragma once

#include <memory>

namespace platform {
class ForegroundProbe;
}

// Whether a presentation program shows its slides on the whole screen right now: the
// "PPTSlideShow" value of the control session's OPTIONS. Keeps one X connection; use it on one
// thread.
class PresentationProbe
{
public:
    PresentationProbe();
    ~PresentationProbe();

    // 1 or 0. The programs that count are rtsprules::presentationPrograms(), by the file name of
    // the program the window's process runs (/proc/<pid>/exe).
    int value();

private:
    std::unique_ptr<platform::ForegroundProbe> m_probe;
};
