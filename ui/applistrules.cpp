#include "applistrules.h"

#include <QStringList>

#include <algorithm>

#include <cstdlib>

using platform::windowlist::WindowRecord;

namespace applistrules {

namespace {

// Classes of the shell's own surfaces and of the one application framework the picker leaves out.
// On X none of them occurs: "Chrome_WidgetWin_1" in particular never matches, because browsers
// built on that framework take the program's own name as their X class, so they are listed,
// which is right here: on X they are ordinary windows that can be cast.
const char *const kExcludedClasses[] = {
    "Shell_TrayWnd", "Progman", "ApplicationFrameWindow", "Windows.UI.Core.CoreWindow", "Chrome_WidgetWin_1",
};

// Window types of the desktop, panels and helper windows: never an application's main window.
const char *const kExcludedTypes[] = {
    "DESKTOP",       "DOCK",       "TOOLBAR", "MENU",         "UTILITY", "SPLASH",
    "DROPDOWN_MENU", "POPUP_MENU", "TOOLTIP", "NOTIFICATION", "COMBO",   "DND",
};

}  // namespace

bool isPickable(const WindowRecord &window, const Own &own)
{
    if (window.id == 0 || own.windows.contains(window.id))
        return false;
    if (own.pid != 0 && window.pid == own.pid)
        return false;
    if (window.owner != 0 || !window.visible)
        return false;
    for (const char *name : kExcludedClasses) {
        if (window.className == QLatin1String(name))
            return false;
    }
    for (const char *type : kExcludedTypes) {
        if (window.types.contains(QLatin1String(type)))
            return false;
    }
    return !window.states.contains(QStringLiteral("SKIP_TASKBAR"));
}

QVector<WindowRecord> pickableWindows(const QVector<WindowRecord> &windows, const Own &own)
{
    QVector<WindowRecord> kept;
    QSet<unsigned long> seen;
    for (const WindowRecord &window : windows) {
        if (!isPickable(window, own) || seen.contains(window.id))
            continue;
        seen.insert(window.id);
        kept << window;
    }
    return kept;
}

QString rowTitle(const QString &title)
{
    // A surrogate pair cut in half would show as a broken character.
    int length = std::min(31, title.size());
    if (length > 0 && length < title.size() && title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length);
}

int nearestIcon(const QVector<QSize> &sizes, int size)
{
    int best = -1;
    int bestDistance = 0, bestSide = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const int side = std::max(sizes[i].width(), sizes[i].height());
        if (side <= 0)
            continue;
        const int distance = std::abs(side - size);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && side > bestSide)) {
            best = i;
            bestDistance = distance;
            bestSide = side;
        }
    }
    return best;
}

float scaleFor(int largerSide)
{
    return largerSide > 960 ? static_cast<float>(largerSide) / 1920.0f : 1.0f;
}

int rowHeight(int largerSide)
{
    return largerSide > 960 ? 58 * largerSide / 1920 : 58;
}

int titleWidth(int largerSide)
{
    return largerSide > 960 ? largerSide * 200 / 1920 : 200;
}

bool sameWindow(const WindowRecord &listed, const WindowRecord &now)
{
    return listed.id == now.id && listed.className == now.className && listed.instanceName == now.instanceName
           && listed.pid == now.pid;
}

}  // namespace applistrules
