/*
 * Asks the platform probe for the foreground window and lets rtsprules::presentationValue judge
 * its program name and frame against the primary screen; a probe that is not open, or a query that
 * finds no window, gives 0.
 */
#include "presentationprobe.h"

#include "platform/foreground.h"
#include "platform/screen.h"
#include "rtsprules.h"

#include <QDebug>

#include <cstdio>

PresentationProbe::PresentationProbe() : m_probe(new platform::ForegroundProbe)
{
}

PresentationProbe::~PresentationProbe() = default;

int PresentationProbe::value()
{
    if (!m_probe->isOpen()) {
        std::printf("!!! Failed to gather information on system processes! \n");
        std::fflush(stdout);
        return 0;
    }
    const platform::ForegroundWindow w = m_probe->query();
    if (!w.found)
        return 0;
    const int v = rtsprules::presentationValue(w.executable, w.frame, platform::primaryScreenSize(),
                                               rtsprules::presentationPrograms());
    if (v)
        qDebug("fullscreen");
    return v;
}
