#pragma once

#include <QStringList>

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

    // 1 or 0.
    int value();

    // The program file names that count, from the setting "/other/PresentationPrograms" (a list
    // of names), else the defaults.
    static QStringList programs();

private:
    std::unique_ptr<platform::ForegroundProbe> m_probe;
};
