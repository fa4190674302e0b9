#pragma once

// Where the client program puts its main window's widgets on the screen, for suites that drive
// the program with the pointer: the same window, laid out here off the screen and placed where
// the program centres its own. Also the 1 kHz tone such suites play into the sound server.

#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <memory>

class WindowMap
{
public:
    WindowMap()
    {
        auto *backend = new FakeMainWindowBackend;
        backend->manager = true;
        m_replica = new NorvaltMainWindow(backend);
        m_replica->setAttribute(Qt::WA_DontShowOnScreen);
        m_replica->show();
        QCoreApplication::processEvents();
        m_origin = NorvaltMainWindow::centredPosition(QGuiApplication::primaryScreen()->size(), m_replica->size(),
                                                      m_replica->panelOffset());
    }
    ~WindowMap() { delete m_replica; }
    WindowMap(const WindowMap &) = delete;
    WindowMap &operator=(const WindowMap &) = delete;

    NorvaltMainWindow *window() const { return m_replica; }
    // The top-left corner of the program's window on the screen.
    QPoint origin() const { return m_origin; }
    // The screen point at the centre of a widget of window().
    QPoint centreOf(const QWidget *widget) const
    {
        return m_origin + widget->mapTo(m_replica, widget->rect().center());
    }

private:
    NorvaltMainWindow *m_replica = nullptr;
    QPoint m_origin;
};

// Plays a 1 kHz stereo tone at 44.1 kHz into the sound server's default sink as a stream named
// `name`, until `tone` is stopped or this process dies.
inline void startTone(QProcess &tone, const QString &name)
{
    tone.start(QStringLiteral("setpriv"),
               {"--pdeathsig", "KILL", "--", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                "sine=frequency=1000:sample_rate=44100", "-ac", "2", "-f", "pulse", name});
}
