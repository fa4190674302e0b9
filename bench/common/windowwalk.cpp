/*
 * Drives the running client program through its own window, from the receiver turning up in its
 * list to connected or casting, using real mouse and key events sent by xdotool. A hidden replica
 * of the main window is built in this process only to work out where each button sits on screen.
 * Progress is judged from outside, by counting the program's visible windows and searching its
 * log. Each step waits for the evidence of the one before, so the order in Walker::walk() matters.
 */
#include "windowwalk.h"

#include "tests/support/waituntil.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"
#include "foundation/startup.h"
#include "ui_norvaltmainwindow.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>

namespace windowwalk {

namespace {

constexpr int kWaitMs = 60000;

// Blocks for at most ms. A tool that fails or cannot start gives empty output, which windows()
// then counts as 0.
QString run(const QString &program, const QStringList &args, int ms = 20000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(ms);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Walker
{
public:
    explicit Walker(const Road &road) : m_road(road)
    {
        m_backend = new FakeMainWindowBackend;
        m_backend->manager = true;
        m_replica.reset(new NorvaltMainWindow(m_backend));
        // Laid out as if shown but never put on the display, so the replica cannot cover the
        // program or take its clicks.
        m_replica->setAttribute(Qt::WA_DontShowOnScreen);
        m_replica->show();
        QCoreApplication::processEvents();
        // Taken once, after the events above have settled the replica's size. Clicks land only
        // while the program's window stays at this centred position.
        m_origin = NorvaltMainWindow::centredPosition(QGuiApplication::primaryScreen()->size(), m_replica->size(),
                                                      m_replica->panelOffset());
    }

    bool walk(QString *error)
    {
        Ui::NorvaltMainWindow *form = m_replica->form();
        if (!waitUntil([this] { return windows() > 0; }, kWaitMs))
            return fail(error, QStringLiteral("the program's window never showed"));
        const QRegularExpression found(
            QStringLiteral("add cecently:\\s+\"?%1\"?\\s*$").arg(QRegularExpression::escape(m_road.receiverIp)),
            QRegularExpression::MultilineOption);
        if (!waitUntil([&] { return log().contains(found); }, kWaitMs))
            return fail(error, QStringLiteral("the receiver never reached the list"));

        // The receiver's row: its Connect button opens the PIN dialog, a window of its own.
        form->stackedWidget->setCurrentWidget(form->page_device_list);
        // The replica's row 0 stands in for the program's, so the receiver has to be first in the
        // program's list too.
        form->listWidget->addRow(DeviceInfo{m_road.receiverName, m_road.receiverIp, QStringLiteral("240")});
        QCoreApplication::processEvents();
        auto *row = qobject_cast<QuorixDeviceItemWidget *>(form->listWidget->itemWidget(form->listWidget->item(0)));
        QPushButton *connect = row ? row->findChild<QPushButton *>(QStringLiteral("btnConnect")) : nullptr;
        if (!connect)
            return fail(error, QStringLiteral("no Connect button in the list's row"));
        const int before = windows();
        bool dialog = false;
        // A click without effect is repeated, up to 20 times with 3 s of waiting each, about 60 s
        // in all.
        for (int i = 0; i < 20 && !dialog; ++i) {
            click(connect);
            dialog = waitUntil([&] { return windows() > before; }, 3000);
        }
        if (!dialog)
            return fail(error, QStringLiteral("no PIN dialog"));
        // Keys go to whichever window has the keyboard, hence the wait for the dialog first.
        run(QStringLiteral("xdotool"), {"type", "--delay", "150", m_road.pin});
        if (!waitUntil([this] { return pageCodes(3) > 0; }, kWaitMs))
            return fail(error, QStringLiteral("not connected after the PIN"));
        if (!m_road.cast)
            return true;

        // Brings the replica to the page the program has just logged, so btn_start_cast is laid
        // out before its position is read.
        QMetaObject::invokeMethod(m_replica.get(), "updatePageWidget", Q_ARG(int, 3));
        QCoreApplication::processEvents();
        // Counted before clicking: only a new page 6 line ends the loop.
        const int casts = pageCodes(6);
        for (int i = 0; i < 20 && pageCodes(6) == casts; ++i) {
            click(form->btn_start_cast);
            waitUntil([&] { return pageCodes(6) > casts; }, 3000);
        }
        if (pageCodes(6) == casts)
            return fail(error, QStringLiteral("Start casting never took"));
        return true;
    }

private:
    static bool fail(QString *error, const QString &what)
    {
        if (error)
            *error = what;
        return false;
    }

    QString log() const
    {
        QFile f(m_road.clientLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The window's page changes, as it logs them.
    int pageCodes(int code) const
    {
        // Counts over the whole log, reread on each call. The end anchor keeps code 3 from
        // matching 30.
        return log().count(QRegularExpression(QStringLiteral("update page widget\\s+%1\\s*$").arg(code),
                                              QRegularExpression::MultilineOption));
    }

    // The program's visible top-level windows.
    int windows() const
    {
        const QString ids =
            run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(m_road.clientPid)});
        return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    }

    // Clicks the program's button that sits where the replica's widget sits.
    void click(QWidget *replicaWidget)
    {
        // With the window at (500, 300) and the button's centre at (40, 20) inside it, the click
        // goes to (540, 320).
        const QPoint at = m_origin + replicaWidget->mapTo(m_replica.get(), replicaWidget->rect().center());
        run(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        run(QStringLiteral("xdotool"), {"click", "1"});
    }

    Road m_road;
    FakeMainWindowBackend *m_backend = nullptr;  // owned by the replica
    std::unique_ptr<NorvaltMainWindow> m_replica;
    QPoint m_origin;
};

}  // namespace

// Needs a QApplication on the program's display, and blocks until the walk ends.
bool walk(const Road &road, QString *error)
{
    // The program's look, so that the map of its window matches the window.
    loadStyleSheet(QStringLiteral("blue"));
    loadTranslations();
    installFontSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10, QFont::Normal, false));
    // Built after the look is set, because the constructor already lays out the replica.
    Walker walker(road);
    return walker.walk(error);
}

}  // namespace windowwalk
