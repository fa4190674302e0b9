#pragma once

// Rules of the main window's menus, tray icon and options: where a menu opens, what a tray click
// does, how far the window scales, the hidden gesture that opens the data folder, and the address
// of the customer-service page.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include <cstdint>

namespace menurules {

// Where a popup menu opens, in the button's own coordinates: centred under the button, 12 x
// scale pixels below its lower edge.
QPoint menuPosition(const QSize &button, const QSize &menu, float scale);

enum class TrayStep { Nothing, Hide, ShowNormal };
// A click hides a window that is not hidden and shows a hidden one; a double click only shows a
// hidden one. A minimised window is not hidden.
TrayStep trayStep(QSystemTrayIcon::ActivationReason reason, bool windowHidden);

struct WindowScale
{
    float scale = 1.0f;
    bool resize = false;  // false: the form's 950 x 574 stands
    QSize size{950, 574};
    int panelOffset = 350;
};
// The window grows with screens whose larger side exceeds 960 (larger / 1920), but never beyond
// the screen: on a very wide screen the height decides.
WindowScale windowScale(const QSize &screen);

// The value an option toggle stores: the action's new check state.
inline int toggledValue(bool checked)
{
    return checked ? 1 : 0;
}

// Ten presses each less than 500 ms after the previous one open the data folder. The first press
// ever counts as a quick one (the previous time starts at the first press), so the first series
// needs 10 presses, later series 11.
class PressGesture
{
public:
    // Counts a press at now (milliseconds, wrapping); true when the folder is to be opened.
    bool press(uint32_t now);
    int count() const { return m_count; }

private:
    bool m_started = false;
    uint32_t m_last = 0;
    int m_count = 0;
};

// The customer-service page: https://<host>/client?k=<key>&wp=1. Empty when the host is not a
// plain host name (with an optional port) or the key is not 32 lower-case hexadecimal digits, so
// that a mistyped setting never sends the user somewhere else.
QUrl serviceUrl(const QString &host, const QString &key);

// "/url/service_host" and "/url/service_key" of settings.ini (readSetting: a hand edit is seen by
// the next call).
QString readServiceHost();
QString readServiceKey();

}  // namespace menurules
