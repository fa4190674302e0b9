#pragma once

// For suites that drive the client program itself through its window, as a user does: where the
// program puts its main window's widgets on the screen, the clicks and window moves (xdotool),
// the program's log and the pages it logs, and the 1 kHz tone such suites play.

#include "tests/support/waituntil.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace clientprogram {

// Runs a tool to its end (at most ms) and gives what it printed.
inline QString run(const QString &program, const QStringList &args, int ms = 20000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(ms);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Moves the pointer to a point of the screen and clicks there.
inline void clickAt(const QPoint &at)
{
    run(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    run(QStringLiteral("xdotool"), {"click", "1"});
}

// The window minimises itself while a cast runs; a user brings it back from the task bar. Only
// the main window: the client's other windows (the hidden toast and PIN dialog, the toolkit's
// helpers) are its own to show, and one mapped from here would sit on top unpainted.
inline void bringForward(qulonglong mainWindow)
{
    const QString id = QString::number(mainWindow);
    run(QStringLiteral("xdotool"), {"windowmap", id});
    run(QStringLiteral("xdotool"), {"windowactivate", "--sync", id});
}

// The program's visible top-level windows. A search that meets a window going away while it runs
// can come back short, so two searches are joined.
inline QList<qulonglong> windowsOf(qint64 pid)
{
    QList<qulonglong> out;
    if (pid <= 0)
        return out;
    for (int pass = 0; pass < 2; ++pass) {
        const QString ids = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qulonglong w = id.trimmed().toULongLong();
            if (w && !out.contains(w))
                out << w;
        }
    }
    return out;
}

inline QString logPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/NorvaltClient/NorvaltClient.txt");
}

inline QString log()
{
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// How often the window has logged a change to the page of this code ("update page widget <code>").
inline int pageCodes(int code)
{
    return log().count(QRegularExpression(QStringLiteral("update page widget\\s+%1\\s*$").arg(code),
                                          QRegularExpression::MultilineOption));
}

// Plays a 1 kHz stereo tone at 44.1 kHz into the sound server's default sink as a stream named
// `name`, until `tone` is stopped or this process dies.
inline void startTone(QProcess &tone, const QString &name)
{
    tone.start(QStringLiteral("setpriv"),
               {"--pdeathsig", "KILL", "--", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                "sine=frequency=1000:sample_rate=44100", "-ac", "2", "-f", "pulse", name});
}

}  // namespace clientprogram

// The program's main window as the program lays it out: the same window, laid out here off the
// screen and placed where the program centres its own.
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
    // Clicks the program's widget that sits where the replica's widget sits.
    void click(const QWidget *widget) const { clientprogram::clickAt(centreOf(widget)); }
    // Clicks it until the program logs the page code the click leads to (a window still coming
    // back from the task bar may miss the first press); false when it never does.
    bool clickUntilPageCode(const QWidget *widget, int code) const
    {
        const int before = clientprogram::pageCodes(code);
        for (int i = 0; i < 20 && clientprogram::pageCodes(code) == before; ++i) {
            click(widget);
            waitUntil([&] { return clientprogram::pageCodes(code) > before; }, 3000);
        }
        return clientprogram::pageCodes(code) > before;
    }

private:
    NorvaltMainWindow *m_replica = nullptr;
    QPoint m_origin;
};
