/*
 * Walks the main window through its pages once per language and collects the texts that are
 * untranslated or too wide for their widget. Signals of the fake backend, one slot called by name
 * and one button click move the window on; after each step the snap lambda lets the events run,
 * passes the visible top-level widgets to problems() and can save a screenshot. Findings gather in
 * one list that is judged at the end, so a bad text on one page does not keep the later pages from
 * being checked.
 */
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"
#include "ui_norvaltmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTranslator>
#include <QtTest>

namespace {

// The names cover a short one, a non-Latin one, one far too long for a row and one that looks like
// markup.
DeviceInfoList sampleReceivers()
{
    DeviceInfoList out;
    const QStringList names{QStringLiteral("Living room TV"), QStringLiteral("会议室大屏"),
                            QStringLiteral("Board room display on the second floor, east wing, next to the kitchen"),
                            QStringLiteral("<b>Lobby</b>")};
    for (int i = 0; i < names.size(); ++i) {
        DeviceInfo d;
        d.name = names.at(i);
        d.ip = QStringLiteral("10.213.0.%1").arg(2 + i);
        d.flags = i == 0 ? QStringLiteral("240") : QStringLiteral("0");
        out << d;
    }
    return out;
}

// Texts of the visible labels and buttons: translated (no key left) and not cut.
QStringList problems(QWidget *top)
{
    QStringList out;
    // isVisibleTo(top) is false for widgets on pages of the stacked widget that are not current,
    // so a text is judged only on the page that shows it.
    const auto check = [&](QWidget *w, const QString &text, bool wraps) {
        if (!w->isVisibleTo(top) || text.isEmpty())
            return;
        if (text.startsWith(QLatin1String("str_")) || text == QLatin1String("TextLabel")
            || text.contains(QLatin1String("%1")))
            out << w->objectName() + ": untranslated " + text;
        if (!wraps) {
            // The width is that of the text on a single line; a text exactly as wide as the
            // contents passes.
            const int needed = w->fontMetrics().horizontalAdvance(text);
            if (needed > w->contentsRect().width())
                out << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                           .arg(w->objectName(), text)
                           .arg(needed)
                           .arg(w->contentsRect().width());
        }
    };
    // Labels named "name" skip only the width test, so a long receiver name is no finding; an
    // untranslated key in them still is.
    for (QLabel *l : top->findChildren<QLabel *>())
        check(l, l->text(), l->wordWrap() || l->objectName() == QLatin1String("name"));
    for (QPushButton *b : top->findChildren<QPushButton *>())
        check(b, b->text(), false);
    return out;
}

}  // namespace

class TestMainWindowPages : public QObject
{
    Q_OBJECT
private slots:
    void everyPage_data();
    void everyPage();
};

void TestMainWindowPages::everyPage_data()
{
    QTest::addColumn<QString>("language");
    // The row name doubles as the base name of the .qm resource that everyPage() loads.
    for (const char *l : {"en", "de", "es", "fr", "id", "it", "th", "zh"})
        QTest::newRow(l) << QString::fromLatin1(l);
}

void TestMainWindowPages::everyPage()
{
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    // Installed before the window is built, so that the texts set during construction are already
    // looked up in this language.
    QCoreApplication::installTranslator(&translator);
    QFile css(QStringLiteral(":/res/res/blue.css"));
    if (css.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));

    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    w.show();
    w.moveToCenter();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // When the variable is unset the string is empty and no picture is written.
    const QString dir = qEnvironmentVariable("NORVALT_SCREENSHOT_DIR");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QStringList found;
    const auto snap = [&](const QString &page) {
        // The wait runs the event loop, so layout and painting settle before widths are measured.
        QTest::qWait(150);
        found << problems(&w);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top != &w && top->isVisible())
                found << problems(top);
        }
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // Window id 0 grabs the whole screen, so menus and tips outside the window are in the
            // picture too.
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/%2x%3-%4-%5.png")
                                                                     .arg(dir)
                                                                     .arg(screen.width())
                                                                     .arg(screen.height())
                                                                     .arg(language, page));
        }
    };
    snap(QStringLiteral("1-loading"));
    QMetaObject::invokeMethod(&w, "trunToUnfindDevice");
    snap(QStringLiteral("2-notfound"));
    emit fake->devicesFound(sampleReceivers());
    QCOMPARE(w.form()->stackedWidget->currentWidget(), w.form()->page_device_list);
    snap(QStringLiteral("3-list"));
    // More receivers than the list shows: its thin scroll bar appears.
    DeviceInfoList many = sampleReceivers();
    // The last address parts 20 to 27 do not meet the 2 to 5 of the samples, so these are eight
    // further receivers.
    for (int i = 0; i < 8; ++i) {
        DeviceInfo d;
        d.name = QStringLiteral("Meeting room %1").arg(i + 1);
        d.ip = QStringLiteral("10.213.0.%1").arg(20 + i);
        d.flags = QStringLiteral("0");
        many << d;
    }
    emit fake->devicesFound(many);
    QScrollBar *bar = w.form()->listWidget->verticalScrollBar();
    // The bar appears only after the layout has run, hence the retry before its width is read.
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->width(), 6);
    snap(QStringLiteral("3-longlist"));
    emit w.form()->listWidget->connect_device_signal("10.213.0.2", true, "Living room TV");
    emit fake->managerStatus(1);
    snap(QStringLiteral("4-connecting"));
    emit fake->managerStatus(3);
    snap(QStringLiteral("5-connected"));
    w.form()->btn_start_cast->click();
    QCOMPARE(w.form()->stackedWidget->currentWidget(), w.form()->page_cast);
    snap(QStringLiteral("6-casting"));
    // A text present on several pages is found by several of the seven snaps but reported once.
    found.removeDuplicates();
    // Removed before the verdict, because a failing QVERIFY2 returns from the function.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

QTEST_MAIN(TestMainWindowPages)
#include "tst_mainwindowpages.moc"
