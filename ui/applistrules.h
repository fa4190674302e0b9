#pragma once

// Rules of the window picker: which desktop windows it offers, how a row is labelled and sized,
// and when a remembered window id still names the window that was chosen.

#include "platform/windowlist.h"

#include <QSet>
#include <QSize>
#include <QString>
#include <QVector>

namespace applistrules {

// What the picker knows about itself: its process and its own top-level windows.
struct Own
{
    QSet<unsigned long> windows;
    qint64 pid = 0;
};

// Whether one window is offered: an unowned, visible application window that is not ours, not
// the desktop, a panel, a tool or other helper window, and not kept off the task bar.
bool isPickable(const platform::windowlist::WindowRecord &window, const Own &own);

// The windows offered, in the given (topmost-first) order, each id once.
QVector<platform::windowlist::WindowRecord> pickableWindows(const QVector<platform::windowlist::WindowRecord> &windows,
                                                            const Own &own);

// The title shown: at most 31 characters (the elision to the row's width comes after).
QString rowTitle(const QString &title);

// Of the icon sizes a window offers, the index of the one nearest to size pixels (by the larger
// side; on a tie the larger icon, which scales down cleanly). -1 for none.
int nearestIcon(const QVector<QSize> &sizes, int size);

// The picker's scale: 1.0 up to a larger screen side of 960, else larger / 1920.
float scaleFor(int largerSide);
// The row height: 58, or 58 * larger / 1920 (truncated) above 960.
int rowHeight(int largerSide);
// The width the title is elided to: 200, or larger * 200 / 1920 (truncated) above 960.
int titleWidth(int largerSide);

// Whether the window now found under a remembered id is still the one that was listed: same
// class and same process. X reuses window ids, so a live id alone proves nothing.
bool sameWindow(const platform::windowlist::WindowRecord &listed, const platform::windowlist::WindowRecord &now);

}  // namespace applistrules
