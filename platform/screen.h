#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

namespace platform {

// The output name the virtual display device gives its monitor (compared exactly).
constexpr char kVirtualMonitorName[] = "FWXVMON";

struct MonitorInfo
{
    QString name;  // the output's name ("HDMI-1", the virtual monitor kVirtualMonitorName, ...)
    QRect rect;    // in root-window coordinates
    bool primary = false;
};

// The monitors as XRandR 1.5 reports them, or the fake layout a test has set.
// Empty without an X display.
QVector<MonitorInfo> monitors();

// Tests: replace what monitors() reports (Xvfb ignores monitor changes).
void setFakeMonitorLayout(const QVector<MonitorInfo> &layout);
void clearFakeMonitorLayout();
// Whether a fake layout is in place (what monitors() reports can then change at any call).
bool fakeMonitorLayoutSet();

// The primary monitor's rectangle: the one marked primary, else the first, else the root window.
QRect primaryMonitorRect();
QSize primaryScreenSize();

// The whole desktop: the root window's rectangle (covers every monitor). Empty without X.
QRect virtualScreenRect();

// Pure rule behind primaryMonitorRect, for a given layout and root rectangle.
QRect choosePrimaryRect(const QVector<MonitorInfo> &layout, const QRect &root);

// The index of the primary monitor in the layout: the one primaryMonitorRect takes (the flagged
// one; without a flag never the virtual monitor while a real one is listed, as a server may list
// it first). -1 for an empty layout.
int primaryIndex(const QVector<MonitorInfo> &layout);

}  // namespace platform
